/*
 * Judges from a file's first bytes what it is when it cannot be a package, and gives nothing when
 * it might be one or could not be opened. The path form settles folders and missing files, reads
 * the head and passes it on with the size. The byte form then tests in a fixed order: empty, zlib
 * header, binary signatures, and text after those.
 */
#include "updpack/file_kind.h"

#include <algorithm>
#include <cstdint>

#include "base/file_stream.h"
#include "updpack/host.h"

namespace updpack {
namespace {

bool IsZlibHeader(unsigned char cmf, unsigned char flg) {
    // 78 9C passes: the low four bits are 8, the high four are 7, and 0x789C = 30876 = 31 * 996.
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
}

// Text made of printable bytes, tabs and line ends (any 8-bit text counts).
bool LooksLikeText(std::string_view head) {
    return std::all_of(head.begin(), head.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b >= 0x20 || c == '\n' || c == '\r' || c == '\t';
    });
}

bool LooksLikeManifest(std::string_view head) {
    for (std::string_view key : {"[content]", "[[files]]", "ProductType", "bitmap ="})
        if (head.find(key) != std::string_view::npos) return true;
    return false;
}

}  // namespace

std::optional<std::string> DescribeNonPackage(std::string_view head, int64_t size) {
    if (size == 0) return "an empty file, not a package";
    auto byte = [&](size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0u; };
    if (head.size() >= 2 && IsZlibHeader(byte(0), byte(1))) return std::nullopt;
    if (head.starts_with("BM")) return "a Windows bitmap (.bmp), not a package";
    if (head.starts_with("MZ")) return "a Windows program or library, not a package";
    if (head.starts_with(std::string_view("PK\x03\x04", 4))) return "a ZIP archive, not a package";
    if (head.starts_with("\x1F\x8B")) return "a gzip file, not a package (a package is a zlib stream)";
    // The literal is in two pieces because "\x7FE" would be read as one longer hex escape.
    if (head.starts_with("\x7F" "ELF")) return "a program for Linux, not a package";
    if (LooksLikeText(head)) {
        if (LooksLikeManifest(head)) return "a TOML manifest, not a package; build it with updpack build";
        return "a text file, not a package";
    }
    // A single printable byte has already been called text, so this is left for a lone control
    // byte.
    if (size == 1) return "a file of one byte, too short for a package";
    return "not a package: it does not start with a zlib header (its first bytes are not 78 01, 78 5E, 78 9C "
           "or 78 DA)";
}

std::optional<std::string> NotAPackage(const std::string& path) {
    if (IsFolder(path)) return "a folder, not a package file";
    if (!IsFile(path)) return std::nullopt;  // the load says it is missing
    std::string head(4096, '\0');
    int64_t size = 0;
    try {
        base::FileStream file = base::FileStream::OpenRead(path, base::Share::Read);
        size = file.Size();
        // Cut to the bytes really read; the zero padding left from a short file would otherwise
        // fail the text test.
        head.resize(file.Read(head.data(), head.size()));
    } catch (const std::exception&) {
        return std::nullopt;  // cannot be read here: the load reports it
    }
    return DescribeNonPackage(head, size);
}

}  // namespace updpack
