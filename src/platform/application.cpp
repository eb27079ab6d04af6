#include "platform/application.h"

#include <optional>

#include <commctrl.h>

#include <exception>

#include "base/paths.h"
#include "base/unicode.h"

namespace platform {

void EnsureCommonControls() {
    static bool done = false;
    if (done) return;
    INITCOMMONCONTROLSEX init{sizeof init, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&init);
    done = true;
}

std::string CurrentExceptionText() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "An unexpected error occurred.";
    }
}

Application& Application::Instance() {
    static Application application;
    return application;
}

Application::Application() {
    // The default title, shown as the caption of a message without one of its own until
    // the wizard sets the package's: the program's file name without its extension.
    std::string name = base::ExtractFileName(ExeName());
    if (size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    title_ = name;
}

Application::~Application() { Shutdown(); }

void Application::Initialize() { EnsureCommonControls(); }

void Application::Run() {
    terminated_ = false;
    if (mainForm_ && !mainForm_->Visible()) {
        mainForm_->Show();
        SetForegroundWindow(mainForm_->Handle());
    }
    MSG message;
    while (!terminated_) {
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            terminated_ = true;
            break;
        }
        if (got == -1) break;
        DispatchOne(message);
    }
}

void Application::ProcessMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Leave it for the loop that owns the program's end.
            terminated_ = true;
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        DispatchOne(message);
    }
}

void Application::DispatchOne(MSG& message) {
    HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    if (auto* form = dynamic_cast<Form*>(Window::FromHandle(root))) {
        if (form->HandleDialogKey(message)) return;
        if (IsDialogMessageW(root, &message)) return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

void Application::Terminate() {
    if (terminated_) return;
    terminated_ = true;
    PostQuitMessage(0);
}

void Application::Shutdown() {
    mainForm_ = nullptr;
    while (!forms_.empty()) forms_.pop_back();
}

std::string Application::ExeName() const {
    // The buffer grows until the whole path fits: a long-path folder may pass MAX_PATH.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return base::Utf8(std::wstring_view(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string Application::ProgramFolder() const { return base::ExtractFilePath(ExeName()); }

void Application::SetCursor(int cursor) {
    cursor_ = cursor;
    if (cursor != kCursorDefault) {
        ::SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return;
    }
    // Let the window under the pointer choose its cursor again, as a mouse move would.
    POINT at{};
    GetCursorPos(&at);
    HWND under = WindowFromPoint(at);
    if (under && GetWindowThreadProcessId(under, nullptr) == GetCurrentThreadId()) {
        LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
        SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(hit, WM_MOUSEMOVE));
    } else {
        ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    }
}

HFONT Application::DialogFont(int dpi) {
    if (dpi <= 0) dpi = kDesignDpi;
    ScaledFont& entry = fonts_[dpi];
    if (entry.font) return entry.font.Get();
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        // The system gives the font at its own DPI: back to the 96-DPI design first, then
        // up to the wanted DPI rounded towards the smaller font, so that a text never
        // grows faster than the box designed for it.
        LONG& height = metrics.lfMessageFont.lfHeight;
        const int systemDpi = SystemDpi();
        if (systemDpi != kDesignDpi) height = MulDiv(height, kDesignDpi, systemDpi);
        if (dpi != kDesignDpi) height = height * dpi / kDesignDpi;  // truncates towards zero
        entry.font.Reset(CreateFontIndirectW(&metrics.lfMessageFont));
    }
    if (!entry.font) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));

    // Dialog base units of this font, as the dialog manager works them out.
    WindowDC screen(nullptr);
    SelectScope select(screen.Get(), entry.font.Get());
    TEXTMETRICW tm{};
    SIZE size{};
    const wchar_t* sample = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    if (GetTextMetricsW(screen.Get(), &tm) && GetTextExtentPoint32W(screen.Get(), sample, 52, &size)) {
        entry.units.baseX = (size.cx / 26 + 1) / 2;
        entry.units.baseY = tm.tmHeight;
    }
    return entry.font.Get();
}

DialogUnits Application::Units(int dpi) {
    if (dpi <= 0) dpi = kDesignDpi;
    DialogFont(dpi);
    return fonts_[dpi].units;
}

HICON Application::ProgramIcon(int size) const {
    HICON icon = size > 0 ? static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                          size, size, LR_SHARED))
                          : LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    return icon ? icon : LoadIconW(nullptr, IDI_APPLICATION);
}

void Application::HandleException() { ReportError(CurrentExceptionText()); }

void Application::ReportError(const std::string& text) {
    if (errorReportHook_) {
        errorReportHook_(text);
        return;
    }
    // Task-modal: every window of the program waits for the answer.
    MessageBoxW(nullptr, base::Wide(text).c_str(), base::Wide(title_).c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

unsigned long Application::WaitForProcess(const KernelHandle& process) {
    const HANDLE handle = process.Get();
    std::optional<int> quit;  // kept for the message loop, which ends on it after the wait
    for (;;) {
        const DWORD woken = MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT);
        if (woken != WAIT_OBJECT_0 + 1) break;  // the process ended, or the wait failed
        DispatchWaitingExceptInput(quit);
    }
    if (quit) PostQuitMessage(*quit);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.Get(), &code)) code = static_cast<DWORD>(-1);
    return code;
}

void DispatchWaitingExceptInput(std::optional<int>& quit) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = static_cast<int>(message.wParam);
            continue;
        }
        const bool input = (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) ||
                           (message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST);
        if (!input) App().DispatchOne(message);
    }
}

void DiscardQueuedInput() {
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    while (PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
}

}  // namespace platform
