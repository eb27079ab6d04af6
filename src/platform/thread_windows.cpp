#include "platform/thread_windows.h"

namespace platform {

DisableThreadWindows::DisableThreadWindows(HWND except) : except_(except) {
    EnumThreadWindows(GetCurrentThreadId(), &Collect, reinterpret_cast<LPARAM>(this));
    for (HWND hwnd : disabled_) EnableWindow(hwnd, FALSE);
}

DisableThreadWindows::~DisableThreadWindows() {
    for (HWND hwnd : disabled_)
        if (IsWindow(hwnd)) EnableWindow(hwnd, TRUE);
}

// The system calls this: nothing may escape it.
BOOL CALLBACK DisableThreadWindows::Collect(HWND hwnd, LPARAM self) noexcept {
    auto* me = reinterpret_cast<DisableThreadWindows*>(self);
    if (hwnd == me->except_ || !IsWindowEnabled(hwnd)) return TRUE;
    try {
        me->disabled_.push_back(hwnd);
    } catch (...) {
        return FALSE;  // out of memory: the windows collected so far are disabled
    }
    return TRUE;
}

}  // namespace platform
