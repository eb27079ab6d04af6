#pragma once
// Bitmap copies, BMP files out, and pictures of windows as they stand on screen.
#include <windows.h>

#include <cstddef>
#include <string>

#include "platform/win_handles.h"

namespace platform {

// An own copy of a bitmap.
Bitmap CopyBitmap(HBITMAP bitmap);

// Writes a bitmap as a 24-bit BMP file; false when it cannot.
bool SaveBitmapFile(HBITMAP bitmap, const std::string& path);

// Copies the window's rectangle from the screen (BitBlt of the screen DC) into a 24-bit
// BMP file: what the user sees there, overlapping windows included. False on failure.
bool SaveWindowScreenshot(HWND hwnd, const std::string& path);

}  // namespace platform
