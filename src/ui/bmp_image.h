#pragma once
// Reads a Windows bitmap file image from memory. Every header field and size is checked
// against the bytes at hand before anything is read through it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ui {

// A device-independent bitmap ready for CreateDIBSection: a BITMAPINFOHEADER followed
// by the colour masks or colour table, and the pixel rows.
struct DibImage {
    std::vector<uint8_t> info;
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;  // negative for top-down rows, as in the file
};

// Throws std::runtime_error("Bitmap image is not valid") for anything it cannot vouch for.
DibImage DecodeBmp(const uint8_t* bytes, size_t size);

}  // namespace ui
