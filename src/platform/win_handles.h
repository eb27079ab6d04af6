#pragma once
// Move-only owners for the Win32 handles the windows use: GDI objects, device contexts,
// DC selections, icons, kernel handles, registry keys and memory the system allocated. Each releases its handle in the destructor
// with the one call the documentation names for it.
#include <windows.h>
#include <objbase.h>

#include <utility>

#include "base/unique_handle.h"

namespace platform {

using base::UniqueHandle;

template <class T>
struct GdiObjectTraits {
    using Handle = T;
    static T Invalid() { return nullptr; }
    static void Close(T handle) { DeleteObject(handle); }
};
template <class T>
using GdiObject = UniqueHandle<GdiObjectTraits<T>>;
using Font = GdiObject<HFONT>;
using Bitmap = GdiObject<HBITMAP>;
using Brush = GdiObject<HBRUSH>;
using Pen = GdiObject<HPEN>;

struct IconTraits {
    using Handle = HICON;
    static HICON Invalid() { return nullptr; }
    static void Close(HICON icon) { DestroyIcon(icon); }
};
// Only for icons we made (CreateIconIndirect, CopyIcon); shared ones from LoadIcon are never destroyed.
using Icon = UniqueHandle<IconTraits>;

struct KernelHandleTraits {
    using Handle = HANDLE;
    static HANDLE Invalid() { return nullptr; }
    static void Close(HANDLE handle) { CloseHandle(handle); }
};
// Events, processes, threads: handles whose failure value is nullptr.
using KernelHandle = UniqueHandle<KernelHandleTraits>;

struct FileHandleTraits {
    using Handle = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) { CloseHandle(handle); }
};
// CreateFile's handles, whose failure value is INVALID_HANDLE_VALUE.
using FileHandle = UniqueHandle<FileHandleTraits>;

struct FindHandleTraits {
    using Handle = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) { FindClose(handle); }
};
// FindFirstFile's search handles.
using FindHandle = UniqueHandle<FindHandleTraits>;

template <class T>
struct LocalMemoryTraits {
    using Handle = T;
    static T Invalid() { return nullptr; }
    static void Close(T memory) { LocalFree(memory); }
};
// Memory the system allocated for us and we give back with LocalFree
// (FormatMessage with FORMAT_MESSAGE_ALLOCATE_BUFFER).
template <class T>
using LocalMemory = UniqueHandle<LocalMemoryTraits<T>>;

namespace shell {
void FreeTaskMemory(void* memory);  // platform/shell_api.h: ole32 is loaded only when needed
}
template <class T>
struct CoTaskMemoryTraits {
    using Handle = T;
    static T Invalid() { return nullptr; }
    static void Close(T memory) { shell::FreeTaskMemory(const_cast<void*>(static_cast<const void*>(memory))); }
};
// Memory the shell allocated for us (SHBrowseForFolder's item lists).
template <class T>
using CoTaskMemory = UniqueHandle<CoTaskMemoryTraits<T>>;

struct RegistryKeyTraits {
    using Handle = HKEY;
    static HKEY Invalid() { return nullptr; }
    static void Close(HKEY key) { RegCloseKey(key); }
};
using RegistryKeyHandle = UniqueHandle<RegistryKeyTraits>;

struct MemoryDcTraits {
    using Handle = HDC;
    static HDC Invalid() { return nullptr; }
    static void Close(HDC dc) { DeleteDC(dc); }
};
// A DC from CreateCompatibleDC.
using MemoryDC = UniqueHandle<MemoryDcTraits>;

// GetDC/ReleaseDC of one window (nullptr: the screen).
class WindowDC {
public:
    explicit WindowDC(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
    ~WindowDC() { if (dc_) ReleaseDC(hwnd_, dc_); }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    HDC Get() const { return dc_; }

private:
    HWND hwnd_;
    HDC dc_;
};

// BeginPaint/EndPaint around the painting of one WM_PAINT.
class PaintScope {
public:
    explicit PaintScope(HWND hwnd) : hwnd_(hwnd) { BeginPaint(hwnd, &paint_); }
    ~PaintScope() { EndPaint(hwnd_, &paint_); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    HDC Dc() const { return paint_.hdc; }
    const RECT& Area() const { return paint_.rcPaint; }

private:
    HWND hwnd_;
    PAINTSTRUCT paint_{};
};

// Selects an object into a DC and puts the previous one back at the end of the scope,
// so the object can be deleted afterwards.
class SelectScope {
public:
    SelectScope(HDC dc, HGDIOBJ object) : dc_(dc), previous_(object ? SelectObject(dc, object) : nullptr) {}
    ~SelectScope() { if (previous_) SelectObject(dc_, previous_); }
    SelectScope(const SelectScope&) = delete;
    SelectScope& operator=(const SelectScope&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

}  // namespace platform
