/*
 * Lays out a PE32+ file in one byte vector: zeroed headers first, then a table entry and padded
 * data for each section in turn. File offsets follow from the vector's growing size, memory
 * addresses from a separate running counter.
 */
#include "support/tiny_pe.h"

#include <algorithm>

#include "base/little_endian.h"
#include "package/seal.h"

namespace tiny_pe {

std::vector<uint8_t> Build(const Options& options) {
    constexpr uint32_t kHeaders = 0x400, kFileAlign = 0x200, kSectionAlign = 0x1000, kPe = 0x80;
    constexpr uint32_t kOptional = kPe + 24, kOptionalSize = 240;
    // Rounds up to a multiple of a: 0x300 becomes 0x400 for 0x200, and 0 stays 0.
    auto align = [](uint32_t v, uint32_t a) { return (v + a - 1) / a * a; };
    std::vector<uint8_t> f(kHeaders, 0);
    f[0] = 'M';
    f[1] = 'Z';
    base::StoreLE32(&f[0x3C], kPe);
    std::copy_n("PE\0\0", 4, &f[kPe]);
    base::StoreLE16(&f[kPe + 4], 0x8664);
    base::StoreLE16(&f[kPe + 6], static_cast<uint16_t>(options.sections.size()));
    base::StoreLE16(&f[kPe + 20], kOptionalSize);
    base::StoreLE16(&f[kOptional], 0x20B);
    base::StoreLE32(&f[kOptional + 32], kSectionAlign);
    base::StoreLE32(&f[kOptional + 36], kFileAlign);
    base::StoreLE32(&f[kOptional + 60], kHeaders);
    base::StoreLE32(&f[kOptional + 108], 16);
    uint32_t address = kSectionAlign;
    for (size_t i = 0; i < options.sections.size(); ++i) {
        const SectionDesc& s = options.sections[i];
        std::vector<uint8_t> data(s.size, static_cast<uint8_t>(0xA0 + i));
        // The seal's own bytes replace the filler, so the size asked for in the description does
        // not count here.
        if (s.name == package::seal::kSealSection) {
            package::seal::Seal open;
            open.features = options.features;
            data = package::seal::WriteSeal(open);
        }
        // Points into f, so the whole entry must be written before the insert below, which may
        // move the buffer. The table starts at 0x188, which leaves room for 15 entries before
        // 0x400.
        uint8_t* h = &f[kOptional + kOptionalSize + 40 * i];
        // The field has 8 bytes and no terminator is needed: ".updseal" fills it exactly, and a
        // longer name would not fit.
        std::copy(s.name.begin(), s.name.end(), h);
        const uint32_t raw = align(static_cast<uint32_t>(data.size()), kFileAlign);
        base::StoreLE32(h + 8, static_cast<uint32_t>(data.size()));
        base::StoreLE32(h + 12, address);
        base::StoreLE32(h + 16, raw);
        // The data is appended next, so the present size is its offset: 0x400 for the default
        // .text, then 0x800 for .updseal.
        base::StoreLE32(h + 20, static_cast<uint32_t>(f.size()));
        base::StoreLE32(h + 36, 0x40000040);
        data.resize(raw, 0);
        f.insert(f.end(), data.begin(), data.end());
        address += align(raw, kSectionAlign);
    }
    // The image size is the address after the last section, known only now.
    base::StoreLE32(&f[kOptional + 56], address);
    return f;
}

}  // namespace tiny_pe
