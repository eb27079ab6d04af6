#include "ui/bmp_image.h"

#include <cstring>
#include <stdexcept>

#include "base/little_endian.h"

namespace ui {

// File layout (little-endian):
//   BITMAPFILEHEADER  14 bytes: "BM", file size (u32, not trusted), 2 x u16 reserved, pixel offset (u32)
//   DIB header        BITMAPCOREHEADER (12: u32 size, u16 width, u16 height, u16 planes, u16 bits)
//                     or BITMAPINFOHEADER and its larger versions (40/52/56/108/124: u32 size,
//                     i32 width, i32 height, u16 planes, u16 bits, u32 compression,
//                     u32 image size, 2 x i32 resolution, u32 colours used, u32 important)
//   masks             3 x u32 after a 40-byte header with BI_BITFIELDS
//   colour table      for 1/4/8 bits: entries of 3 bytes (core) or 4 bytes (info)
//   pixels            rows padded to 4 bytes, at the pixel offset
namespace {

constexpr uint32_t kRgb = 0, kBitfields = 3;
constexpr int32_t kMaxSide = 16384;

[[noreturn]] void Invalid() { throw std::runtime_error("Bitmap image is not valid"); }

struct Reader {
    const uint8_t* bytes;
    size_t size;
    uint32_t U16(size_t at) const {
        if (at + 2 > size) Invalid();
        return base::LoadLE16(bytes + at);
    }
    uint32_t U32(size_t at) const {
        if (at + 4 > size) Invalid();
        return base::LoadLE32(bytes + at);
    }
    int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
};

}  // namespace

DibImage DecodeBmp(const uint8_t* bytes, size_t size) {
    constexpr size_t kFileHeader = 14;
    Reader r{bytes, size};
    if (size < kFileHeader + 12 || bytes[0] != 'B' || bytes[1] != 'M') Invalid();
    const uint32_t pixelOffset = r.U32(10);
    const uint32_t headerSize = r.U32(kFileHeader);
    const bool core = headerSize == 12;
    if (!core && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124)
        Invalid();
    if (kFileHeader + headerSize > size) Invalid();

    int32_t width, height;
    uint32_t planes, bitCount, compression = kRgb, colorsUsed = 0;
    if (core) {
        width = static_cast<int32_t>(r.U16(kFileHeader + 4));
        height = static_cast<int32_t>(r.U16(kFileHeader + 6));
        planes = r.U16(kFileHeader + 8);
        bitCount = r.U16(kFileHeader + 10);
    } else {
        width = r.I32(kFileHeader + 4);
        height = r.I32(kFileHeader + 8);
        planes = r.U16(kFileHeader + 12);
        bitCount = r.U16(kFileHeader + 14);
        compression = r.U32(kFileHeader + 16);
        colorsUsed = r.U32(kFileHeader + 32);
    }
    if (planes != 1) Invalid();
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        Invalid();
    if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide) Invalid();
    if (compression != kRgb && !(compression == kBitfields && (bitCount == 16 || bitCount == 32))) Invalid();

    // Colour masks: inside the larger headers already, or 12 bytes after a 40-byte one.
    size_t tableAt = kFileHeader + headerSize;
    std::vector<uint8_t> masks;
    if (compression == kBitfields) {
        size_t masksAt = kFileHeader + 40;
        if (headerSize == 40) tableAt += 12;
        for (int i = 0; i < 3; ++i) base::AppendLE32(masks, r.U32(masksAt + 4 * i));
    }

    uint32_t colors = 0;
    if (bitCount <= 8) {
        uint32_t most = 1u << bitCount;
        colors = colorsUsed == 0 ? most : colorsUsed;
        if (colors > most) Invalid();
    } else if (colorsUsed > 256) {
        Invalid();
    }
    const size_t entrySize = core ? 3 : 4;
    // Colour entries of a true-colour image are only an optimisation hint; skip them.
    const size_t tableBytes = bitCount <= 8 ? colors * entrySize : 0;
    if (tableAt + tableBytes > size || pixelOffset < tableAt + tableBytes) Invalid();

    const uint64_t stride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    const uint64_t pixelBytes = stride * rows;
    if (pixelOffset > size || pixelBytes > size - pixelOffset) Invalid();

    DibImage image;
    image.width = width;
    image.height = height;
    base::AppendLE32(image.info, 40);
    base::AppendLE32(image.info, static_cast<uint32_t>(width));
    base::AppendLE32(image.info, static_cast<uint32_t>(height));
    base::AppendLE16(image.info, 1);
    base::AppendLE16(image.info, bitCount);
    base::AppendLE32(image.info, compression);
    base::AppendLE32(image.info, static_cast<uint32_t>(pixelBytes));
    base::AppendLE32(image.info, 0);
    base::AppendLE32(image.info, 0);
    base::AppendLE32(image.info, bitCount <= 8 ? colors : 0);
    base::AppendLE32(image.info, 0);
    image.info.insert(image.info.end(), masks.begin(), masks.end());
    for (uint32_t i = 0; i < (bitCount <= 8 ? colors : 0); ++i) {
        const uint8_t* entry = bytes + tableAt + i * entrySize;
        image.info.insert(image.info.end(), {entry[0], entry[1], entry[2], 0});
    }
    image.pixels.assign(bytes + pixelOffset, bytes + pixelOffset + pixelBytes);
    return image;
}

}  // namespace ui
