#include "package/reader.h"

#include <algorithm>

#include "package/decompression_stream.h"
#include "package/format.h"
#include "package/scramble.h"
#include "platform/file_stream.h"

using package_format::kInputPiece;

void ReadBytes(platform::Stream& stream, void* buffer, int32_t count) {
    if (count <= 0) return;
    if (stream.Read(buffer, static_cast<size_t>(count)) != static_cast<size_t>(count)) throw LoadAbort{};
}

uint8_t ReadByte(platform::Stream& stream) {
    uint8_t b = 0;
    ReadBytes(stream, &b, 1);
    return b;
}

int32_t ReadInt32(platform::Stream& stream) {
    uint8_t b[4];
    ReadBytes(stream, b, 4);
    return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
}

int32_t ReadTextLength(platform::Stream& stream, int32_t maxLength) {
    uint8_t b = ReadByte(stream);
    int32_t n = b == package_format::kLongLengthMarker ? ReadInt32(stream) : b;
    if (maxLength != 0 && (n < 0 || n > maxLength)) throw LoadAbort{};
    return n;
}

std::string ReadRawText(platform::Stream& stream, int32_t maxLength) {
    int32_t n = ReadTextLength(stream, maxLength);
    std::string text;
    // Grow with the bytes that arrive, so a lying length cannot claim memory up front.
    while (static_cast<int64_t>(text.size()) < n) {
        size_t piece = std::min<size_t>(static_cast<size_t>(n) - text.size(), kInputPiece);
        size_t had = text.size();
        text.resize(had + piece);
        ReadBytes(stream, text.data() + had, static_cast<int32_t>(piece));
    }
    return text;
}

std::string ReadText(platform::Stream& stream, int32_t maxLength) {
    return UnscrambleText(ReadRawText(stream, maxLength));
}

std::unique_ptr<TUpdObject> ReadUpdObject(NodeClass nodeClass, platform::Stream& stream, int depth) {
    if (depth >= package_format::kMaxNesting) throw LoadAbort{};
    std::unique_ptr<TUpdObject> node = nodeClass();
    node->Name = ReadText(stream, 0);
    node->Value = ReadText(stream, 0);

    int32_t length = ReadInt32(stream);
    if (length > 0) {
        node->Data = std::make_unique<platform::MemoryStream>();
        if (node->Data->AppendFrom(stream, static_cast<size_t>(length)) != static_cast<size_t>(length))
            throw LoadAbort{};
    }

    int32_t count = ReadInt32(stream);
    for (int32_t i = 0; i < count; ++i) node->AddChild(ReadUpdObject(nodeClass, stream, depth + 1));
    return node;
}

std::unique_ptr<TUpdContent> ReadUpdContent(platform::Stream& stream, const LoadHooks& hooks) {
    struct Busy {
        const LoadHooks& hooks;
        explicit Busy(const LoadHooks& h) : hooks(h) { if (hooks.beginBusy) hooks.beginBusy(); }
        ~Busy() { if (hooks.endBusy) hooks.endBusy(); }
    } busy(hooks);
    NodeClass content = [] { return std::unique_ptr<TUpdObject>(new TUpdContent); };
    std::unique_ptr<TUpdObject> root = ReadUpdObject(content, stream);
    return std::unique_ptr<TUpdContent>(static_cast<TUpdContent*>(root.release()));
}

std::unique_ptr<TUpdContent> LoadUpdContent(const std::string& fileName, const LoadHooks& hooks) {
    try {
        platform::FileStream file = platform::FileStream::OpenRead(fileName, platform::Share::None);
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
