#include "install/running_window.h"

#include <string>

#include "base/unicode.h"
#include "install/running_product.h"

namespace install {

namespace {

// The found-window slot: written by the exact lookup and by the enumeration callback,
// read at the end of each search. Only the user-interface thread searches.
HWND foundWindow = nullptr;

struct Search {
    std::string marker;
    bool failed = false;
};

BOOL CALLBACK MatchTitle(HWND window, LPARAM param) noexcept {
    auto* search = reinterpret_cast<Search*>(param);
    try {
        wchar_t title[80];
        int length = GetWindowTextW(window, title, 80);
        if (length < 0) length = 0;
        if (TitleShowsMarker(base::Utf8(std::wstring_view(title, static_cast<size_t>(length))), search->marker)) {
            foundWindow = window;
            return FALSE;
        }
        return TRUE;
    } catch (...) {
        search->failed = true;
        return FALSE;
    }
}

}  // namespace

HWND FindRunningWindow(int family) {
    foundWindow = nullptr;
    try {
        Search search{RunningMarker(family)};
        // An empty marker would match every window without a title.
        if (search.marker.empty()) return nullptr;
        foundWindow = FindWindowW(nullptr, base::Wide(search.marker).c_str());
        if (!foundWindow) {
            EnumWindows(&MatchTitle, reinterpret_cast<LPARAM>(&search));
            if (search.failed) foundWindow = nullptr;
        }
    } catch (...) {
        foundWindow = nullptr;
    }
    return foundWindow;
}

bool IsProductRunning(int32_t productType) {
    int family = ApplicationFamily(productType);
    return family != 0 && FindRunningWindow(family) != nullptr;
}

}  // namespace install
