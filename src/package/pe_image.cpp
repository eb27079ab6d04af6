/*
 * Reads the headers of a PE program into an Image, hands out the bytes of its sections, and can
 * append one read-only data section to a file. Parse does the checking, throwing PeError on a
 * broken layout, and the other functions rely on the offsets it accepted. The same headers serve
 * two layouts: in a file, sections are found by raw pointer, in a mapped image by virtual address.
 * AddSection parses, checks, edits the headers, then grows the file and ends with UpdateChecksum,
 * which parses the result again.
 */
#include "package/pe_image.h"

#include <algorithm>
#include <cstring>

#include "base/little_endian.h"

namespace package::pe {

namespace {

constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kCoffHeaderSize = 20;
constexpr uint32_t kMaxSections = 96;  // the loader's own limit
constexpr int kCertificateDirectory = 4;
// IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ
constexpr uint32_t kReadOnlyData = 0x40000040;
// Offsets in the COFF header and the optional header.
constexpr uint32_t kSectionCount = 2, kOptionalSize = 16;
// These offsets hold for PE32 and PE32+ alike: the 8-byte image base of PE32+ fills the place of
// PE32's base of data and 4-byte image base.
constexpr uint32_t kInitializedDataSize = 8, kSectionAlignment = 32, kFileAlignment = 36, kSizeOfImage = 56,
                   kSizeOfHeaders = 60;

// A bounds-checked view of the bytes: every read names its field when it falls outside.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    // Comparing count with what is left after offset, not offset + count with the size, keeps huge
    // values from wrapping. With 100 bytes, offset 98 and count 4 throw because 4 > 2. The pointer
    // returned aims into the viewed bytes.
    const uint8_t* At(uint64_t offset, uint64_t count, const char* field) const {
        if (offset > bytes_.size() || count > bytes_.size() - offset)
            throw PeError(std::string("the ") + field + " lies outside the file");
        return bytes_.data() + offset;
    }
    uint16_t U16(uint64_t offset, const char* field) const { return base::LoadLE16(At(offset, 2, field)); }
    uint32_t U32(uint64_t offset, const char* field) const { return base::LoadLE32(At(offset, 4, field)); }

private:
    // Not owned: the bytes must outlive the reader and the pointers it returns.
    std::span<const uint8_t> bytes_;
};

bool PowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Rounds up to a multiple of alignment, which must not be 0: 5000 with 512 gives 5120.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

// Gives the first match, as Parse does not refuse duplicate names. The pointer aims into sections
// and lasts only while that vector is unchanged.
const Section* Image::Find(std::string_view name) const {
    for (const Section& s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

// Sections without raw data are skipped, since their raw pointer means nothing; if none has any,
// the headers are the end.
uint64_t Image::EndOfSectionData() const {
    uint64_t end = sizeOfHeaders;
    for (const Section& s : sections)
        if (s.rawSize > 0) end = std::max(end, uint64_t{s.rawPointer} + s.rawSize);
    return end;
}

Image Parse(std::span<const uint8_t> bytes, Layout layout) {
    Reader r(bytes);
    if (std::memcmp(r.At(0, 2, "MZ signature"), "MZ", 2) != 0) throw PeError("the file has no MZ signature");
    Image image;
    const uint64_t pe = r.U32(0x3C, "PE header offset");
    if (std::memcmp(r.At(pe, 4, "PE signature"), "PE\0\0", 4) != 0) throw PeError("the file has no PE signature");
    image.coffOffset = static_cast<uint32_t>(pe + 4);
    const uint32_t sectionCount = r.U16(image.coffOffset + kSectionCount, "COFF header");
    const uint32_t optionalSize = r.U16(image.coffOffset + kOptionalSize, "COFF header");
    image.optionalOffset = image.coffOffset + kCoffHeaderSize;
    const uint16_t magic = r.U16(image.optionalOffset, "optional header");
    if (magic != 0x10B && magic != 0x20B) throw PeError("the optional header has an unknown magic");
    image.pe32Plus = magic == 0x20B;
    // The four stack and heap sizes before the directory count take 8 bytes each in PE32+ and 4 in
    // PE32, so the count sits 16 bytes later.
    const uint32_t countField = image.pe32Plus ? 108 : 92;
    const uint32_t directories = countField + 4;
    if (optionalSize < directories) throw PeError("the optional header is too short");
    r.At(image.optionalOffset, optionalSize, "optional header");
    const uint32_t directoryCount = r.U32(image.optionalOffset + countField, "directory count");
    // Each directory entry takes 8 bytes: a PE32+ header with 16 of them needs 112 + 128 = 240
    // bytes.
    if (directoryCount > 16 || directories + uint64_t{directoryCount} * 8 > optionalSize)
        throw PeError("the directory count does not fit the optional header");
    image.sectionAlignment = r.U32(image.optionalOffset + kSectionAlignment, "section alignment");
    image.fileAlignment = r.U32(image.optionalOffset + kFileAlignment, "file alignment");
    image.sizeOfImage = r.U32(image.optionalOffset + kSizeOfImage, "image size");
    image.sizeOfHeaders = r.U32(image.optionalOffset + kSizeOfHeaders, "header size");
    if (!PowerOfTwo(image.fileAlignment) || image.fileAlignment < 512 || image.fileAlignment > 65536)
        throw PeError("the file alignment is not a power of two from 512 to 64 KiB");
    if (!PowerOfTwo(image.sectionAlignment) || image.sectionAlignment < image.fileAlignment)
        throw PeError("the section alignment is not a power of two at least the file alignment");
    if (directoryCount > kCertificateDirectory) {
        // Unlike the other directories, this one holds a file offset, not a virtual address.
        const uint64_t at = image.optionalOffset + directories + 8 * kCertificateDirectory;
        image.certificateOffset = r.U32(at, "certificate directory");
        image.certificateSize = r.U32(at + 4, "certificate directory");
    }

    if (sectionCount == 0 || sectionCount > kMaxSections) throw PeError("the section count is out of bounds");
    image.sectionTableOffset = image.optionalOffset + optionalSize;
    const uint64_t tableEnd = image.sectionTableOffset + uint64_t{sectionCount} * kSectionHeaderSize;
    if (tableEnd > image.sizeOfHeaders) throw PeError("the section table runs past the headers");
    r.At(0, image.sizeOfHeaders, "header area");
    // Together with the check of each section against sizeOfImage, this keeps the virtual ranges
    // that SectionBytes cuts inside the mapped bytes.
    if (layout == Layout::Mapped && image.sizeOfImage > bytes.size())
        throw PeError("the image size runs past the mapped bytes");
    // Starting at the header size keeps the first section off the headers; 64 bits keep the sums
    // below from wrapping.
    uint64_t previousEnd = image.sizeOfHeaders;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint8_t* h = r.At(image.sectionTableOffset + uint64_t{i} * kSectionHeaderSize, kSectionHeaderSize,
                                "section header");
        Section s;
        s.name.assign(reinterpret_cast<const char*>(h), 8);
        // A name of 8 characters has no terminator in the file; the string's own one stops strlen,
        // and shorter names lose their zero padding.
        s.name.resize(std::strlen(s.name.c_str()));
        s.virtualSize = base::LoadLE32(h + 8);
        s.virtualAddress = base::LoadLE32(h + 12);
        s.rawSize = base::LoadLE32(h + 16);
        s.rawPointer = base::LoadLE32(h + 20);
        s.characteristics = base::LoadLE32(h + 36);
        // The loader wants sections in address order, each after the one before.
        if (s.virtualAddress < previousEnd) throw PeError("section " + std::to_string(i + 1) + " overlaps another");
        // The larger size counts: address 0x1000, virtual size 0x1234 and raw size 0x1400 end at
        // 0x2400, so a next section at 0x2000 is refused.
        previousEnd = uint64_t{s.virtualAddress} + std::max(s.virtualSize, s.rawSize);
        if (previousEnd > image.sizeOfImage) throw PeError("section " + std::to_string(i + 1) + " runs past the image");
        // Raw pointers are positions in the file only, so a mapped image is not checked against
        // them.
        if (layout == Layout::File && s.rawSize > 0)
            r.At(s.rawPointer, s.rawSize, ("raw data of section " + std::to_string(i + 1)).c_str());
        image.sections.push_back(std::move(s));
    }
    if (image.Signed() && layout == Layout::File)
        r.At(image.certificateOffset, image.certificateSize, "certificate table");
    return image;
}

std::span<const uint8_t> SectionBytes(std::span<const uint8_t> bytes, const Section& section, Layout layout) {
    if (layout == Layout::Mapped) return bytes.subspan(section.virtualAddress, section.virtualSize);
    // Raw data is padded to the file alignment; the virtual size cuts the padding off, so 5000
    // bytes stored as 5120 come back as 5000.
    return bytes.subspan(section.rawPointer, std::min(section.virtualSize, section.rawSize));
}

uint32_t Checksum(std::span<const uint8_t> file, uint32_t checksumOffset) {
    uint64_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) {
        // The checksum field itself is left out, so the result does not depend on the value stored
        // there before.
        if (i >= checksumOffset && i < uint64_t{checksumOffset} + 4) continue;
        uint32_t word = file[i];
        // An odd last byte counts as a word with a zero high byte.
        if (i + 1 < file.size()) word |= uint32_t{file[i + 1]} << 8;
        sum += word;
        // Folds the carry back into the low 16 bits: 0xFFFF + 2 = 0x10001 becomes 2.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + file.size());
}

void UpdateChecksum(std::vector<uint8_t>& file) {
    const Image image = Parse(file, Layout::File);
    base::StoreLE32(file.data() + image.ChecksumOffset(), Checksum(file, image.ChecksumOffset()));
}

// The checks come before the first write, so a refused program stays as it was. data must not
// point into file, whose buffer may move before data is copied.
void AddSection(std::vector<uint8_t>& file, std::string_view name, std::span<const uint8_t> data) {
    const Image image = Parse(file, Layout::File);
    if (name.empty() || name.size() > 8) throw PeError("a section name has 1 to 8 characters");
    if (image.Signed()) throw PeError("the program is signed: add to the unsigned program, then sign");
    if (image.EndOfSectionData() != file.size()) throw PeError("the program holds bytes after its last section");
    // The new header goes where the table ends: that room must be free and inside the
    // header area, before the first section's data and address.
    const uint64_t headerAt = image.sectionTableOffset + image.sections.size() * uint64_t{kSectionHeaderSize};
    uint64_t roomEnd = image.sizeOfHeaders;
    for (const Section& s : image.sections) {
        roomEnd = std::min<uint64_t>(roomEnd, s.virtualAddress);
        // Parse does not compare raw pointers with the header size, so a section's data may begin
        // before sizeOfHeaders and shorten the room.
        if (s.rawSize > 0) roomEnd = std::min<uint64_t>(roomEnd, s.rawPointer);
    }
    // The bound is tested first, which keeps the scan inside the file. A nonzero byte means
    // something else already uses the room.
    if (headerAt + kSectionHeaderSize > roomEnd ||
        std::any_of(file.begin() + headerAt, file.begin() + headerAt + kSectionHeaderSize, [](uint8_t b) { return b; }))
        throw PeError("the program has no room for another section header");
    if (image.sections.size() >= kMaxSections) throw PeError("the program has the most sections a program may have");

    const Section& last = image.sections.back();
    // With section alignment 0x1000, a last section at 0x5000 with sizes 0x1234 and 0x1400 ends at
    // 0x6400, so the new one goes to 0x7000.
    const uint64_t address =
        AlignUp(uint64_t{last.virtualAddress} + std::max(last.virtualSize, last.rawSize), image.sectionAlignment);
    const uint64_t rawPointer = AlignUp(file.size(), std::max(kPageSize, image.fileAlignment));
    const uint64_t rawSize = AlignUp(data.size(), image.fileAlignment);
    // Counting at least one byte gives even an empty section an address range of its own.
    const uint64_t imageSize = AlignUp(address + std::max<uint64_t>(data.size(), 1), image.sectionAlignment);
    // The sums are 64-bit and bounded here, before the casts below narrow them to the header's
    // 32-bit fields.
    if (imageSize >= kMaxImageSize || rawPointer + rawSize >= kMaxImageSize)
        throw PeError("the program would grow to 2 GiB or more");

    // Zeroed first, so a short name is padded and the relocation and line number fields stay
    // empty.
    uint8_t header[kSectionHeaderSize] = {};
    std::copy(name.begin(), name.end(), header);
    base::StoreLE32(header + 8, static_cast<uint32_t>(data.size()));
    base::StoreLE32(header + 12, static_cast<uint32_t>(address));
    base::StoreLE32(header + 16, static_cast<uint32_t>(rawSize));
    base::StoreLE32(header + 20, static_cast<uint32_t>(rawPointer));
    base::StoreLE32(header + 36, kReadOnlyData);
    std::copy(header, header + kSectionHeaderSize, file.begin() + headerAt);

    // These pointers aim into the file's buffer, which resize may move, so the header edits must
    // come before the file grows.
    uint8_t* coff = file.data() + image.coffOffset;
    base::StoreLE16(coff + kSectionCount, static_cast<uint16_t>(image.sections.size() + 1));
    uint8_t* optional = file.data() + image.optionalOffset;
    base::StoreLE32(optional + kSizeOfImage, static_cast<uint32_t>(imageSize));
    base::StoreLE32(optional + kInitializedDataSize,
                    static_cast<uint32_t>(base::LoadLE32(optional + kInitializedDataSize) + rawSize));

    // Fills the gap up to the aligned start with zeros; the second resize pads the data to its raw
    // size.
    file.resize(rawPointer, 0);
    file.insert(file.end(), data.begin(), data.end());
    file.resize(rawPointer + rawSize, 0);
    // Must come last, as the sum covers the new header, the data and the file's length.
    UpdateChecksum(file);
}

}  // namespace package::pe
