#pragma once
// Drives a running updsetup.exe from another process, as a user would: finds its
// windows and controls, clicks, presses keys, reads texts, and takes screenshots.
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/windows_path.h"

namespace e2e {

using namespace std::chrono_literals;
using Timeout = std::chrono::milliseconds;

// How Process waits after the start: until the program's message loop first idles (its
// first window is up), or not at all, for a program that may run no loop (/quiet,
// /passive) and must be watched from its first moment.
enum class StartWait { InputIdle, None };

// A program started for a test; ended with it if it is still running.
class Process {
public:
    Process(const std::string& exe, const std::string& arguments, StartWait wait = StartWait::InputIdle);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    DWORD Id() const { return info_.dwProcessId; }
    // The exit code, or nothing when it is still running after timeout.
    bool WaitExit(Timeout timeout, DWORD* exitCode = nullptr);
    bool Running();

    // A visible top-level window of this process with the class (and caption, if given);
    // hidden ones too with includeHidden.
    HWND FindWindow(const std::string& className, const std::string& caption = "", bool includeHidden = false) const;
    HWND WaitWindow(const std::string& className, Timeout timeout = 10s, const std::string& caption = "") const;
    // Waits until no visible window of that class belongs to the process.
    bool WaitWindowGone(const std::string& className, Timeout timeout = 10s) const;
    std::vector<HWND> Windows(bool includeHidden = false) const;

private:
    PROCESS_INFORMATION info_{};
};

// Polls until the condition holds; false after the timeout.
bool WaitUntil(const std::function<bool()>& condition, Timeout timeout = 10s);

HWND Control(HWND window, int id);                 // a descendant with that control id
std::vector<HWND> Children(HWND window, const std::string& className);  // descendants in z-order
std::string ClassName(HWND window);
std::string Text(HWND window);
bool Visible(HWND window);
bool Enabled(HWND window);
void SetText(HWND window, const std::string& text);
void Click(HWND button);                           // posted, so a modal answer cannot block us
void PressKey(HWND window, UINT virtualKey);       // to the thread's focused control, once it has one
void CloseBox(HWND window);                        // the close box in the caption
HWND FocusOf(HWND window);                          // the focused window of its thread
std::vector<std::string> ListItems(HWND listBox);
int ProgressPosition(HWND progressBar);

// A Unix path (as the build gives it) in the form Wine's programs use: Z: is "/".
using ::WindowsPath;

// Saves the window's screen image as NAME.bmp in $UPD_ARTIFACTS (if set). The window is
// repainted first unless Repaint::No: a window whose thread is busy (the Copying page)
// would hold the repaint, and the screenshot, until it is done.
enum class Repaint { Yes, No };
void Screenshot(HWND window, const std::string& name, Repaint repaint = Repaint::Yes);

}  // namespace e2e
