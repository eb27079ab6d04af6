#pragma once
// Pictures of windows as they stand on screen, for the tests' artifacts: the one writer
// of the unit tests, the end-to-end driver and the demo's walk through the wizard.
#include <windows.h>

#include <string>

// Copies the window's rectangle from the screen (BitBlt of the screen DC) into a 24-bit
// BMP file: what the user sees there, overlapping windows included. False on failure.
bool SaveWindowScreenshot(HWND hwnd, const std::string& path);

// NAME.bmp in $UPD_ARTIFACTS (a Unix path is taken on Wine's drive Z:); empty when that
// is not set, and nothing is to be saved.
std::string ArtifactFile(const std::string& name);
