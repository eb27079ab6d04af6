#pragma once
// Modality for windows that run their own loop (our message dialog, the shell's folder
// browser): the thread's other windows take no input while one is up.
#include <windows.h>

#include <vector>

namespace platform {

// Disables the enabled top-level windows of this thread except one (hidden ones too, so
// that one shown meanwhile takes no input either), and enables exactly those again when
// it goes, whatever way the modal window ends. Windows that were disabled before stay
// disabled.
class DisableThreadWindows {
public:
    explicit DisableThreadWindows(HWND except);
    ~DisableThreadWindows();
    DisableThreadWindows(const DisableThreadWindows&) = delete;
    DisableThreadWindows& operator=(const DisableThreadWindows&) = delete;

private:
    static BOOL CALLBACK Collect(HWND hwnd, LPARAM self) noexcept;

    HWND except_;
    std::vector<HWND> disabled_;
};

}  // namespace platform
