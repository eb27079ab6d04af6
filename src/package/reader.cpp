#include "package/reader.h"

#include <algorithm>

#include "base/little_endian.h"
#include "package/decompression_stream.h"
#include "package/format.h"
#include "package/scramble.h"
#include "base/available_memory.h"
#include "base/file_stream.h"

using package_format::kPiece;

namespace {

// What one node costs besides its texts and data: the object, its slot in the parent's
// list of children (which grows by doubling) and the allocator's bookkeeping. Empty
// records are ten bytes each, so without this charge a small file could still ask for
// gigabytes of nodes.
constexpr int64_t kNodeCharge = sizeof(TUpdContent) + 2 * sizeof(void*) + 32;

// Kept back from the available memory for the wizard and the installation.
constexpr int64_t kReserve = int64_t{64} << 20;

}  // namespace

int64_t DefaultMemoryBudget() {
    int64_t available = base::AvailableMemory();
    if (available <= 0) return INT64_MAX;
    return std::max(available - std::max(available / 8, kReserve), available / 2);
}

void LoadBudget::Charge(int64_t bytes) {
    if (bytes > left_) throw LoadAbort{};
    left_ -= bytes;
}

void ReadBytes(base::Stream& stream, void* buffer, int32_t count) {
    if (count <= 0) return;
    if (stream.Read(buffer, static_cast<size_t>(count)) != static_cast<size_t>(count)) throw LoadAbort{};
}

uint8_t ReadByte(base::Stream& stream) {
    uint8_t b = 0;
    ReadBytes(stream, &b, 1);
    return b;
}

int32_t ReadInt32(base::Stream& stream) {
    uint8_t b[4];
    ReadBytes(stream, b, 4);
    return static_cast<int32_t>(base::LoadLE32(b));
}

int32_t ReadTextLength(base::Stream& stream, int32_t maxLength) {
    uint8_t b = ReadByte(stream);
    int32_t n = b == package_format::kLongLengthMarker ? ReadInt32(stream) : b;
    if (maxLength != 0 && (n < 0 || n > maxLength)) throw LoadAbort{};
    return n;
}

std::string ReadRawText(base::Stream& stream, int32_t maxLength, LoadBudget* budget) {
    int32_t n = ReadTextLength(stream, maxLength);
    if (n > 0 && budget) budget->Charge(n);
    std::string text;
    // Grow with the bytes that arrive, so a lying length cannot claim memory up front;
    // doubling, but never past the length, so a long text ends up taking what it needs.
    while (static_cast<int64_t>(text.size()) < n) {
        size_t piece = std::min<size_t>(static_cast<size_t>(n) - text.size(), kPiece);
        size_t had = text.size();
        if (text.capacity() < had + piece)
            text.reserve(std::min<size_t>(static_cast<size_t>(n), std::max(2 * text.capacity(), had + piece)));
        text.resize(had + piece);
        ReadBytes(stream, text.data() + had, static_cast<int32_t>(piece));
    }
    return text;
}

std::string ReadText(base::Stream& stream, int32_t maxLength, LoadBudget* budget) {
    std::string text = ReadRawText(stream, maxLength, budget);
    UnscrambleInPlace(text);
    return text;
}

std::unique_ptr<TUpdObject> ReadUpdObject(NodeClass nodeClass, base::Stream& stream, int depth,
                                          LoadBudget* budget) {
    if (depth >= package_format::kMaxNesting) throw LoadAbort{};
    if (budget) budget->Charge(kNodeCharge);
    std::unique_ptr<TUpdObject> node = nodeClass();
    node->Name = ReadText(stream, 0, budget);
    node->Value = ReadText(stream, 0, budget);

    int32_t length = ReadInt32(stream);
    if (length > 0) {
        if (budget) budget->Charge(length);
        node->Data = std::make_unique<base::MemoryStream>();
        if (node->Data->AppendFrom(stream, static_cast<size_t>(length)) != static_cast<size_t>(length))
            throw LoadAbort{};
    }

    int32_t count = ReadInt32(stream);
    for (int32_t i = 0; i < count; ++i) node->AddChild(ReadUpdObject(nodeClass, stream, depth + 1, budget));
    return node;
}

std::unique_ptr<TUpdContent> ReadUpdContent(base::Stream& stream, const LoadHooks& hooks) {
    struct Busy {
        const LoadHooks& hooks;
        explicit Busy(const LoadHooks& h) : hooks(h) { if (hooks.beginBusy) hooks.beginBusy(); }
        ~Busy() { if (hooks.endBusy) hooks.endBusy(); }
    } busy(hooks);
    NodeClass content = [] { return std::unique_ptr<TUpdObject>(new TUpdContent); };
    LoadBudget budget(hooks.memoryBudget > 0 ? hooks.memoryBudget : DefaultMemoryBudget());
    std::unique_ptr<TUpdObject> root = ReadUpdObject(content, stream, 0, &budget);
    return std::unique_ptr<TUpdContent>(static_cast<TUpdContent*>(root.release()));
}

std::unique_ptr<TUpdContent> LoadUpdContent(const std::string& fileName, const LoadHooks& hooks) {
    try {
        base::FileStream file = base::FileStream::OpenRead(fileName, base::Share::None);
        TDecompressionStream stream(file);
        stream.OnProgress = [&hooks](TDecompressionStream& sender) {
            if (hooks.progress) hooks.progress(sender.PercentRead());
            if (hooks.pumpMessages) hooks.pumpMessages();
        };
        std::unique_ptr<TUpdContent> root = ReadUpdContent(stream, hooks);
        root->FileName = fileName;
        return root;
    } catch (...) {
        // Every failure, an exhausted allocation included, means "no package".
        return nullptr;
    }
}
