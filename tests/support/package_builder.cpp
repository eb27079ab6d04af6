/*
 * Makes package bytes for tests in two ways. A RecordBytes chain appends fields to one string, and
 * Zlib or ZlibWithZeros can make a compressed stream of raw bytes, so a test decides what goes in,
 * wrong values included. The other way starts from a NodeDesc tree, often made by PackageDesc:
 * MakeTree turns it into the project's objects and PackageBytes runs the project's writer over
 * them.
 */
#include "support/package_builder.h"

#include <algorithm>

#include <zlib.h>

#include <stdexcept>

#include "base/memory_stream.h"
#include "package/scramble.h"
#include "package/writer.h"

RecordBytes& RecordBytes::Short(const std::string& stored) {
    // The length has one byte and 255 marks the long form, so stored must be shorter than 255
    // bytes; Text keeps to that.
    bytes_.push_back(static_cast<char>(stored.size()));
    bytes_ += stored;
    return *this;
}

RecordBytes& RecordBytes::Long(int32_t length, const std::string& stored) {
    bytes_.push_back(static_cast<char>(255));
    // The length is written as given and not checked against stored, so a test can state one that
    // does not match.
    Int32(length);
    bytes_ += stored;
    return *this;
}

RecordBytes& RecordBytes::Text(const std::string& plain) {
    std::string stored = package::ScrambleText(plain);
    // The scrambled size decides: 254 bytes still take the short form, 255 take the long one with
    // the length bytes FF 00 00 00.
    return stored.size() < 255 ? Short(stored) : Long(static_cast<int32_t>(stored.size()), stored);
}

RecordBytes& RecordBytes::Int32(int32_t value) {
    auto v = static_cast<uint32_t>(value);
    // Lowest byte first: 258 (0x102) becomes 02 01 00 00. The shift works on the unsigned copy, so
    // -1 gives four FF bytes.
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
}

RecordBytes& RecordBytes::Raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
}

std::string Zlib(const std::string& raw, int level) {
    // The worst-case size for this input; compress2 needs that room and then puts the real length
    // in size, to which out is cut below.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

std::string ZlibWithZeros(const std::vector<std::pair<std::string, int64_t>>& parts, int level) {
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK) throw std::runtime_error("deflateInit failed");
    std::string out;
    const std::string piece(1 << 20, '\0');
    unsigned char buffer[1 << 16];
    // Pushes count bytes through the one open stream. A full buffer means that deflate may hold
    // more output, so the loop goes on until a call leaves room. The extra call may find nothing
    // to do and return Z_BUF_ERROR, which is harmless, so only Z_STREAM_ERROR throws.
    auto feed = [&](const std::string& bytes, size_t count, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(count);
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            if (deflate(&z, flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || z.avail_in > 0);
    };
    for (const auto& [bytes, zeros] : parts) {
        feed(bytes, bytes.size(), Z_NO_FLUSH);
        // 2.5 MiB of zeros go in as 1 MiB, 1 MiB and 0.5 MiB from the same piece; a count of zero
        // or less adds nothing.
        for (int64_t left = zeros; left > 0;) {
            size_t count = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(piece.size())));
            feed(piece, count, Z_NO_FLUSH);
            left -= static_cast<int64_t>(count);
        }
    }
    // No input is left, but the loop in feed runs at least once, and Z_FINISH makes it write the
    // pending output and the stream's end.
    feed(piece, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

namespace {

std::unique_ptr<package::TUpdObject> MakeNode(const NodeDesc& node) {
    auto result = std::make_unique<package::TUpdContent>();
    result->Name = node.name;
    result->Value = node.value;
    // Without data the node's Data is not set at all, which is how tests describe an entry that
    // stores no bytes, such as a loose file.
    if (!node.data.empty()) result->Data = std::make_unique<base::MemoryStream>(node.data.data(), node.data.size());
    for (const NodeDesc& child : node.children) result->AddChild(MakeNode(child));
    return result;
}

}  // namespace

std::unique_ptr<package::TUpdContent> MakeTree(const NodeDesc& root) {
    // The downcast holds because MakeNode creates each node as a TUpdContent; release hands the
    // ownership over to the new pointer.
    return std::unique_ptr<package::TUpdContent>(static_cast<package::TUpdContent*>(MakeNode(root).release()));
}

std::vector<std::pair<std::string, std::string>> ValidContentValues() {
    return {{"ProductType", "0"}, {"Product", "Demo Product"}, {"Title", "Demo Update 1.1"},
            {"ExeName", "Demo.exe"}, {"RegRoot", "Software\\UpdTest\\Demo"}, {"RegPath", "InstallPath"},
            {"Version", "1.1"}, {"PatchLevel", "7"}};
}

std::vector<std::pair<std::string, std::string>> ContentValuesWith(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
    auto values = ValidContentValues();
    for (const auto& override : overrides) {
        // A lambda cannot capture a structured binding in clang before 16.
        const std::string& key = override.first;
        // A known key keeps its place and gets the new value, a new one such as CodePage goes to
        // the end as the ninth. Added keys are searched too, so the last of two overrides with the
        // same key wins.
        auto at = std::find_if(values.begin(), values.end(), [&](const auto& item) { return item.first == key; });
        if (at != values.end()) at->second = override.second;
        else values.push_back(override);
    }
    return values;
}

NodeDesc PackageDesc(const std::vector<std::pair<std::string, std::string>>& content,
                     const std::vector<NodeDesc>& files) {
    NodeDesc contentNode{"Content", "", "", {}};
    for (const auto& [key, value] : content) contentNode.children.push_back({key, value, "", {}});
    return NodeDesc{"", "", "", {contentNode, NodeDesc{"Files", "", "", files}}};
}

std::string PackageBytes(const package::TUpdObject& root, int level) {
    base::MemoryStream out;
    package::WritePackageTree(root, out, level);
    auto bytes = out.Bytes();
    return std::string(bytes.begin(), bytes.end());
}

// The temporary tree lives until the full expression ends, so the reference stays valid during the
// call.
std::string PackageBytes(const NodeDesc& root, int level) { return PackageBytes(*MakeTree(root), level); }

std::string NoiseBytes(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after few steps.
        // The state starts anew in each call, so a shorter result is the beginning of a longer
        // one.
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}
