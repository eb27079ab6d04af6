/*
 * Starts a program and works its windows from outside with Win32 calls and messages. A Process
 * owns the handles and finds the program's top-level windows by process id; the free functions
 * then look up controls inside such a window and read or operate them. Texts, list items and
 * progress are requested with a five-second limit per message, so a hung program cannot hang the
 * test. Clicks and keys are posted and return before they take effect, so callers follow them with
 * WaitUntil or one of the Wait methods.
 */
#include "e2e/driver.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "base/unicode.h"
#include "platform/screenshot.h"

namespace e2e {

// The null environment lets the program inherit this process's variables as they are at the start,
// so a test can set one just before. The path is quoted because it may contain spaces, and the
// command line is a writable buffer because CreateProcessW may change it.
Process::Process(const std::string& exe, const std::string& arguments, StartWait wait) {
    std::wstring commandLine = base::Wide("\"" + exe + "\"" + (arguments.empty() ? "" : " " + arguments));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(base::Wide(exe).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info_))
        throw std::runtime_error("cannot start " + exe + " (error " + std::to_string(GetLastError()) + ")");
    // The result is ignored: after five seconds without idling the test goes on, and the later
    // window waits decide whether the program came up.
    if (wait == StartWait::InputIdle) WaitForInputIdle(info_.hProcess, 5000);
}

Process::~Process() {
    if (Running()) {
        // TerminateProcess returns before the process is gone. The wait lets its files and locks
        // be released before the test goes on, for instance to start another copy.
        TerminateProcess(info_.hProcess, 99);
        WaitForSingleObject(info_.hProcess, 5000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

bool Process::WaitExit(Timeout timeout, DWORD* exitCode) {
    // On a timeout exitCode is left untouched, so the caller's starting value survives. An ended
    // process stays signalled, so asking again returns at once.
    if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return false;
    if (exitCode) GetExitCodeProcess(info_.hProcess, exitCode);
    return true;
}

bool Process::Running() { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }

std::vector<HWND> Process::Windows(bool includeHidden) const {
    struct Search {
        DWORD pid;
        bool includeHidden;
        std::vector<HWND> found;
    } search{info_.dwProcessId, includeHidden, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid == s->pid && (s->includeHidden || IsWindowVisible(hwnd))) s->found.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND Process::FindWindow(const std::string& className, const std::string& caption, bool includeHidden) const {
    for (HWND hwnd : Windows(includeHidden))
        if (ClassName(hwnd) == className && (caption.empty() || Text(hwnd) == caption)) return hwnd;
    return nullptr;
}

HWND Process::WaitWindow(const std::string& className, Timeout timeout, const std::string& caption) const {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindWindow(className, caption)) != nullptr; }, timeout);
    return found;
}

bool Process::WaitWindowGone(const std::string& className, Timeout timeout) const {
    return WaitUntil([&] { return FindWindow(className) == nullptr; }, timeout);
}

bool WaitUntil(const std::function<bool()>& condition, Timeout timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Checked before the clock, so the condition is tried at least once even with a zero
        // timeout, and once more after the last sleep.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(25ms);
    }
}

namespace {

// One search serves two lookups: an empty className means match by id, otherwise id is ignored.
struct ChildSearch {
    int id = 0;
    std::string className;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectChild(HWND hwnd, LPARAM p) {
    auto* s = reinterpret_cast<ChildSearch*>(p);
    if (s->className.empty() ? GetDlgCtrlID(hwnd) == s->id : ClassName(hwnd) == s->className)
        s->found.push_back(hwnd);
    return TRUE;
}

// Wide messages: the texts come as the program holds them, whatever this process's code page.
std::string SendForText(HWND window, UINT lengthMessage, UINT textMessage, WPARAM index) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, lengthMessage, index, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
    if (length == static_cast<DWORD_PTR>(LB_ERR)) return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    // WM_GETTEXT takes the buffer size with the terminator, LB_GETTEXT the item's index. For
    // "Close" the length is 5, the buffer holds 6 and copied is 5. The smaller of copied and
    // length is kept, as the text may change between the two messages.
    SendMessageTimeoutW(window, textMessage, textMessage == WM_GETTEXT ? length + 1 : index,
                        reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000, &copied);
    text.resize(copied == static_cast<DWORD_PTR>(LB_ERR) ? 0 : std::min<size_t>(copied, length));
    return base::Utf8(text);
}

}  // namespace

HWND Control(HWND window, int id) {
    ChildSearch search{id, {}, {}};
    EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&search));
    return search.found.empty() ? nullptr : search.found.front();
}

std::vector<HWND> Children(HWND window, const std::string& className) {
    ChildSearch search{0, className, {}};
    EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string ClassName(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return base::Utf8(std::wstring_view(name));
}

std::string Text(HWND window) { return SendForText(window, WM_GETTEXTLENGTH, WM_GETTEXT, 0); }

// Accepts the null that Control returns for an absent control, so a page not built yet counts as
// not shown.
bool Visible(HWND window) { return window && IsWindowVisible(window); }

bool Enabled(HWND window) { return window && IsWindowEnabled(window); }

void SetText(HWND window, const std::string& text) {
    DWORD_PTR ignored = 0;
    const std::wstring wide = base::Wide(text);
    SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()), SMTO_ABORTIFHUNG, 5000,
                        &ignored);
}

void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndFocus : nullptr;
}

void PressKey(HWND window, UINT virtualKey) {
    // A window may show a moment before it takes the focus.
    HWND target = nullptr;
    WaitUntil([&] { return (target = FocusOf(window)) != nullptr; }, 5s);
    if (!target) target = window;
    PostMessageW(target, WM_KEYDOWN, virtualKey, 1);
    // Bits 30 and 31 mark a key that was down and is now going up; the low 1 is the repeat count.
    PostMessageW(target, WM_KEYUP, virtualKey, 1 | (1u << 30) | (1u << 31));
}

void CloseBox(HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

std::vector<std::string> ListItems(HWND listBox) {
    DWORD_PTR count = 0;
    SendMessageTimeoutW(listBox, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count);
    std::vector<std::string> items;
    for (DWORD_PTR i = 0; i < count; ++i) items.push_back(SendForText(listBox, LB_GETTEXTLEN, LB_GETTEXT, i));
    return items;
}

int ProgressPosition(HWND progressBar) {
    DWORD_PTR position = 0;
    SendMessageTimeoutW(progressBar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &position);
    return static_cast<int>(position);
}

void Screenshot(HWND window, const std::string& name, Repaint repaint) {
    const std::string path = ArtifactFile(name);
    if (path.empty()) return;
    if (repaint == Repaint::Yes) {
        // RDW_UPDATENOW makes the window paint before the call returns; the pause then gives the
        // screen time to show the result.
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        std::this_thread::sleep_for(200ms);
    }
    SaveWindowScreenshot(window, path);
}

}  // namespace e2e
