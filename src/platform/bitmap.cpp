/*
 * Makes owned bitmaps, either by duplicating a handle or by building a DIB section from raw bytes
 * and copying the pixel rows into its memory.
 */
#include "platform/bitmap.h"

#include <algorithm>
#include <stdexcept>

namespace platform {

Bitmap CopyBitmap(HBITMAP bitmap) {
    // An empty handle gives an empty Bitmap rather than an error, so a picture that is not set can
    // be copied too.
    if (!bitmap) return Bitmap();
    return Bitmap(static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, 0, 0, 0)));
}

Bitmap BitmapFromDib(std::span<const uint8_t> info, std::span<const uint8_t> pixels) {
    if (info.size() < sizeof(BITMAPINFOHEADER)) throw std::runtime_error("Bitmap image is not valid");
    void* bits = nullptr;
    WindowDC screen(nullptr);
    Bitmap bitmap(CreateDIBSection(screen.Get(), reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS,
                                   &bits, nullptr, 0));
    if (!bitmap || !bits) throw std::runtime_error("Bitmap image is not valid");
    // The section's own buffer size, not the header's claim, bounds the copy.
    DIBSECTION section{};
    if (!GetObjectW(bitmap.Get(), sizeof section, &section)) throw std::runtime_error("Bitmap image is not valid");
    // Rows are padded to the section's stride: 3 by 2 pixels at 24 bits make 12 bytes a row, so 24
    // in all. Fewer bytes than that are accepted.
    size_t room = static_cast<size_t>(section.dsBm.bmWidthBytes) * static_cast<size_t>(section.dsBm.bmHeight);
    if (pixels.size() > room) throw std::runtime_error("Bitmap image is not valid");
    std::copy(pixels.begin(), pixels.end(), static_cast<uint8_t*>(bits));
    return bitmap;
}

}  // namespace platform
