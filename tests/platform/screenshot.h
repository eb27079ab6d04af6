#pragma once
// Pictures of windows as they stand on screen, for the tests' artifacts.
#include <windows.h>

#include <string>

// Copies the window's rectangle from the screen (BitBlt of the screen DC) into a 24-bit
// BMP file: what the user sees there, overlapping windows included. False on failure.
bool SaveWindowScreenshot(HWND hwnd, const std::string& path);
