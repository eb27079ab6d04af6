#pragma once
// A setup program sealed to one package: a small trailer appended to the program file
// holds the package's SHA-256, so a signature over the program covers the package too.
//
// Trailer layout (56 bytes, little-endian), appended at an 8-byte boundary so that a
// signing tool adds no padding between it and the certificate table:
//
//   marker   8 bytes "UpdSeal\x1A"
//   version  uint32, 1
//   size     uint32, 56 (the trailer's own size)
//   digest   32 bytes, SHA-256 of the whole package file
//   marker   8 bytes "UpdSeal\x1A"
//
// It ends the file, or, in a signed program, the bytes before the certificate table that
// the PE security directory points at (with at most 7 zero bytes of padding between).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/stream.h"

namespace package::seal {

inline constexpr size_t kTrailerSize = 56;
inline constexpr size_t kAlignment = 8;
using Digest = std::array<uint8_t, 32>;

enum class SealState {
    Unsealed,  // no trailer: any valid package is accepted
    Sealed,    // a whole trailer: only the package with this digest is accepted
    Damaged,   // a trailer was meant to be there but does not read: no package is accepted
};

struct Seal {
    SealState state = SealState::Unsealed;
    Digest digest{};
    std::string problem;  // what is wrong with a damaged trailer
};

// The trailer for a digest.
std::vector<uint8_t> MakeTrailer(const Digest& digest);
// Zero bytes to add to a file of this size before the trailer.
size_t PaddingBefore(int64_t fileSize);
// Where a signed PE file's certificate table starts; -1 for a file without one.
int64_t CertificateTableStart(base::Stream& program);
// Reads the seal of a program file. Never throws for damaged contents; read errors of the
// stream itself pass through.
Seal ReadSeal(base::Stream& program);

}  // namespace package::seal
