#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "ui/bmp_image.h"

namespace {

void Put16(std::string& s, size_t at, uint16_t v) { std::memcpy(&s[at], &v, 2); }
void Put32(std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }

// A 24-bit BI_RGB image of width x height with a 40-byte header.
std::string Bmp24(int32_t width, int32_t height) {
    uint32_t stride = (width * 3 + 3) / 4 * 4;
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
    std::string s = Bmp24(1, 1).substr(0, 54);
    s += std::string(colors * 4, '\x10');
    s += std::string(stride * height, '\x01');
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
    auto with = [&](size_t at, uint32_t value, int bytes = 4) {
        std::string s = good;
        if (bytes == 4) Put32(s, at, value); else Put16(s, at, static_cast<uint16_t>(value));
        return s;
    };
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
        {"RLE compression", with(30, 1)},
        {"JPEG compression", with(30, 4)},
        {"pixel offset past the end", with(10, 0xFFFFFFF0)},
        {"pixel offset inside the header", with(10, 20)},
        {"too many colours", Bmp8(4, 4, 300)},
        {"colour table past the end", Bmp8(4, 4, 256).substr(0, 54 + 100)},
    };
    for (const auto& c : cases) EXPECT_THROW(Decode(c.bytes), std::runtime_error) << c.what;
    try {
        Decode("BMnonsense");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Bitmap image is not valid");
    }
}
