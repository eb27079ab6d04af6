#pragma once
// The search for a running product's window. Win32.
#include <windows.h>

#include <cstdint>

namespace install {

// A top-level window whose title begins with the family's running-window marker, or
// none (nullptr). An exact title is found first (FindWindowA), then the top-level
// windows are enumerated for a title that begins with the marker. Any error in the
// search gives none, and so does a family without a marker.
HWND FindRunningWindow(int family);

// True if the product type has an application family and a window shows its marker.
bool IsProductRunning(int32_t productType);

}  // namespace install
