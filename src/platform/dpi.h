#pragma once
// Display scaling. Windows are designed at 96 DPI; the layer scales a child's design
// bounds and the dialog font to the DPI of the window it sits on, and again when the
// window moves to a monitor of another scale (WM_DPICHANGED).
#include <windows.h>

#include "platform/window.h"

namespace platform {

inline constexpr int kDesignDpi = 96;

// The DPI the system draws this window at: GetDpiForWindow where the system has it
// (Windows 10 1607 and later), else the screen's LOGPIXELSY. nullptr: the system's DPI.
int WindowDpi(HWND hwnd);
// The DPI of the primary screen as this process sees it (GetDpiForSystem, or LOGPIXELSY).
int SystemDpi();

// A design length at dpi, rounded to the nearest pixel.
inline int ScaleToDpi(int value, int dpi) { return MulDiv(value, dpi, kDesignDpi); }
// A length in pixels at dpi as design units, rounded up, so that scaling it back never
// gives less than the pixels measured.
inline int DesignUnitsCeil(int pixels, int dpi) {
    return static_cast<int>((static_cast<long long>(pixels) * kDesignDpi + dpi - 1) / dpi);
}
// The edges are scaled, not the sizes, so neighbours that touch at 96 DPI still touch
// and never overlap.
Rect ScaleToDpi(const Rect& design, int dpi);
// The inverse, to the nearest design unit.
Rect ScaleFromDpi(const Rect& pixels, int dpi);

// Declares this process per-monitor DPI aware (v2, else v1, else system aware), as the
// program's manifest does; for test programs, which have no such manifest. Must run
// before the first window is created.
void DeclarePerMonitorDpiAwareness();

}  // namespace platform
