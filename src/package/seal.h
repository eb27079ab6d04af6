#pragma once
// A setup program bound to one package. The program carries a reserved section, ".updseal",
// compiled in open; `updpack seal` and `updpack bundle` fill it in a copy of the program.
// The section is part of the image, so a signature over the program covers it, and the
// program reads it from its own memory, never from its file.
//
// Section layout (kCapacity bytes, little-endian):
//
//   marker        8 bytes "UpdSeal\x1A"
//   version       uint32, 2
//   capacity      uint32, kCapacity
//   state         uint32: 0 open (accepts any valid package), 1 sealed, 2 bundled
//   loose count   uint32, at most kMaxLooseFiles
//   package size  uint64, the package file's size in bytes
//   package hash  32 bytes, SHA-256 of the whole package file
//   features      256 bytes: the names of the features this program supports, each
//                 ended by a zero byte; zero bytes after the last
//   loose files   loose count x 48 bytes, one per loose entry in the package's order:
//                 SHA-256 (32), offset (uint64: bundled, where its bytes start in the
//                 ".updpkg" section; sealed, 0) and size (uint64)
//   zero bytes to the capacity
//
// A bundled program holds its package in a section of its own, ".updpkg": the package's
// bytes from its start, then the loose files' bytes where the seal says.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/stream.h"
#include "package/upd_object.h"

namespace package::seal {

inline constexpr char kSealSection[] = ".updseal";
inline constexpr char kPackageSection[] = ".updpkg";
inline constexpr size_t kCapacity = 8192;
inline constexpr size_t kHeaderSize = 320;
inline constexpr size_t kFeaturesSize = 256;
inline constexpr size_t kLooseRecordSize = 48;
inline constexpr size_t kMaxLooseFiles = (kCapacity - kHeaderSize) / kLooseRecordSize;  // 164
inline constexpr uint8_t kMarker[8] = {'U', 'p', 'd', 'S', 'e', 'a', 'l', 0x1A};
inline constexpr uint32_t kVersion = 2;

using Digest = std::array<uint8_t, 32>;

enum class SealState {
    Unsealed,  // open: any valid package is accepted
    Sealed,    // only the package of this size and digest, with these loose files
    Bundled,   // the package and its loose files are in the program's own image
    Damaged,   // the seal does not read: no package is accepted
};

struct LooseFile {
    Digest digest{};
    uint64_t offset = 0;  // bundled: in the package section
    uint64_t size = 0;
};

struct Seal {
    SealState state = SealState::Unsealed;
    uint64_t packageSize = 0;
    Digest digest{};
    std::vector<std::string> features;  // what the program supports
    std::vector<LooseFile> loose;
    std::string problem;  // what is wrong with a damaged seal
};

// The open section a program is compiled with: marker, version, capacity, state 0 and
// the features it supports. Used in a constant initialiser.
template <size_t N>
constexpr std::array<uint8_t, kCapacity> OpenSection(const char* const (&features)[N]) {
    std::array<uint8_t, kCapacity> s{};
    for (size_t i = 0; i < 8; ++i) s[i] = kMarker[i];
    s[8] = kVersion;
    s[12] = kCapacity & 0xFF;
    s[13] = (kCapacity >> 8) & 0xFF;
    size_t at = kHeaderSize - kFeaturesSize;
    for (const char* name : features) {
        for (const char* c = name; *c; ++c) s[at++] = static_cast<uint8_t>(*c);
        s[at++] = 0;
    }
    return s;
}

// Reads a seal section. Never throws: what does not read is a Damaged seal with its reason.
Seal ReadSeal(std::span<const uint8_t> section);
// The section's bytes for a seal (the program's features kept as given). Throws
// std::runtime_error when it does not fit the capacity.
std::vector<uint8_t> WriteSeal(const Seal& seal);

// The loose entries of a package in the order the seal lists them: file entries with a
// name and no data (or data of size 0), whose bytes come from elsewhere; never an
// entry of "EmptyFiles", whose file has no bytes.
bool IsLooseEntry(const TUpdObject& entry);
std::vector<const TUpdObject*> LooseEntries(const TUpdObject& root);

// True when a program file ends with the trailer that earlier versions of `updpack seal`
// appended (before a certificate table, if any). Such a program counts as damaged.
bool HasOldTrailer(base::Stream& program);

}  // namespace package::seal
