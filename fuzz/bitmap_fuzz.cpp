// Feeds arbitrary bytes to the wizard picture's decoder. What it accepts goes straight to
// CreateDIBSection and a copy of the pixels into the section, so an accepted image must
// describe itself consistently: a BITMAPINFOHEADER with the colour table or masks that
// its fields announce, and exactly the pixel bytes that its size and depth need (RLE8
// and RLE4 images decoded into plain rows).
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/bmp_image.h"

namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    if (at + 4 > b.size()) std::abort();
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

uint32_t U16(const std::vector<uint8_t>& b, size_t at) {
    if (at + 2 > b.size()) std::abort();
    return b[at] | b[at + 1] << 8;
}

void Check(const ui::DibImage& image, size_t inputSize, bool rle) {
    const std::vector<uint8_t>& info = image.info;
    if (U32(info, 0) != 40) std::abort();
    auto width = static_cast<int32_t>(U32(info, 4));
    auto height = static_cast<int32_t>(U32(info, 8));
    uint32_t bitCount = U16(info, 14), compression = U32(info, 16), colors = U32(info, 32);
    if (width != image.width || height != image.height || width <= 0 || height == 0) std::abort();
    if (U16(info, 12) != 1) std::abort();

    size_t expectedInfo = 40 + (compression == 3 ? 12 : 0) + (bitCount <= 8 ? 4 * size_t{colors} : 0);
    if (info.size() != expectedInfo) std::abort();
    if (bitCount <= 8 && (colors == 0 || colors > (1u << bitCount))) std::abort();

    uint64_t stride = (uint64_t{static_cast<uint32_t>(width)} * bitCount + 31) / 32 * 4;
    uint64_t rows = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    if (image.pixels.size() != stride * rows) std::abort();
    if (U32(info, 20) != image.pixels.size()) std::abort();
    if (compression != 0 && compression != 3) std::abort();  // RLE comes out decoded
    // Never more than the file held; an RLE stream expands, but within its bound.
    if (image.pixels.size() > (rle ? size_t{4} << 20 : inputSize)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ui::DibImage image;
    try {
        image = ui::DecodeBmp(data, size);
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()) != "Bitmap image is not valid") std::abort();
        return 0;
    }
    // The file's own compression field (after a header of 40 bytes or more): 1 and 2 are RLE.
    const bool rle = size >= 34 && data[14] >= 40 && (data[30] == 1 || data[30] == 2) && !data[31] && !data[32] && !data[33];
    Check(image, size, rle);
    return 0;
}
