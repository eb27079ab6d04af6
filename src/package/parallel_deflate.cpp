#include "package/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <stdexcept>
#include <vector>

#include "base/threads.h"
#include "package/block_index.h"

namespace package {

namespace {

constexpr size_t kWindow = 32 * 1024;  // the most a deflate match can reach back

using Bytes = std::vector<unsigned char>;

// One block: its input, the input before it that matches may refer to, and what the
// compression made of it.
struct Block {
    Bytes input;
    Bytes dictionary;
    bool last = false;
    bool independent = false;  // no dictionary, and none for the block after it
    size_t size = 0;   // of input
    Bytes output;
    uLong adler = 0;   // of input
    bool done = false;
    std::exception_ptr error;
};

// A raw deflate stream (no header, no checksum), reset for every block.
class RawDeflate {
public:
    explicit RawDeflate(int level) {
        if (deflateInit2(&z_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::invalid_argument("compression level must be 0 to 9");
    }
    ~RawDeflate() { deflateEnd(&z_); }
    RawDeflate(const RawDeflate&) = delete;
    RawDeflate& operator=(const RawDeflate&) = delete;

    void Compress(Block& block) {
        if (deflateReset(&z_) != Z_OK) throw std::runtime_error("zlib: cannot reset the compressor");
        if (!block.dictionary.empty() &&
            deflateSetDictionary(&z_, block.dictionary.data(), static_cast<uInt>(block.dictionary.size())) != Z_OK)
            throw std::runtime_error("zlib: cannot set the dictionary of a block");
        // A full flush ends an independent block on a byte boundary with the compressor's
        // history dropped; a chained one needs only the byte boundary.
        int flush = block.last ? Z_FINISH : block.independent ? Z_FULL_FLUSH : Z_SYNC_FLUSH;
        block.output.resize(deflateBound(&z_, static_cast<uLong>(block.input.size())) + 64);
        z_.next_in = block.input.data();
        z_.avail_in = static_cast<uInt>(block.input.size());
        size_t used = 0;
        for (;;) {
            if (used == block.output.size()) block.output.resize(block.output.size() * 2);
            z_.next_out = block.output.data() + used;
            z_.avail_out = static_cast<uInt>(block.output.size() - used);
            int rc = deflate(&z_, flush);
            if (rc == Z_STREAM_ERROR) throw std::runtime_error("zlib: compression failed");
            used = block.output.size() - z_.avail_out;
            // Done once all input went in and the flush fitted with room to spare.
            if (flush == Z_FINISH ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out > 0)) break;
        }
        block.output.resize(used);
        block.adler = adler32(adler32(0, nullptr, 0), block.input.data(), static_cast<uInt>(block.input.size()));
        Bytes().swap(block.input);
        Bytes().swap(block.dictionary);
    }

private:
    z_stream z_{};
};

// The two header bytes zlib itself writes for this level (no preset dictionary).
void ZlibHeader(int level, unsigned char header[2]) {
    unsigned levelFlags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned value = (0x78u << 8) | (levelFlags << 6);
    value += 31 - value % 31;
    header[0] = static_cast<unsigned char>(value >> 8);
    header[1] = static_cast<unsigned char>(value);
}

}  // namespace

struct ParallelDeflater::Shared {
    base::Stream& out;
    int level;
    size_t threads;
    size_t blockSize;
    Blocks kind;

    Bytes filling;   // the block being filled
    Bytes history;   // up to the last 32 KiB of input before filling
    uLong adler = adler32(0, nullptr, 0);
    uint64_t compressedSoFar = 0, decompressedSoFar = 0;
    std::vector<block_index::Block> written;  // independent blocks: where each went
    bool headerWritten = false;
    bool finished = false;
    std::unique_ptr<RawDeflate> inline_;  // one thread: the caller compresses

    base::Mutex mutex;
    base::Condition workToDo, blockDone;
    std::deque<std::unique_ptr<Block>> inOrder;  // given out, not yet written
    std::deque<Block*> queue;                    // given out, not yet taken by a worker
    bool stopping = false;
    std::vector<base::Thread> workers;

    Shared(base::Stream& o, int l, size_t t, size_t b, Blocks k) : out(o), level(l), threads(t), blockSize(b), kind(k) {}

    void Work() {
        std::unique_ptr<RawDeflate> deflater;
        for (;;) {
            Block* block;
            {
                base::Lock lock(mutex);
                workToDo.Wait(lock, [&] { return stopping || !queue.empty(); });
                if (stopping) return;
                block = queue.front();
                queue.pop_front();
            }
            std::exception_ptr error;
            try {
                if (!deflater) deflater = std::make_unique<RawDeflate>(level);
                deflater->Compress(*block);
            } catch (...) {
                error = std::current_exception();
            }
            {
                base::Lock lock(mutex);
                block->error = error;
                block->done = true;
            }
            blockDone.NotifyAll();
        }
    }

    void WriteBlock(const Block& block) {
        if (block.error) std::rethrow_exception(block.error);
        if (!headerWritten) {
            unsigned char header[2];
            ZlibHeader(level, header);
            out.Write(header, 2);
            compressedSoFar = 2;
            headerWritten = true;
        }
        written.push_back({compressedSoFar, decompressedSoFar});
        out.Write(block.output.data(), block.output.size());
        compressedSoFar += block.output.size();
        decompressedSoFar += block.size;
        // The checksum of the whole in input order, from the blocks' own.
        adler = adler32_combine(adler, block.adler, static_cast<z_off_t>(block.size));
    }

    // Writes the finished blocks at the head; waits until at most keep remain.
    void Drain(size_t keep) {
        for (;;) {
            std::unique_ptr<Block> head;
            {
                base::Lock lock(mutex);
                if (inOrder.empty()) return;
                if (!inOrder.front()->done) {
                    if (inOrder.size() <= keep) return;
                    blockDone.Wait(lock, [&] { return inOrder.front()->done; });
                }
                head = std::move(inOrder.front());
                inOrder.pop_front();
            }
            WriteBlock(*head);
        }
    }

    void GiveOut(bool last) {
        auto block = std::make_unique<Block>();
        block->input = std::move(filling);
        filling = Bytes();
        block->independent = kind == Blocks::Independent;
        if (!block->independent) block->dictionary = history;
        block->last = last;
        // The next block's dictionary: the last 32 KiB of everything so far.
        const Bytes& input = block->input;
        if (input.size() >= kWindow) {
            history.assign(input.end() - kWindow, input.end());
        } else {
            history.insert(history.end(), input.begin(), input.end());
            if (history.size() > kWindow) history.erase(history.begin(), history.end() - kWindow);
        }
        block->size = input.size();

        if (threads == 1) {
            if (!inline_) inline_ = std::make_unique<RawDeflate>(level);
            inline_->Compress(*block);
            WriteBlock(*block);
            return;
        }
        if (workers.empty())
            for (size_t i = 0; i < threads; ++i) workers.emplace_back([this] { Work(); });
        {
            base::Lock lock(mutex);
            queue.push_back(block.get());
            inOrder.push_back(std::move(block));
        }
        workToDo.NotifyOne();
        Drain(threads * kBlocksInFlightPerThread - 1);
    }

    void Stop() {
        {
            base::Lock lock(mutex);
            stopping = true;
        }
        workToDo.NotifyAll();
        for (base::Thread& worker : workers) worker.Join();
        workers.clear();
    }
};

ParallelDeflater::ParallelDeflater(base::Stream& out, int level, int threads, size_t blockSize, Blocks blocks) {
    if (level < 0 || level > 9) throw std::invalid_argument("compression level must be 0 to 9");
    if (threads < 1) throw std::invalid_argument("the number of threads must be at least 1");
    if (blockSize == 0) throw std::invalid_argument("the block size must not be 0");
    shared_ = std::make_unique<Shared>(out, level, static_cast<size_t>(threads), blockSize, blocks);
    shared_->filling.reserve(blockSize);
}

ParallelDeflater::~ParallelDeflater() { shared_->Stop(); }

void ParallelDeflater::Write(const void* bytes, size_t count) {
    Shared& s = *shared_;
    if (s.finished) throw std::logic_error("the compressed stream is already finished");
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        if (s.filling.capacity() < s.blockSize) s.filling.reserve(s.blockSize);
        size_t take = std::min(count, s.blockSize - s.filling.size());
        s.filling.insert(s.filling.end(), p, p + take);
        p += take;
        count -= take;
        if (s.filling.size() == s.blockSize) s.GiveOut(false);
    }
}

void ParallelDeflater::Finish() {
    Shared& s = *shared_;
    if (s.finished) return;
    s.finished = true;
    s.GiveOut(true);
    s.Drain(0);
    s.Stop();
    unsigned char trailer[4] = {static_cast<unsigned char>(s.adler >> 24), static_cast<unsigned char>(s.adler >> 16),
                                static_cast<unsigned char>(s.adler >> 8), static_cast<unsigned char>(s.adler)};
    s.out.Write(trailer, 4);
    if (s.kind == Blocks::Independent) {
        std::vector<uint8_t> index = block_index::Encode(s.written, s.decompressedSoFar);
        s.out.Write(index.data(), index.size());
    }
}

}  // namespace package
