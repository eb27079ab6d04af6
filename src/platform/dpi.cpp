/*
 * Finds the DPI to draw at from the best source the running system offers, and converts rectangles
 * between 96-DPI design units and pixels. WindowDpi falls back to SystemDpi, and that to
 * ScreenDpi, which ends at kDesignDpi, so a caller gets a positive number even when each query
 * fails. WindowDpi and SystemDpi look up their user32 function once and keep the pointer, null
 * included, in a local static.
 */
#include "platform/dpi.h"

#include "platform/win_handles.h"

namespace platform {
namespace {

// Functions of newer systems, looked up so that the program still starts on older ones.
template <class Function>
Function User32Function(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

int ScreenDpi() {
    WindowDC screen(nullptr);
    int dpi = screen.Get() ? GetDeviceCaps(screen.Get(), LOGPIXELSY) : 0;
    return dpi > 0 ? dpi : kDesignDpi;
}

}  // namespace

int WindowDpi(HWND hwnd) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (hwnd && getDpiForWindow) {
        // GetDpiForWindow answers 0 for an invalid window; the system's DPI then stands in.
        if (UINT dpi = getDpiForWindow(hwnd)) return static_cast<int>(dpi);
    }
    return SystemDpi();
}

int SystemDpi() {
    using GetDpiForSystemFunction = UINT(WINAPI*)();
    static const auto getDpiForSystem = User32Function<GetDpiForSystemFunction>("GetDpiForSystem");
    if (getDpiForSystem) {
        if (UINT dpi = getDpiForSystem()) return static_cast<int>(dpi);
    }
    return ScreenDpi();
}

Rect ScaleToDpi(const Rect& design, int dpi) {
    if (dpi == kDesignDpi) return design;
    // At 120 DPI, left 1 and width 1 give edges 1 and 3 (2.5 rounds up), so the width is 2, though
    // 1 scaled alone gives 1. A neighbour starting at 2 then starts at pixel 3, where this one
    // ends.
    int left = ScaleToDpi(design.left, dpi);
    int top = ScaleToDpi(design.top, dpi);
    return {left, top, ScaleToDpi(design.left + design.width, dpi) - left,
            ScaleToDpi(design.top + design.height, dpi) - top};
}

Rect ScaleFromDpi(const Rect& pixels, int dpi) {
    // A dpi of 0 would make MulDiv return -1 for each edge.
    if (dpi == kDesignDpi || dpi <= 0) return pixels;
    auto down = [dpi](int value) { return MulDiv(value, kDesignDpi, dpi); };
    int left = down(pixels.left);
    int top = down(pixels.top);
    return {left, top, down(pixels.left + pixels.width) - left, down(pixels.top + pixels.height) - top};
}

void DeclarePerMonitorDpiAwareness() {
    using SetContextFunction = BOOL(WINAPI*)(HANDLE);
    if (auto setContext = User32Function<SetContextFunction>("SetProcessDpiAwarenessContext")) {
        // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 (-4), else _PER_MONITOR_AWARE (-3).
        if (setContext(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4))) ||
            setContext(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3))))
            return;
    }
    using SetAwareFunction = BOOL(WINAPI*)();
    if (auto setAware = User32Function<SetAwareFunction>("SetProcessDPIAware")) setAware();
}

}  // namespace platform
