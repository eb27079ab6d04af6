#pragma once
// The headers of a Windows program (PE32 or PE32+), read from untrusted bytes: the file
// that updpack seals or bundles, or the program's own image as the loader mapped it.
// Only what the seal and the bundle need: the section table, the sizes that must stay
// consistent when a section is added, the checksum and the certificate table.
//
// Layout: "MZ" with e_lfanew (uint32) at 0x3C; there "PE\0\0", the 20-byte COFF header
// (machine, section count u16 at +2, optional header size u16 at +16), then the optional
// header: magic 0x10B (PE32) or 0x20B (PE32+), SectionAlignment +32, FileAlignment +36,
// SizeOfImage +56, SizeOfHeaders +60, CheckSum +64, the directory count at +92 (PE32) or
// +108 (PE32+) and the directories after it (8 bytes each; the 5th is the certificate
// table, a file offset and a size). The section table follows the optional header:
// 40 bytes a section, name (8 bytes), VirtualSize +8, VirtualAddress +12, SizeOfRawData
// +16, PointerToRawData +20, Characteristics +36.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace package::pe {

// Bytes that are not a PE image this reader takes; the text names the field.
class PeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the section data lies in the bytes handed in.
enum class Layout {
    File,    // a program file: section data at PointerToRawData
    Mapped,  // the loaded image: section data at VirtualAddress
};

struct Section {
    std::string name;  // up to 8 bytes, trailing NULs cut
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawPointer = 0;
    uint32_t characteristics = 0;
};

struct Image {
    bool pe32Plus = false;
    uint32_t coffOffset = 0;          // the COFF header, right after "PE\0\0"
    uint32_t optionalOffset = 0;      // the optional header
    uint32_t sectionTableOffset = 0;  // the first section header
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    uint32_t sizeOfImage = 0;
    uint32_t sizeOfHeaders = 0;
    uint32_t certificateOffset = 0;  // the certificate table (Authenticode); 0 when unsigned
    uint32_t certificateSize = 0;
    std::vector<Section> sections;

    uint32_t ChecksumOffset() const { return optionalOffset + 64; }
    bool Signed() const { return certificateSize != 0; }
    // The section of this name, or nullptr.
    const Section* Find(std::string_view name) const;
    // Where the last section's raw data ends in the file.
    uint64_t EndOfSectionData() const;
};

// Checks every offset and size against bytes (and, for a mapped image, against
// SizeOfImage); throws PeError naming what is wrong.
Image Parse(std::span<const uint8_t> bytes, Layout layout);

// The section's contents (VirtualSize bytes, or less when the file holds less) in bytes
// laid out as layout says; Parse has checked that they lie inside.
std::span<const uint8_t> SectionBytes(std::span<const uint8_t> bytes, const Section& section, Layout layout);

// The PE checksum of a file: 16-bit one's-complement sum of the file without its
// CheckSum field, plus the file's length.
uint32_t Checksum(std::span<const uint8_t> file, uint32_t checksumOffset);
// Writes the file's checksum into its CheckSum field.
void UpdateChecksum(std::vector<uint8_t>& file);

// Where a section's contents start in the file; 4096: the loader maps such a section's
// pages from the file instead of copying them.
inline constexpr uint32_t kPageSize = 4096;
// Images must stay below 2 GiB.
inline constexpr uint64_t kMaxImageSize = uint64_t{1} << 31;

// Appends a section holding data (initialised, read-only data) to an unsigned program
// file: its header after the last one, its raw data page-aligned at the end of the file,
// SizeOfImage and the checksum updated. Throws PeError when the file is signed, holds
// bytes after its last section, has no room for another section header, or would grow
// to 2 GiB or more.
void AddSection(std::vector<uint8_t>& file, std::string_view name, std::span<const uint8_t> data);

}  // namespace package::pe
