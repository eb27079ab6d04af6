#pragma once
// The application object: the forms it owns, the main window and its message loop, the
// application-wide cursor, the dialog font and the error report for errors that escape
// an event handler. One per process, used from the user-interface thread only.
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dpi.h"
#include "platform/win_handles.h"
#include "platform/window.h"

namespace platform {

// Values of the application-wide cursor override.
inline constexpr int kCursorDefault = 0;     // every window shows its own cursor
inline constexpr int kCursorHourGlass = -11;  // the hourglass over all our windows

// Sizes in dialog units of the application's font: 4 horizontal units are the average
// character width, 8 vertical units the character height.
struct DialogUnits {
    int baseX = 6;
    int baseY = 13;
    int X(int units) const { return MulDiv(units, baseX, 4); }
    int Y(int units) const { return MulDiv(units, baseY, 8); }
};

class Application {
public:
    static Application& Instance();

    // Registers the common controls; harmless to call again. The layer also does it on
    // first use, so windows made before Initialize (the loading window) work.
    void Initialize();

    // Creates a form owned by the application; the first one becomes the main window.
    template <class T, class... Args>
    T& CreateForm(Args&&... args) {
        auto form = std::make_unique<T>(std::forward<Args>(args)...);
        T& created = *form;
        forms_.push_back(std::move(form));
        created.Create();
        if (!mainForm_) mainForm_ = &created;
        return created;
    }
    // Takes over a window made elsewhere (never the main window); destroyed at Shutdown.
    template <class T>
    T& Own(std::unique_ptr<T> window) {
        T& owned = *window;
        forms_.push_back(std::move(window));
        return owned;
    }
    Form* MainForm() const { return mainForm_; }
    void SetMainForm(Form* form) { mainForm_ = form; }

    // Shows the main form and runs the message loop until it closes or Terminate.
    void Run();
    // Runs the messages that are waiting, then returns.
    void ProcessMessages();
    // Waits for process to end while the windows keep painting and answering the system;
    // input to them is discarded meanwhile. The process's exit code.
    unsigned long WaitForProcess(const KernelHandle& process);
    // Ends the message loop (posts WM_QUIT).
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Destroys the owned windows, the newest first.
    void Shutdown();

    // One message through our keyboard handling and on to its window. Modal loops use it.
    void DispatchOne(MSG& message);

    // The program's full path, and its folder ending in "\".
    std::string ExeName() const;
    std::string ProgramFolder() const;

    // The application's title: caption of the error report and of custom message
    // dialogs; the program's file name without extension until set.
    const std::string& Title() const { return title_; }
    void SetTitle(std::string title) { title_ = std::move(title); }

    // The application-wide cursor override. Setting it changes the pointer at once when
    // it stands over one of our windows.
    int Cursor() const { return cursor_; }
    void SetCursor(int cursor);

    // The system's message font (NONCLIENTMETRICS lfMessageFont) at a DPI, used by every
    // window of that DPI; the 96-DPI one is the design's. Made once per DPI.
    HFONT DialogFont(int dpi = kDesignDpi);
    // The dialog units of DialogFont(dpi).
    DialogUnits Units(int dpi = kDesignDpi);
    // The program's icon (resource 1), or the system's application icon; size 0 is the
    // system's large icon size.
    HICON ProgramIcon(int size = 0) const;

    // The application-wide error report: a modal box with the error icon, the title as
    // caption, the text and OK. HandleException reports the exception being handled;
    // call it inside a catch block.
    void HandleException();
    void ReportError(const std::string& text);
    using ErrorReportHook = std::function<void(const std::string& text)>;

private:
    friend class ScopedErrorReportHook;
    Application();
    ~Application();

    std::vector<std::unique_ptr<Window>> forms_;
    Form* mainForm_ = nullptr;
    bool terminated_ = false;
    std::string title_;
    int cursor_ = kCursorDefault;
    struct ScaledFont {
        Font font;
        DialogUnits units;
    };
    std::map<int, ScaledFont> fonts_;
    ErrorReportHook errorReportHook_;
};

inline Application& App() { return Application::Instance(); }

// For tests: while one lives, the error report calls report instead of showing its box;
// the previous report comes back when it goes.
class ScopedErrorReportHook {
public:
    explicit ScopedErrorReportHook(Application::ErrorReportHook report)
        : previous_(std::exchange(App().errorReportHook_, std::move(report))) {}
    ~ScopedErrorReportHook() { App().errorReportHook_ = std::move(previous_); }
    ScopedErrorReportHook(const ScopedErrorReportHook&) = delete;
    ScopedErrorReportHook& operator=(const ScopedErrorReportHook&) = delete;

private:
    Application::ErrorReportHook previous_;
};

// While long work goes on: dispatches the messages waiting for this thread (paint, moves
// by the caption, messages sent from other threads) but drops keyboard and mouse input
// to its windows, which take none meanwhile. A WM_QUIT is kept in quit for the loop that
// owns the program's end.
void DispatchWaitingExceptInput(std::optional<int>& quit);

// Drops the keyboard and mouse input queued for this thread's windows: a window that took
// no input during long work must not act on it afterwards.
void DiscardQueuedInput();

// Makes sure the common control classes are registered (InitCommonControlsEx).
void EnsureCommonControls();

// The text of the exception being handled; call inside a catch block.
std::string CurrentExceptionText();

}  // namespace platform
