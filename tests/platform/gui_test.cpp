/*
 * Resets the application between window tests and looks at windows from outside through the Win32
 * API. The search functions pass the address of a local result through the LPARAM of an
 * enumeration; the callback fills it in before the enumeration returns, so the address stays
 * valid.
 */
#include "platform/gui_test.h"

#include <cstdlib>

#include "platform/application.h"
#include "platform/screenshot.h"

void GuiTest::SetUp() {
    platform::App().SetCursor(platform::kCursorDefault);
}

void GuiTest::TearDown() {
    platform::App().Shutdown();
    platform::App().SetCursor(platform::kCursorDefault);
    // Leave no WM_QUIT or timer message behind for the next test of this process.
    MSG message;
    // A null window takes in messages posted to the thread itself as well as those of its windows.
    // It runs after Shutdown, so what that call posts is removed too.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

namespace {

struct Search {
    const char* className;
    const char* caption;
    HWND found;
};

BOOL CALLBACK Match(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    // EnumWindows also visits windows of other processes; returning TRUE moves on to the next one.
    if (process != GetCurrentProcessId() || ClassName(hwnd) != search->className) return TRUE;
    if (search->caption && WindowText(hwnd) != search->caption) return TRUE;
    search->found = hwnd;
    return FALSE;
}

BOOL CALLBACK Collect(HWND hwnd, LPARAM lParam) {
    reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
    return TRUE;
}

}  // namespace

HWND FindOwnWindow(const char* className, const char* caption) {
    Search search{className, caption, nullptr};
    // The result is not checked, because a match ends the enumeration with FALSE, just as an error
    // does.
    EnumWindows(Match, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string WindowText(HWND hwnd) {
    char buffer[4096];
    // Longer texts are cut to 4095 characters; an empty caption and a failed call both give "".
    int n = GetWindowTextA(hwnd, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string ClassName(HWND hwnd) {
    char buffer[256];
    int n = GetClassNameA(hwnd, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

std::vector<HWND> ChildWindows(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(parent, Collect, reinterpret_cast<LPARAM>(&children));
    return children;
}

void SaveArtifact(HWND hwnd, const std::string& name) {
    const std::string path = ArtifactFile(name);
    if (path.empty()) return;
    // Wine hands a window's drawing to the X server a little later, while messages are looked at.
    for (int i = 0; i < 4; ++i) {
        MSG message;
        // PM_NOREMOVE leaves posted messages in the queue for the test. The four rounds wait about
        // 160 ms in total.
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
        Sleep(40);
    }
    EXPECT_TRUE(SaveWindowScreenshot(hwnd, path)) << path;
}
