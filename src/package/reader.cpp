#include "package/reader.h"

#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "base/available_memory.h"
#include "base/file_stream.h"
#include "base/little_endian.h"
#include "base/text.h"
#include "base/threads.h"
#include "base/view_stream.h"
#include "package/block_index.h"
#include "package/decompression_stream.h"
#include "package/format.h"
#include "package/parallel_inflate.h"
#include "package/scramble.h"

namespace package {

using format::kPiece;

namespace {

// What one node costs besides its texts and data: the object, its slot in the parent's
// list of children (which grows by doubling, and for a moment holds the old list and the
// new one: up to three slots a child) and the allocator's bookkeeping. Empty records are
// ten bytes each, so without this charge a small file could still ask for gigabytes of
// nodes.
constexpr int64_t kAllocationOverhead = 32;
constexpr int64_t kNodeCharge = sizeof(TUpdContent) + 3 * sizeof(void*) + kAllocationOverhead;

// Kept back from the available memory for the wizard and the installation.
constexpr int64_t kReserve = int64_t{64} << 20;

}  // namespace

int64_t DefaultMemoryBudget() {
    int64_t available = base::AvailableMemory();
    if (available <= 0) return INT64_MAX;
    return std::max(available - std::max(available / 8, kReserve), available / 2);
}

std::string LoadPlace::Text() const {
    std::string text = field;
    if (length >= 0) text += " " + std::to_string(length);
    return text + " at decompressed offset " + std::to_string(offset);
}

void LoadBudget::Charge(int64_t bytes, const LoadPlace& place) {
    if (bytes > left_)
        throw LoadAbort("memory budget exceeded: " + place.Text() + " needs " + std::to_string(bytes) + " bytes, " +
                        std::to_string(left_) + " are left");
    left_ -= bytes;
}

LoadBudget::LoadBudget(int64_t bytes, int32_t maxRecords)
    : left_(bytes),
      maxRecords_(maxRecords > 0 ? std::min(maxRecords, format::kMaxRecords) : format::kMaxRecords) {}

void LoadBudget::ChargeRecord(int64_t bytes, const LoadPlace& place) {
    if (records_ >= maxRecords_)
        throw LoadAbort("too many records: " + place.Text() + " would be record " + std::to_string(records_ + 1) +
                        ", more than the " + std::to_string(maxRecords_) + " a package may hold");
    ChargeRecordBytes(bytes, place);
    ++records_;
}

void LoadBudget::ChargeRecordBytes(int64_t bytes, const LoadPlace& place) {
    if (bytes > format::kMaxRecordMemory - recordMemory_)
        throw LoadAbort("records take too much memory: " + place.Text() + " needs " + std::to_string(bytes) +
                        " bytes, past the " + std::to_string(format::kMaxRecordMemory >> 20) +
                        " MiB that the nodes and texts of a package may take");
    Charge(bytes, place);
    recordMemory_ += bytes;
}

namespace {

// A record that the decompressed bytes end in the middle of.
struct ShortRead : LoadAbort {
    using LoadAbort::LoadAbort;
};

[[noreturn]] void RunsPastTheEnd(const LoadPlace& place) {
    throw ShortRead(place.Text() + " runs past the end of the stream");
}

// What a node's data really takes: its bytes, the stream object and its list of blocks
// (MemoryStream::AppendFrom cuts the blocks to the length), each allocation with the
// allocator's bookkeeping. For small data the stream costs more than the bytes.
int64_t DataCharge(int32_t length) {
    constexpr int64_t kBlock = base::MemoryStream::kBlockSize;
    const int64_t blocks = (length + kBlock - 1) / kBlock;
    // The block list grows by doubling: at most twice the blocks in slots.
    const int64_t list = 2 * blocks * static_cast<int64_t>(sizeof(void*) + sizeof(size_t));
    return length + static_cast<int64_t>(sizeof(base::MemoryStream)) + list + (blocks + 2) * kAllocationOverhead;
}

// What a text of n bytes takes beyond its node: nothing while it fits in the string
// object itself, else its bytes, the terminator and the allocator's bookkeeping.
int64_t TextCharge(int32_t n) {
    if (n <= static_cast<int32_t>(std::string().capacity())) return n;
    return int64_t{n} + 1 + kAllocationOverhead;
}

}  // namespace

void ReadBytes(base::Stream& stream, void* buffer, int32_t count, const char* what) {
    if (count <= 0) return;
    const int64_t offset = stream.Position();
    if (stream.Read(buffer, static_cast<size_t>(count)) != static_cast<size_t>(count))
        RunsPastTheEnd({what, -1, offset});
}

uint8_t ReadByte(base::Stream& stream, const char* what) {
    uint8_t b = 0;
    ReadBytes(stream, &b, 1, what);
    return b;
}

int32_t ReadInt32(base::Stream& stream, const char* what) {
    uint8_t b[4];
    ReadBytes(stream, b, 4, what);
    return static_cast<int32_t>(base::LoadLE32(b));
}

int32_t ReadTextLength(base::Stream& stream, int32_t maxLength) {
    const int64_t offset = stream.Position();
    uint8_t b = ReadByte(stream, "a text length");
    int32_t n = b == format::kLongLengthMarker ? ReadInt32(stream, "a long text length") : b;
    if (maxLength != 0 && (n < 0 || n > maxLength))
        throw LoadAbort("text length " + std::to_string(n) + " at decompressed offset " + std::to_string(offset) +
                        " is outside 0.." + std::to_string(maxLength));
    return n;
}

std::string ReadRawText(base::Stream& stream, int32_t maxLength, LoadBudget* budget) {
    const int64_t offset = stream.Position();
    int32_t n = ReadTextLength(stream, maxLength);
    const LoadPlace place{"text length", n, offset};
    if (n > 0 && budget) budget->ChargeRecordBytes(TextCharge(n), place);
    std::string text;
    // Grow with the bytes that arrive, so a lying length cannot claim memory up front;
    // doubling, but never past the length, so a long text ends up taking what it needs.
    while (static_cast<int64_t>(text.size()) < n) {
        size_t piece = std::min<size_t>(static_cast<size_t>(n) - text.size(), kPiece);
        size_t had = text.size();
        if (text.capacity() < had + piece) {
            // A fresh string reserves exactly what it is asked for; growing one in place
            // may round up to twice its capacity, past the length that was charged.
            std::string grown;
            grown.reserve(std::min<size_t>(static_cast<size_t>(n), std::max(2 * text.capacity(), had + piece)));
            grown.append(text);
            text.swap(grown);
        }
        text.resize(had + piece);
        if (stream.Read(text.data() + had, piece) != piece) RunsPastTheEnd(place);
    }
    return text;
}

std::string ReadText(base::Stream& stream, int32_t maxLength, LoadBudget* budget) {
    std::string text = ReadRawText(stream, maxLength, budget);
    UnscrambleInPlace(text);
    return text;
}

namespace {

// The inflated package that a stream reads, when the load inflated it as one buffer:
// the nodes' data then share its bytes instead of copying them.
struct SharedBytes {
    std::shared_ptr<const unsigned char[]> owner;
    std::span<const unsigned char> bytes;  // what the stream reads
};

std::unique_ptr<TUpdObject> ReadNode(NodeClass nodeClass, base::Stream& stream, int depth, LoadBudget* budget,
                                     const SharedBytes* shared) {
    const int64_t offset = stream.Position();
    if (depth >= format::kMaxNesting)
        throw LoadAbort("nesting deeper than " + std::to_string(format::kMaxNesting) +
                        " at decompressed offset " + std::to_string(offset));
    if (budget) budget->ChargeRecord(kNodeCharge, {"the node", -1, offset});
    std::unique_ptr<TUpdObject> node = nodeClass();
    node->Name = ReadText(stream, 0, budget);
    node->Value = ReadText(stream, 0, budget);

    const int64_t dataOffset = stream.Position();
    int32_t length = ReadInt32(stream, "a data length");
    if (length > 0) {
        const LoadPlace place{"data length", length, dataOffset};
        if (budget) {
            // The bytes are file data; the stream around them belongs to the record.
            budget->ChargeRecordBytes(DataCharge(length) - length, place);
            budget->Charge(length, place);
        }
        if (shared) {
            const size_t at = static_cast<size_t>(stream.Position());
            if (static_cast<size_t>(length) > shared->bytes.size() - at) RunsPastTheEnd(place);
            node->Data = std::make_unique<base::MemoryStream>(shared->owner,
                                                              shared->bytes.subspan(at, static_cast<size_t>(length)));
            stream.Seek(static_cast<int64_t>(at) + length);
        } else {
            node->Data = std::make_unique<base::MemoryStream>();
            if (node->Data->AppendFrom(stream, static_cast<size_t>(length)) != static_cast<size_t>(length))
                RunsPastTheEnd(place);
        }
    }

    int32_t count = ReadInt32(stream, "a child count");
    for (int32_t i = 0; i < count; ++i) node->AddChild(ReadNode(nodeClass, stream, depth + 1, budget, shared));
    return node;
}

int64_t BudgetOf(const LoadHooks& hooks) {
    return hooks.memoryBudget > 0 ? hooks.memoryBudget : DefaultMemoryBudget();
}

std::unique_ptr<TUpdContent> ReadRoot(base::Stream& stream, const LoadHooks& hooks, const SharedBytes* shared) {
    NodeClass content = [] { return std::unique_ptr<TUpdObject>(new TUpdContent); };
    LoadBudget budget(BudgetOf(hooks), hooks.maxRecords);
    std::unique_ptr<TUpdObject> root = ReadNode(content, stream, 0, &budget, shared);
    return std::unique_ptr<TUpdContent>(static_cast<TUpdContent*>(root.release()));
}

}  // namespace

std::unique_ptr<TUpdObject> ReadUpdObject(NodeClass nodeClass, base::Stream& stream, int depth,
                                          LoadBudget* budget) {
    return ReadNode(nodeClass, stream, depth, budget, nullptr);
}

std::unique_ptr<TUpdContent> ReadUpdContent(base::Stream& stream, const LoadHooks& hooks) {
    return ReadRoot(stream, hooks, nullptr);
}

namespace {

// Hands every byte read through it to a hook, and reads the rest of the file when asked.
class ObservedStream final : public base::Stream {
public:
    ObservedStream(base::Stream& file, const std::function<void(const void*, size_t)>& seen)
        : file_(file), seen_(seen) {}
    size_t Read(void* buffer, size_t count) override {
        size_t got = file_.Read(buffer, count);
        if (got > 0) seen_(buffer, got);
        return got;
    }
    void Write(const void*, size_t) override { throw std::logic_error("a package file is only read"); }
    int64_t Size() const override { return file_.Size(); }
    int64_t Position() const override { return file_.Position(); }
    void Seek(int64_t position) override { file_.Seek(position); }
    // The bytes after the last one read, so the hook sees the whole file.
    void ReadToEnd() {
        unsigned char rest[4096];
        while (Read(rest, sizeof rest) > 0) {
        }
    }

private:
    base::Stream& file_;
    const std::function<void(const void*, size_t)>& seen_;
};

std::unique_ptr<TUpdContent> InflateAndRead(base::Stream& file, const LoadHooks& hooks);
std::unique_ptr<TUpdContent> LoadByIndex(base::Stream& file, const LoadHooks& hooks,
                                         const block_index::BlockIndex& index);

// One inflate over the stream, with every byte of the file to fileBytes.
std::unique_ptr<TUpdContent> LoadSerially(base::Stream& file, const LoadHooks& hooks) {
    if (!hooks.fileBytes) return InflateAndRead(file, hooks);
    ObservedStream observed(file, hooks.fileBytes);
    std::unique_ptr<TUpdContent> root = InflateAndRead(observed, hooks);
    observed.ReadToEnd();
    return root;
}

}  // namespace

std::unique_ptr<TUpdContent> ReadPackageFile(base::Stream& file, const LoadHooks& given) {
    struct Busy {
        const LoadHooks& hooks;
        explicit Busy(const LoadHooks& h) : hooks(h) { if (hooks.beginBusy) hooks.beginBusy(); }
        ~Busy() { if (hooks.endBusy) hooks.endBusy(); }
    } busy(given);
    // A load that falls back from the blocks to the serial way reads the file twice:
    // the bar stays where the first read left it until the second passes it.
    LoadHooks hooks = given;
    if (given.progress) {
        hooks.progress = [&given, highest = 0](int percent) mutable {
            highest = std::max(highest, percent);
            given.progress(highest);
        };
    }
    if (!hooks.serialLoad) {
        const int64_t start = file.Position();
        const uint64_t packageSize = static_cast<uint64_t>(std::max<int64_t>(file.Size() - start, 0));
        std::optional<block_index::BlockIndex> index = block_index::Find(file, packageSize);
        // An index that claims more than the budget could never be inflated whole.
        if (index && index->decompressedSize <= static_cast<uint64_t>(BudgetOf(hooks)))
            return LoadByIndex(file, hooks, *index);
    }
    return LoadSerially(file, hooks);
}

namespace {

// The blocks of an indexed package inflated on every core, then the records read from
// the one buffer; any package whose index does not hold goes the serial way.
std::unique_ptr<TUpdContent> LoadByIndex(base::Stream& file, const LoadHooks& hooks,
                                         const block_index::BlockIndex& index) {
    const int64_t start = file.Position();
    const int64_t fileSize = file.Size();
    const uint64_t packageSize = static_cast<uint64_t>(fileSize - start);
    const size_t blocks = index.blocks.size();
    int threads = hooks.inflateThreads > 0 ? hooks.inflateThreads
                                           : static_cast<int>(base::Thread::Processors());
    threads = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), blocks));
    auto progress = [&](uint64_t inflated) {
        if (hooks.progress)
            hooks.progress(base::MulDiv64(100, start + static_cast<int64_t>(inflated), std::max<int64_t>(fileSize, 1)));
        if (hooks.pumpMessages) hooks.pumpMessages();
    };
    std::optional<InflatedPackage> inflated;
    if (hooks.fileBytes) {
        ObservedStream observed(file, hooks.fileBytes);
        inflated = InflateIndexedBlocks(observed, packageSize, index, threads, progress);
    } else {
        inflated = InflateIndexedBlocks(file, packageSize, index, threads, progress);
    }
    if (!inflated) {
        // The stream decides: it loads or fails as it does without an index. Every byte
        // has been handed to fileBytes already.
        file.Seek(start);
        LoadHooks serial = hooks;
        serial.fileBytes = nullptr;
        return InflateAndRead(file, serial);
    }
    if (hooks.indexedLoad) hooks.indexedLoad(blocks);
    const SharedBytes shared{inflated->bytes, {inflated->bytes.get(), inflated->size}};
    base::ViewStream stream(shared.bytes);
    // The whole stream checked out, so a record that runs past its end is the end of it.
    return ReadRoot(stream, hooks, &shared);
}

std::unique_ptr<TUpdContent> InflateAndRead(base::Stream& file, const LoadHooks& hooks) {
    TDecompressionStream stream(file);
    stream.OnProgress = [&hooks](TDecompressionStream& sender) {
        if (hooks.progress) hooks.progress(sender.PercentRead());
        if (hooks.pumpMessages) hooks.pumpMessages();
    };
    std::unique_ptr<TUpdContent> root;
    try {
        root = ReadUpdContent(stream, hooks);
    } catch (const ShortRead& e) {
        if (stream.Ended()) throw;
        throw LoadAbort(std::string(e.what()) + " (the file ends before the zlib stream does)");
    }
    // The rest of the zlib stream is read only for its checksum: a package cut short or
    // changed after the root's record must not load. Real packages end right there.
    unsigned char rest[4096];
    while (stream.Read(rest, sizeof rest) > 0) {
    }
    if (!stream.Ended())
        throw LoadAbort("zlib stream is truncated: the file ends after " + std::to_string(stream.Position()) +
                        " decompressed bytes, before the stream's end and its Adler-32 check");
    return root;
}

}  // namespace

namespace {

// Runs load and turns every failure into the result's reason.
template <class Load>
LoadResult CatchingLoad(const std::string& name, Load load) {
    LoadResult result;
    try {
        result.root = load();
        result.root->FileName = name;
    } catch (const std::bad_alloc&) {
        result.failure = "out of memory";
    } catch (const std::exception& e) {
        result.failure = e.what();
    } catch (...) {
        result.failure = "unknown failure";
    }
    // Nodes read before a failure are handed to nobody.
    if (!result.failure.empty()) result.root.reset();
    return result;
}

}  // namespace

LoadResult LoadPackage(const std::string& fileName, const LoadHooks& hooks) {
    return CatchingLoad(fileName, [&] {
        base::FileStream file = base::FileStream::OpenRead(fileName, base::Share::None);
        return ReadPackageFile(file, hooks);
    });
}

LoadResult LoadPackage(base::Stream& stream, const std::string& name, const LoadHooks& hooks) {
    return CatchingLoad(name, [&] { return ReadPackageFile(stream, hooks); });
}

std::unique_ptr<TUpdContent> LoadUpdContent(const std::string& fileName, const LoadHooks& hooks) {
    return LoadPackage(fileName, hooks).root;
}

}  // namespace package
