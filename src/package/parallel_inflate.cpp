#include "package/parallel_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <new>
#include <optional>
#include <vector>

#include "base/threads.h"
#include "package/format.h"

namespace package {

namespace {

using block_index::BlockIndex;

// How long the reading thread waits for a worker before it reports progress again, so
// that a window's messages keep running.
constexpr auto kReportInterval = std::chrono::milliseconds(30);
// Larger blocks are left to the serial load: zlib counts in 32 bits here.
constexpr uint64_t kMaxBlockBytes = uint64_t{1} << 30;

struct Job {
    std::vector<unsigned char> input;  // its compressed bytes, dropped once inflated
    unsigned char* output = nullptr;
    size_t outputSize = 0;
    bool last = false;
    uLong adler = 0;  // of its output
    bool done = false;
    bool good = false;
};

// A raw inflater (no zlib header, 32 KiB window), reset for every block.
class RawInflate {
public:
    RawInflate() {
        if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    }
    ~RawInflate() { inflateEnd(&z_); }
    RawInflate(const RawInflate&) = delete;
    RawInflate& operator=(const RawInflate&) = delete;

    // True when the block inflates, without bytes before it, to exactly its output and
    // stops where the serial inflater would be in the same state: the last block at
    // the stream's end, every other one between two deflate blocks with no bit of its
    // last byte left over.
    bool Inflate(Job& job) {
        if (inflateReset(&z_) != Z_OK) return false;
        z_.next_in = job.input.data();
        z_.avail_in = static_cast<uInt>(job.input.size());
        z_.next_out = job.output;
        z_.avail_out = static_cast<uInt>(job.outputSize);
        bool ok;
        if (job.last) {
            ok = inflate(&z_, Z_FINISH) == Z_STREAM_END && z_.avail_in == 0 && z_.avail_out == 0;
        } else {
            // Z_BLOCK stops at each deflate block boundary; data_type then tells where.
            int rc;
            do rc = inflate(&z_, Z_BLOCK);
            while (rc == Z_OK && z_.avail_in > 0);
            // 128: at a block boundary, no bits left over, not in the final block.
            ok = (rc == Z_OK || rc == Z_BUF_ERROR) && z_.avail_in == 0 && z_.avail_out == 0 && z_.data_type == 128;
        }
        if (ok) job.adler = adler32(adler32(0, nullptr, 0), job.output, static_cast<uInt>(job.outputSize));
        return ok;
    }

private:
    z_stream z_{};
};

// The workers and the jobs in file order; the calling thread adds jobs and waits.
class Pool {
public:
    explicit Pool(int threads) {
        try {
            for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
        } catch (...) {
            Stop();  // the workers started so far wait for work: they must end first
            throw;
        }
    }
    ~Pool() { Stop(); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void Add(std::unique_ptr<Job> job) {
        {
            base::Lock lock(mutex_);
            queue_.push_back(job.get());
            jobs_.push_back(std::move(job));
        }
        workToDo_.NotifyOne();
    }

    // With wait, waits until a job has ended since the last call, at most the report
    // interval; then the number of jobs done in a row from the first, and whether any so
    // far failed. Called on one thread only.
    struct State {
        size_t doneInOrder;
        size_t pending;  // added, not yet done
        bool failed;
    };
    State Wait(bool wait) {
        base::Lock lock(mutex_);
        if (wait) jobDone_.WaitFor(lock, kReportInterval, [&] { return finished_ != seenFinished_; });
        seenFinished_ = finished_;
        while (doneInOrder_ < jobs_.size() && jobs_[doneInOrder_]->done) ++doneInOrder_;
        return {doneInOrder_, jobs_.size() - finished_, failed_};
    }
    const std::vector<std::unique_ptr<Job>>& Jobs() const { return jobs_; }  // once all are done

    // The input buffer of a block inflated earlier, so that the pages of each new block
    // need not be mapped and faulted in again; empty when none is free.
    std::vector<unsigned char> SpareInput() {
        base::Lock lock(mutex_);
        if (spare_.empty()) return {};
        std::vector<unsigned char> input = std::move(spare_.back());
        spare_.pop_back();
        return input;
    }

private:
    void Stop() {
        {
            base::Lock lock(mutex_);
            stopping_ = true;
        }
        workToDo_.NotifyAll();
        for (base::Thread& worker : workers_) worker.Join();
    }

    void Work() {
        std::optional<RawInflate> inflater;
        for (;;) {
            Job* job;
            {
                base::Lock lock(mutex_);
                workToDo_.Wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                job = queue_.front();
                queue_.pop_front();
            }
            bool good = false;
            try {
                if (!inflater) inflater.emplace();
                // After a failure the load goes the serial way: no need to go on.
                if (!failed_.load()) good = inflater->Inflate(*job);
            } catch (...) {
            }
            {
                base::Lock lock(mutex_);
                spare_.push_back(std::move(job->input));
                job->good = good;
                job->done = true;
                ++finished_;
                if (!good) failed_ = true;
            }
            jobDone_.NotifyAll();
        }
    }

    base::Mutex mutex_;
    base::Condition workToDo_, jobDone_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::deque<Job*> queue_;
    std::vector<std::vector<unsigned char>> spare_;
    size_t doneInOrder_ = 0;
    size_t finished_ = 0;
    size_t seenFinished_ = 0;  // by the last Wait
    std::atomic<bool> failed_ = false;
    bool stopping_ = false;
    std::vector<base::Thread> workers_;
};

bool IsZlibHeaderWith32KiBWindow(const unsigned char header[2]) {
    return header[0] == 0x78 && (header[0] * 256 + header[1]) % 31 == 0 && (header[1] & 0x20) == 0;
}

}  // namespace

std::optional<InflatedPackage> InflateIndexedBlocks(base::Stream& file, uint64_t packageSize, const BlockIndex& index,
                                                    int threads,
                                                    const std::function<void(uint64_t inflated)>& progress) {
    const size_t blockCount = index.blocks.size();
    bool fits = index.decompressedSize <= SIZE_MAX;
    for (size_t i = 0; i < blockCount; ++i)
        fits = fits && index.CompressedEnd(i) - index.blocks[i].compressed <= kMaxBlockBytes &&
               index.DecompressedEnd(i) - index.blocks[i].decompressed <= kMaxBlockBytes;

    InflatedPackage inflated;
    inflated.size = static_cast<size_t>(index.decompressedSize);
    try {
        if (fits) inflated.bytes.reset(new unsigned char[std::max<size_t>(inflated.size, 1)]);
    } catch (const std::bad_alloc&) {
        fits = false;  // the serial load takes less at once
    }

    Pool pool(fits ? std::max(threads, 1) : 0);
    // Compressed bytes waiting for a worker stay few, so the load holds little more
    // than its output however far the reading runs ahead.
    const size_t maxPending = 2 * static_cast<size_t>(std::max(threads, 1)) + 1;
    auto report = [&](bool wait) {
        Pool::State state = pool.Wait(wait);
        uint64_t at = state.doneInOrder == 0 ? 0 : index.CompressedEnd(state.doneInOrder - 1);
        if (state.doneInOrder == blockCount) at = packageSize;
        if (progress) progress(at);
        return state;
    };

    uint64_t position = 0;  // in the package
    std::vector<unsigned char> scratch(format::kPiece);
    // Reads the package up to end into buffer (none: scratch), a piece at a time.
    auto readTo = [&](uint64_t end, unsigned char* buffer) {
        while (position < end) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(end - position, format::kPiece));
            unsigned char* to = buffer ? buffer : scratch.data();
            if (file.Read(to, want) != want) return false;
            if (buffer) buffer += want;
            position += want;
            report(false);
        }
        return true;
    };

    unsigned char header[2];
    bool good = fits && readTo(block_index::kZlibHeaderSize, header) && IsZlibHeaderWith32KiBWindow(header);
    for (size_t i = 0; good && i < blockCount; ++i) {
        auto job = std::make_unique<Job>();
        job->input = pool.SpareInput();
        job->input.resize(static_cast<size_t>(index.CompressedEnd(i) - index.blocks[i].compressed));
        job->output = inflated.bytes.get() + index.blocks[i].decompressed;
        job->outputSize = static_cast<size_t>(index.DecompressedEnd(i) - index.blocks[i].decompressed);
        job->last = i + 1 == blockCount;
        good = readTo(index.CompressedEnd(i), job->input.data());
        if (!good) break;
        pool.Add(std::move(job));
        for (Pool::State state = report(false); !state.failed && state.pending >= maxPending;) state = report(true);
        good = !report(false).failed;
    }
    unsigned char trailer[block_index::kTrailerSize];
    good = good && readTo(index.trailer + block_index::kTrailerSize, trailer);
    // The rest of the file, the index and footer or what a failure left unread, so that
    // whoever watches the reads sees every byte.
    readTo(packageSize, nullptr);
    if (!good) return std::nullopt;

    Pool::State state = report(false);
    while (state.doneInOrder < blockCount && !state.failed) state = report(true);
    if (state.failed) return std::nullopt;

    // Each block's Adler-32, joined in order, must be the stream's.
    uLong adler = adler32(0, nullptr, 0);
    for (const auto& job : pool.Jobs())
        adler = adler32_combine(adler, job->adler, static_cast<z_off_t>(job->outputSize));
    const uLong expected = uLong{trailer[0]} << 24 | uLong{trailer[1]} << 16 | uLong{trailer[2]} << 8 | trailer[3];
    if (adler != expected) return std::nullopt;
    return inflated;
}

}  // namespace package
