#pragma once
// Bitmaps made from pixels in memory, and copies of bitmaps.
#include <windows.h>

#include <cstdint>
#include <span>

#include "platform/win_handles.h"

namespace platform {

// An own copy of a bitmap.
Bitmap CopyBitmap(HBITMAP bitmap);

// A DIB section from a BITMAPINFO (header and colour table) and its pixel rows; throws
// when the system refuses the header or the rows do not fit the section.
Bitmap BitmapFromDib(std::span<const uint8_t> info, std::span<const uint8_t> pixels);

}  // namespace platform
