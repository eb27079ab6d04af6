#include "ui/bmp_image.h"

#include <algorithm>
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
//   pixels            rows padded to 4 bytes, at the pixel offset; or, for BI_RLE8 (8 bits)
//                     and BI_RLE4 (4 bits), an RLE stream of image-size bytes there, which
//                     is decoded into such rows (below)
namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3;
constexpr int32_t kMaxSide = 16384;
// An RLE stream may expand some hundredfold; its rows may take no more than the largest
// wizard picture's file could hold uncompressed.
constexpr uint64_t kMaxRlePixelBytes = uint64_t{4} << 20;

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

// An RLE stream, bottom-up rows, read two bytes at a time:
//   n c          n > 0: a run of n pixels; RLE8: colour c; RLE4: the nibbles of c in turn,
//                high first
//   0 0          end of line: to the start of the next row up
//   0 1          end of bitmap
//   0 2 dx dy    delta: dx pixels right and dy rows up
//   0 n          n >= 3, absolute: n pixels follow (RLE8 a byte each; RLE4 two a byte,
//                high nibble first), padded to an even number of bytes
// A run past the end of its row is cut there, not wrapped into the next row (Wine's
// decoder does the same), and a move past the last row ends the picture; pixels the
// stream never reaches keep colour 0. A stream that ends without "end of bitmap" ends
// the picture there; one that ends inside a code is not valid.
std::vector<uint8_t> DecodeRle(const uint8_t* stream, size_t size, bool four, uint64_t width, uint64_t rows,
                               uint64_t stride) {
    std::vector<uint8_t> pixels(stride * rows, 0);
    uint64_t x = 0, y = 0;
    auto put = [&](uint8_t index) {
        if (x < width && y < rows) {
            uint8_t& at = pixels[y * stride + (four ? x / 2 : x)];
            if (!four) at = index;
            else if (x % 2 == 0) at = static_cast<uint8_t>((at & 0x0F) | index << 4);
            else at = static_cast<uint8_t>((at & 0xF0) | index);
        }
        ++x;
    };
    size_t at = 0;
    auto next = [&]() -> uint8_t {
        if (at >= size) Invalid();
        return stream[at++];
    };
    while (at < size && y < rows) {
        const uint8_t count = next(), code = next();
        if (count > 0) {
            // Pixels past the row's end are dropped; skipping them costs nothing.
            const uint64_t shown = x < width ? std::min<uint64_t>(count, width - x) : 0;
            for (uint64_t i = 0; i < shown; ++i) put(four ? (i % 2 == 0 ? code >> 4 : code & 0x0F) : code);
            x += count - shown;
        } else if (code == 0) {
            x = 0;
            ++y;
        } else if (code == 1) {
            break;
        } else if (code == 2) {
            x += next();
            y += next();
        } else {
            const size_t bytes = four ? (code + 1) / 2 : code;
            if (bytes > size - at) Invalid();
            for (uint64_t i = 0; i < code; ++i) {
                const uint8_t b = stream[at + (four ? i / 2 : i)];
                put(four ? (i % 2 == 0 ? b >> 4 : b & 0x0F) : b);
            }
            at += bytes + bytes % 2;  // to the next 16-bit boundary
            if (at > size) Invalid();
        }
    }
    return pixels;
}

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
    const bool rle = (compression == kRle8 && bitCount == 8) || (compression == kRle4 && bitCount == 4);
    if (compression != kRgb && !rle && !(compression == kBitfields && (bitCount == 16 || bitCount == 32))) Invalid();
    if (rle && height < 0) Invalid();  // RLE rows are bottom-up only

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
    if (pixelOffset > size) Invalid();
    if (!rle && pixelBytes > size - pixelOffset) Invalid();
    // An RLE stream is the image size's bytes, which the file must hold.
    const uint32_t streamBytes = core ? 0 : r.U32(kFileHeader + 20);
    if (rle && (streamBytes == 0 || streamBytes > size - pixelOffset || pixelBytes > kMaxRlePixelBytes)) Invalid();

    DibImage image;
    image.width = width;
    image.height = height;
    base::AppendLE32(image.info, 40);
    base::AppendLE32(image.info, static_cast<uint32_t>(width));
    base::AppendLE32(image.info, static_cast<uint32_t>(height));
    base::AppendLE16(image.info, 1);
    base::AppendLE16(image.info, bitCount);
    base::AppendLE32(image.info, rle ? kRgb : compression);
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
    if (rle) image.pixels = DecodeRle(bytes + pixelOffset, streamBytes, bitCount == 4, width, rows, stride);
    else image.pixels.assign(bytes + pixelOffset, bytes + pixelOffset + pixelBytes);
    return image;
}

}  // namespace ui
