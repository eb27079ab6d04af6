/*
 * Builds small BMP files in memory as byte strings and checks what ui::DecodeBmp makes of them.
 * The builders write header fields at fixed file offsets. The RLE and 8-bit builders borrow the 54
 * header bytes of a 24-bit image and overwrite the fields that differ. Good images are compared by
 * size, palette and, for RLE, exact pixel rows; damaged ones must throw std::runtime_error. The
 * damaged ones are mostly a good image with one field or the tail changed, so that each refusal
 * has one cause.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/bmp_image.h"

namespace {

// memcpy is used because fields such as the one at offset 10 are not aligned for their size. Bytes
// go out in host order, which on Windows is the little-endian order BMP wants. The caller must
// make sure the field lies inside the string.
void Put16(std::string& s, size_t at, uint16_t v) { std::memcpy(&s[at], &v, 2); }
void Put32(std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }

// A 24-bit BI_RGB image of width x height with a 40-byte header.
std::string Bmp24(int32_t width, int32_t height) {
    // Rows are padded to a multiple of 4 bytes: 101 pixels take 303 bytes and become 304, the
    // figure the decode test expects.
    uint32_t stride = (width * 3 + 3) / 4 * 4;
    // A negative height marks top-down rows. Only its magnitude counts for the pixel bytes, while
    // the header keeps the sign.
    uint32_t rows = height < 0 ? -height : height;
    std::string s(54 + stride * rows, '\x7F');
    s[0] = 'B';
    s[1] = 'M';
    Put32(s, 2, static_cast<uint32_t>(s.size()));
    Put32(s, 6, 0);
    Put32(s, 10, 54);
    Put32(s, 14, 40);
    Put32(s, 18, static_cast<uint32_t>(width));
    Put32(s, 22, static_cast<uint32_t>(height));
    Put16(s, 26, 1);
    Put16(s, 28, 24);
    Put32(s, 30, 0);
    // An image size of 0 is allowed for uncompressed pixels, so these images also require the
    // decoder to do without this field.
    Put32(s, 34, 0);
    Put32(s, 38, 0);
    Put32(s, 42, 0);
    Put32(s, 46, 0);
    Put32(s, 50, 0);
    return s;
}

// An 8-bit image with a colour table of `colors` entries.
std::string Bmp8(int32_t width, int32_t height, uint32_t colors) {
    uint32_t stride = (width + 3) / 4 * 4;
    // The file size at offset 2 stays that of the 1x1 image, 58 bytes. The palette image in the
    // test below must decode all the same.
    std::string s = Bmp24(1, 1).substr(0, 54);
    s += std::string(colors * 4, '\x10');
    s += std::string(stride * height, '\x01');
    // The pixels follow the colour table, whose entries take 4 bytes each: 16 colours put them at
    // 54 + 64 = 118.
    Put32(s, 10, static_cast<uint32_t>(54 + colors * 4));
    Put32(s, 18, static_cast<uint32_t>(width));
    Put32(s, 22, static_cast<uint32_t>(height));
    Put16(s, 28, 8);
    Put32(s, 46, colors);
    return s;
}

ui::DibImage Decode(const std::string& s) {
    return ui::DecodeBmp(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

}  // namespace

TEST(BmpImage, ValidImagesDecode) {
    ui::DibImage a = Decode(Bmp24(101, 247));
    EXPECT_EQ(a.width, 101);
    EXPECT_EQ(a.height, 247);
    EXPECT_EQ(a.pixels.size(), 304u * 247);
    // The info block is the bitmap header plus any colour table, without the 14-byte file header.
    EXPECT_EQ(a.info.size(), 40u);

    ui::DibImage topDown = Decode(Bmp24(3, -2));
    EXPECT_EQ(topDown.height, -2);
    EXPECT_EQ(topDown.pixels.size(), 12u * 2);

    ui::DibImage palette = Decode(Bmp8(5, 5, 16));
    EXPECT_EQ(palette.info.size(), 40u + 16 * 4);
    EXPECT_EQ(palette.pixels.size(), 8u * 5);
}

TEST(BmpImage, BadOrLyingImagesAreRefused) {
    std::string good = Bmp24(10, 10);
    // Each call patches a fresh copy of the good image. Planes and bit count need bytes = 2, since
    // a 4-byte write at offset 26 would also overwrite the bit count at 28.
    auto with = [&](size_t at, uint32_t value, int bytes = 4) {
        std::string s = good;
        if (bytes == 4) Put32(s, at, value); else Put16(s, at, static_cast<uint16_t>(value));
        return s;
    };
    // The good image has 54 + 32 * 10 = 374 bytes, so a height of 11 asks for 32 bytes more than
    // there are. Likewise 256 colours need 1024 bytes of table where only 100 are left, and 300
    // are more than 8 bits can index.
    const struct { const char* what; std::string bytes; } cases[] = {
        {"empty", ""},
        {"no BM", "XY" + good.substr(2)},
        {"only the file header", good.substr(0, 14)},
        {"truncated pixels", good.substr(0, good.size() - 1)},
        {"header size 41", with(14, 41)},
        {"header larger than the file", with(14, 124).substr(0, 100)},
        {"width 0", with(18, 0)},
        {"negative width", with(18, static_cast<uint32_t>(-5))},
        {"height 0", with(22, 0)},
        {"huge height", with(22, 100000)},
        {"lying height", with(22, 11)},
        {"planes 2", with(26, 2, 2)},
        {"bit count 7", with(28, 7, 2)},
        {"RLE8 compression of 24-bit pixels", with(30, 1)},
        {"RLE4 compression of 24-bit pixels", with(30, 2)},
        {"JPEG compression", with(30, 4)},
        {"pixel offset past the end", with(10, 0xFFFFFFF0)},
        {"pixel offset inside the header", with(10, 20)},
        {"too many colours", Bmp8(4, 4, 300)},
        {"colour table past the end", Bmp8(4, 4, 256).substr(0, 54 + 100)},
    };
    for (const auto& c : cases) EXPECT_THROW(Decode(c.bytes), std::runtime_error) << c.what;
    try {
        // Starts with the right two letters, but its 10 bytes are shorter than the 14-byte file
        // header.
        Decode("BMnonsense");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Bitmap image is not valid");
    }
}

namespace {

using Bytes = std::vector<uint8_t>;

// An RLE8 (bits 8) or RLE4 (bits 4) image with a colour table of 16 entries and the
// given stream; imageSize 0: the stream's length.
std::string RleBmp(int bits, int32_t width, int32_t height, const Bytes& stream, uint32_t imageSize = 0) {
    std::string s = Bmp24(1, 1).substr(0, 54) + std::string(16 * 4, '\x20');
    s.append(stream.begin(), stream.end());
    Put32(s, 10, 54 + 16 * 4);
    Put32(s, 18, static_cast<uint32_t>(width));
    Put32(s, 22, static_cast<uint32_t>(height));
    Put16(s, 28, static_cast<uint16_t>(bits));
    Put32(s, 30, bits == 8 ? 1 : 2);
    // The length of a compressed stream does not follow from width and height, so this field has
    // to be filled in. A nonzero imageSize lets a case claim more bytes than the stream has.
    Put32(s, 34, imageSize ? imageSize : static_cast<uint32_t>(stream.size()));
    Put32(s, 46, 16);
    return s;
}

}  // namespace

// Hand-made streams and the rows they give (bottom row first, each padded to 4 bytes),
// written out by hand; the result is a plain bitmap of the same depth.
TEST(BmpImage, RleBitmapsDecodeAsWindowsShowsThem) {
    // A stream is made of byte pairs, a count and a value. After a count of 0, 0 ends the line, 1
    // ends the bitmap, 2 moves by the next two bytes (right, up), and 3 or more copies that many
    // pixels, padded to an even number of bytes. So 0 2 2 1 2 8 skips to column 2 of the second
    // row and writes two 8s there; skipped pixels are expected to be 0.
    const struct {
        const char* what;
        int bits;
        int32_t width, height;
        Bytes stream;
        Bytes rows;
    } cases[] = {
        {"RLE8 runs and end of line", 8, 4, 2, {3, 5, 1, 6, 0, 0, 4, 7, 0, 1}, {5, 5, 5, 6, 7, 7, 7, 7}},
        {"RLE8 absolute run of odd length, padded", 8, 4, 2, {0, 3, 1, 2, 3, 0, 1, 9, 0, 1}, {1, 2, 3, 9, 0, 0, 0, 0}},
        {"RLE8 absolute run of even length", 8, 4, 1, {0, 4, 1, 2, 3, 4, 0, 1}, {1, 2, 3, 4}},
        {"RLE8 delta", 8, 4, 2, {0, 2, 2, 1, 2, 8, 0, 1}, {0, 0, 0, 0, 0, 0, 8, 8}},
        {"RLE8 run past the row's end is cut, not wrapped", 8, 4, 2, {6, 4, 0, 0, 1, 3, 0, 1},
         {4, 4, 4, 4, 3, 0, 0, 0}},
        {"RLE8 delta past the row's end, then a run", 8, 4, 2, {0, 2, 9, 0, 2, 7, 0, 0, 1, 1, 0, 1},
         {0, 0, 0, 0, 1, 0, 0, 0}},
        {"RLE8 without end of bitmap", 8, 4, 1, {2, 1}, {1, 1, 0, 0}},
        {"RLE8 lines past the last row end it", 8, 4, 1, {0, 0, 3, 3, 0, 0, 2, 2}, {0, 0, 0, 0}},
        {"RLE8 delta past the last row ends it", 8, 4, 1, {1, 1, 0, 2, 0, 5, 3, 3}, {1, 0, 0, 0}},
        {"RLE4 run alternates the nibbles", 4, 5, 1, {5, 0x12, 0, 1}, {0x12, 0x12, 0x10, 0}},
        {"RLE4 absolute run of three, two bytes", 4, 5, 1, {0, 3, 0xAB, 0xC0, 2, 0x77, 0, 1}, {0xAB, 0xC7, 0x70, 0}},
        {"RLE4 absolute run of five, padded", 4, 5, 1, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1}, {0x12, 0x34, 0x50, 0}},
        {"RLE4 run starting on an odd pixel", 4, 4, 1, {1, 0x90, 3, 0x12, 0, 1}, {0x91, 0x21, 0, 0}},
        {"RLE4 delta and end of line", 4, 8, 2, {0, 2, 3, 0, 2, 0xEE, 0, 0, 1, 0xF0, 0, 1},
         {0x00, 0x0E, 0xE0, 0, 0xF0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui::DibImage image = Decode(RleBmp(c.bits, c.width, c.height, c.stream));
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.info.size(), 40u + 16 * 4);
        // The info block starts at file offset 14, so byte 16 is the compression field at file
        // offset 30 and byte 14 the bit count at 28.
        EXPECT_EQ(image.info[16], 0) << "the decoded rows are plain, not compressed";
        EXPECT_EQ(image.info[14], c.bits);
        EXPECT_EQ(image.pixels, c.rows);
    }
}

TEST(BmpImage, BrokenOrUnboundedRleBitmapsAreRefused) {
    // A valid stream, one run and the end of the bitmap, so where it is used the refusal has to
    // come from the header.
    const Bytes fine{2, 1, 0, 1};
    // RleBmp pairs the compression with the bit count by itself, so the mismatched pairs are made
    // by patching the field afterwards.
    std::string rle8on4 = RleBmp(4, 4, 1, fine);
    Put32(rle8on4, 30, 1);
    std::string rle4on8 = RleBmp(8, 4, 1, fine);
    Put32(rle4on8, 30, 2);
    // The claimed image size of 5 is one more than the 4 bytes of the fine stream. The last case
    // asks for 16384 * 16384 bytes, 256 MiB of rows, with a stream of only two bytes.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"top-down rows", RleBmp(8, 4, -1, fine)},
        {"RLE8 with 4-bit pixels", rle8on4},
        {"RLE4 with 8-bit pixels", rle4on8},
        {"a stream of one byte", RleBmp(8, 4, 1, {5})},
        {"an absolute run cut off", RleBmp(8, 4, 1, {0, 3, 1, 2})},
        {"an absolute run without its padding", RleBmp(8, 4, 1, {0, 3, 1, 2, 3})},
        {"an RLE4 absolute run cut off", RleBmp(4, 8, 1, {0, 5, 0x12, 0x34})},
        {"a delta cut off", RleBmp(8, 4, 2, {0, 2, 1})},
        {"an escape cut off", RleBmp(8, 4, 1, {1, 1, 0})},
        {"no image size", RleBmp(8, 4, 1, fine).replace(34, 4, std::string(4, '\0'))},
        {"an image size past the end of the file", RleBmp(8, 4, 1, fine, 5)},
        {"rows beyond the bound of an RLE picture", RleBmp(8, 16384, 16384, {0, 1})},
    };
    for (const auto& c : cases) EXPECT_THROW(Decode(c.bytes), std::runtime_error) << c.what;
    // Shows that the bound refuses only what is really large: 2048 * 2048 one-byte pixels with an
    // empty picture must still decode.
    EXPECT_NO_THROW(Decode(RleBmp(8, 2048, 2048, {0, 1}))) << "4 MiB of rows are still taken";
}
