#include "package/seal.h"

#include <algorithm>
#include <cstring>

#include "base/little_endian.h"

namespace package::seal {

namespace {

constexpr uint8_t kMarker[8] = {'U', 'p', 'd', 'S', 'e', 'a', 'l', 0x1A};
constexpr uint32_t kVersion = 1;
constexpr size_t kMarkerSize = sizeof kMarker;

// PE layout used here: "MZ" header with e_lfanew at 0x3C; "PE\0\0", the 20-byte COFF
// header, then the optional header whose magic (0x10B PE32, 0x20B PE32+) says where its
// data directories start (96 or 112 bytes in) and where their count is (92 or 108).
// Directory 4 is the certificate table: a file offset and a size.
constexpr int64_t kLfanewOffset = 0x3C;
constexpr int kSecurityDirectory = 4;

bool ReadAt(base::Stream& stream, int64_t at, void* buffer, size_t count) {
    if (at < 0 || at + static_cast<int64_t>(count) > stream.Size()) return false;
    stream.Seek(at);
    return stream.Read(buffer, count) == count;
}

}  // namespace

int64_t CertificateTableStart(base::Stream& program) {
    constexpr int64_t kNone = -1;
    uint8_t b[8];
    if (!ReadAt(program, 0, b, 2) || b[0] != 'M' || b[1] != 'Z') return kNone;
    if (!ReadAt(program, kLfanewOffset, b, 4)) return kNone;
    const int64_t pe = base::LoadLE32(b);
    if (!ReadAt(program, pe, b, 4) || std::memcmp(b, "PE\0\0", 4) != 0) return kNone;
    const int64_t optional = pe + 4 + 20;
    if (!ReadAt(program, optional, b, 2)) return kNone;
    const uint16_t magic = base::LoadLE16(b);
    if (magic != 0x10B && magic != 0x20B) return kNone;
    const int64_t countAt = optional + (magic == 0x10B ? 92 : 108);
    const int64_t directories = optional + (magic == 0x10B ? 96 : 112);
    if (!ReadAt(program, countAt, b, 4) || base::LoadLE32(b) <= kSecurityDirectory) return kNone;
    if (!ReadAt(program, directories + 8 * kSecurityDirectory, b, 8)) return kNone;
    const int64_t certificates = base::LoadLE32(b);
    const int64_t certificatesSize = base::LoadLE32(b + 4);
    // A table that does not lie inside the file is not one we can stand in front of.
    if (certificatesSize == 0 || certificates <= 0 || certificates + certificatesSize > program.Size()) return kNone;
    return certificates;
}

std::vector<uint8_t> MakeTrailer(const Digest& digest) {
    std::vector<uint8_t> trailer(kMarker, kMarker + kMarkerSize);
    base::AppendLE32(trailer, kVersion);
    base::AppendLE32(trailer, static_cast<uint32_t>(kTrailerSize));
    trailer.insert(trailer.end(), digest.begin(), digest.end());
    trailer.insert(trailer.end(), kMarker, kMarker + kMarkerSize);
    return trailer;
}

size_t PaddingBefore(int64_t fileSize) {
    return static_cast<size_t>((kAlignment - static_cast<uint64_t>(fileSize) % kAlignment) % kAlignment);
}

Seal ReadSeal(base::Stream& program) {
    // A trailer ends the file or, in a signed program, the bytes before the certificates.
    int64_t end = CertificateTableStart(program);
    if (end < 0) end = program.Size();
    // Up to 7 zero bytes a signing tool may have added to align the certificate table.
    uint8_t tail[kTrailerSize + kAlignment - 1] = {};
    const int64_t tailStart = std::max<int64_t>(0, end - static_cast<int64_t>(sizeof tail));
    const size_t tailSize = static_cast<size_t>(end - tailStart);
    if (tailSize < kTrailerSize || !ReadAt(program, tailStart, tail, tailSize)) return {};
    // The first place, nearest the end, where either marker stands: one damaged marker
    // (even a last byte turned to zero) still shows that a seal was meant to be there.
    const uint8_t* trailer = nullptr;
    bool opens = false, closes = false;
    for (size_t pad = 0; pad < kAlignment && pad + kTrailerSize <= tailSize && !trailer; ++pad) {
        const uint8_t* candidate = tail + tailSize - pad - kTrailerSize;
        opens = std::memcmp(candidate, kMarker, kMarkerSize) == 0;
        closes = std::memcmp(candidate + kTrailerSize - kMarkerSize, kMarker, kMarkerSize) == 0;
        if (opens || closes) trailer = candidate;
        if (tail[tailSize - pad - 1] != 0) break;  // only zero bytes can be padding
    }
    if (!trailer) return {};
    Seal seal;
    seal.state = SealState::Damaged;
    if (!opens || !closes) seal.problem = "the seal's markers do not match";
    else if (base::LoadLE32(trailer + 8) != kVersion) seal.problem = "the seal has an unknown version";
    else if (base::LoadLE32(trailer + 12) != kTrailerSize) seal.problem = "the seal has a wrong size";
    if (!seal.problem.empty()) return seal;
    seal.state = SealState::Sealed;
    std::copy(trailer + 16, trailer + 48, seal.digest.begin());
    return seal;
}

}  // namespace package::seal
