#include "platform/window.h"

#include <set>
#include <stdexcept>

#include "base/system_error.h"
#include "base/unicode.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/dpi.h"

namespace platform {

namespace {

// Marks windows made through this layer; its value is the object. A foreign window, or a
// handle value reused after our window was destroyed, has no such property.
constexpr const wchar_t* kObjectProperty = L"UpdWindowObject";

void RegisterOwnClass(const char* className, HICON icon, HICON smallIcon, WNDPROC procedure) {
    static std::set<std::string> registered;
    if (registered.count(className)) return;
    const std::wstring name = base::Wide(className);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = icon;
    wc.hIconSm = smallIcon;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = name.c_str();
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        base::ThrowLastError(std::string("Cannot register the window class ") + className);
    registered.insert(className);
}

// bounds moved to the middle of the screen's work area.
Rect CenteredOnScreen(Rect bounds) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    bounds.left = work.left + (work.right - work.left - bounds.width) / 2;
    bounds.top = work.top + (work.bottom - work.top - bounds.height) / 2;
    return bounds;
}

// Top-level windows are placed in screen coordinates, children in their parent's client area.
HWND CoordinateParent(HWND hwnd) {
    return (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
}

}  // namespace

Window::~Window() {
    if (!hwnd_) return;
    HWND hwnd = hwnd_;
    // A handle whose window is gone may have been given to another window since.
    bool ours = FromHandle(hwnd) == this;
    // The derived parts are gone: messages of the destruction go to the default handling.
    Detach();
    if (ours) DestroyWindow(hwnd);
}

Window* Window::FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    return static_cast<Window*>(GetPropW(hwnd, kObjectProperty));
}

void Window::Attach(HWND hwnd) {
    hwnd_ = hwnd;
    SetPropW(hwnd, kObjectProperty, this);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void Window::Detach() {
    if (!hwnd_) return;
    if (FromHandle(hwnd_) == this) {
        RemovePropW(hwnd_, kObjectProperty);
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    }
    hwnd_ = nullptr;
}

void Window::CreateOwnWindow(const char* className, DWORD style, DWORD exStyle, HWND parent, const Rect& bounds,
                             std::string_view text, int id, HICON classIcon, HICON classSmallIcon) {
    if (hwnd_) throw std::logic_error("The window exists already");
    EnsureCommonControls();
    RegisterOwnClass(className, classIcon, classSmallIcon, &Window::WindowProcedure);
    const std::wstring caption = base::Wide(text);
    const bool child = (style & WS_CHILD) != 0;
    HMENU menu = child ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)) : nullptr;
    const Rect b = child ? ScaleToDpi(bounds, WindowDpi(parent)) : bounds;
    HWND hwnd = CreateWindowExW(exStyle, base::Wide(className).c_str(), caption.c_str(), style, b.left, b.top, b.width,
                                b.height, parent, menu, GetModuleHandleW(nullptr), this);
    if (!hwnd) base::ThrowLastError(std::string("Cannot create a window of class ") + className);
    design_ = bounds;
    scaled_ = child;
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(App().DialogFont(WindowDpi(hwnd))), FALSE);
}

void Window::CreateSystemWindow(const char* className, DWORD style, DWORD exStyle, HWND parent, const Rect& bounds,
                                std::string_view text, int id) {
    if (hwnd_) throw std::logic_error("The window exists already");
    EnsureCommonControls();
    const std::wstring caption = base::Wide(text);
    const int dpi = WindowDpi(parent);
    const Rect b = ScaleToDpi(bounds, dpi);
    HWND hwnd = CreateWindowExW(exStyle, base::Wide(className).c_str(), caption.c_str(), style, b.left, b.top, b.width,
                                b.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) base::ThrowLastError(std::string("Cannot create a window of class ") + className);
    Attach(hwnd);
    design_ = bounds;
    scaled_ = true;
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(App().DialogFont(dpi)), FALSE);
}

void Window::ApplyDpi(int dpi) {
    if (!scaled_) return;
    const Rect b = ScaleToDpi(design_, dpi);
    SetWindowPos(hwnd_, nullptr, b.left, b.top, b.width, b.height, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(App().DialogFont(dpi)), TRUE);
}

LRESULT CALLBACK Window::WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* window = nullptr;
    if (message == WM_NCCREATE) {
        window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        if (window) window->Attach(hwnd);
    } else {
        window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!window) return DefWindowProcW(hwnd, message, wParam, lParam);

    LRESULT result = 0;
    try {
        result = window->HandleMessage(message, wParam, lParam);
    } catch (...) {
        App().HandleException();
    }
    if (message == WM_NCDESTROY) window->Detach();
    return result;
}

LRESULT Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (Window* control = FromHandle(reinterpret_cast<HWND>(lParam)); control && control != this) {
            control->OnCommand(HIWORD(wParam));
            return 0;
        }
        break;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (Window* control = FromHandle(header->hwndFrom); control && control != this)
            return control->OnNotify(*header);
        break;
    }
    case WM_SETCURSOR:
        // Controls pass WM_SETCURSOR to their parent first, so this covers them too.
        if (App().Cursor() != kCursorDefault) {
            ::SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

int Window::Id() const { return GetDlgCtrlID(hwnd_); }

std::string Window::Text() const {
    int length = GetWindowTextLengthW(hwnd_);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int got = GetWindowTextW(hwnd_, text.data(), length + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return base::Utf8(text);
}

void Window::SetText(std::string_view text) {
    SetWindowTextW(hwnd_, base::Wide(text).c_str());
}

bool Window::Visible() const { return (GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0; }

void Window::SetVisible(bool visible) {
    if (visible == Visible()) return;
    ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
}

bool Window::Enabled() const { return IsWindowEnabled(hwnd_) != FALSE; }
void Window::SetEnabled(bool enabled) { EnableWindow(hwnd_, enabled); }
void Window::SetFocus() { ::SetFocus(hwnd_); }
bool Window::Focused() const { return hwnd_ && GetFocus() == hwnd_; }

Rect Window::Bounds() const {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    MapWindowPoints(nullptr, CoordinateParent(hwnd_), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void Window::SetBounds(const Rect& b) {
    // A window put where it is already would still cost the system a full round of messages.
    if (b != Bounds()) SetWindowPos(hwnd_, nullptr, b.left, b.top, b.width, b.height, SWP_NOZORDER | SWP_NOACTIVATE);
    if (scaled_) design_ = ScaleFromDpi(b, Dpi());
}

void Window::SetDesignBounds(const Rect& design) {
    const Rect b = scaled_ ? ScaleToDpi(design, Dpi()) : design;
    SetWindowPos(hwnd_, nullptr, b.left, b.top, b.width, b.height, SWP_NOZORDER | SWP_NOACTIVATE);
    design_ = design;
}

int Window::Dpi() const { return WindowDpi(hwnd_); }

void Window::SetLeft(int left) { Rect b = Bounds(); b.left = left; SetBounds(b); }
void Window::SetTop(int top) { Rect b = Bounds(); b.top = top; SetBounds(b); }
void Window::SetWidth(int width) { Rect b = Bounds(); b.width = width; SetBounds(b); }
void Window::SetHeight(int height) { Rect b = Bounds(); b.height = height; SetBounds(b); }

int Window::ClientWidth() const {
    RECT r{};
    GetClientRect(hwnd_, &r);
    return r.right;
}

int Window::ClientHeight() const {
    RECT r{};
    GetClientRect(hwnd_, &r);
    return r.bottom;
}

void Window::Update() { RedrawWindow(hwnd_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN); }

void Window::Repaint() {
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

Form* Window::ParentForm() const {
    return dynamic_cast<Form*>(FromHandle(GetAncestor(hwnd_, GA_ROOT)));
}

void Panel::Create(Window& parent, const Rect& bounds, int id, bool visible) {
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (visible ? WS_VISIBLE : 0);
    CreateOwnWindow("UpdPanel", style, WS_EX_CONTROLPARENT, parent.Handle(), bounds, "", id);
}

void Form::Create() {
    CreateParamsData params;
    CreateParams(params);
    centerOnShow_ = params.centerOnShow;
    Rect bounds = params.bounds;
    if (params.clientWidth > 0 && params.clientHeight > 0) {
        // Made at the size and place it will most likely keep: scaled to the system's DPI
        // and centred already, so that neither step below has to move it again.
        const int dpi = SystemDpi();
        RECT r{0, 0, ScaleToDpi(params.clientWidth, dpi), ScaleToDpi(params.clientHeight, dpi)};
        AdjustWindowRectEx(&r, params.style, FALSE, params.exStyle);
        bounds.width = r.right - r.left;
        bounds.height = r.bottom - r.top;
        if (centerOnShow_) bounds = CenteredOnScreen(bounds);
    }
    params.style &= ~WS_VISIBLE;  // shown through Show, so that the show event runs
    // The small icon given too: the system would otherwise make it from the large one.
    CreateOwnWindow(params.className.c_str(), params.style, params.exStyle, params.owner, bounds, params.caption, 0,
                    params.programIcon ? App().ProgramIcon() : nullptr,
                    params.programIcon ? App().ProgramIcon(GetSystemMetrics(SM_CXSMICON)) : nullptr);
    // The window's DPI is known once it exists: the design size is scaled to it.
    if (params.clientWidth > 0 && params.clientHeight > 0) {
        SetDesignClientSize(params.clientWidth, params.clientHeight);
    } else if (int dpi = Dpi(); dpi != kDesignDpi) {
        Rect b = Bounds();
        SetBounds({b.left, b.top, ScaleToDpi(bounds.width, dpi), ScaleToDpi(bounds.height, dpi)});
    }
    CreateControls();
}

void Form::CreateParams(CreateParamsData& params) {}

void Form::FormShow() {
    if (onShow) onShow();
}

void Form::Close() {
    if (!CloseQuery()) return;
    if (App().MainForm() == this)
        App().Terminate();
    else
        Hide();
}

void Form::SetClientSize(int width, int height) {
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, GetWindowLongW(Handle(), GWL_STYLE), FALSE, GetWindowLongW(Handle(), GWL_EXSTYLE));
    Rect b = Bounds();
    b.width = r.right - r.left;
    b.height = r.bottom - r.top;
    SetBounds(b);
}

void Form::SetDesignClientSize(int width, int height) {
    designClientWidth_ = width;
    designClientHeight_ = height;
    const int dpi = Dpi();
    SetClientSize(ScaleToDpi(width, dpi), ScaleToDpi(height, dpi));
}

void Form::MoveToDpi(int dpi, const RECT& suggested) {
    SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // The frame's scaling may round differently from ours: the client size is the design's.
    if (designClientWidth_ > 0 && designClientHeight_ > 0)
        SetClientSize(ScaleToDpi(designClientWidth_, dpi), ScaleToDpi(designClientHeight_, dpi));
    SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(App().DialogFont(dpi)), FALSE);
    ScaleChildren(Handle(), dpi);
    DpiChanged(dpi);
    RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Form::ScaleChildren(HWND parent, int dpi) {
    for (HWND hwnd = GetWindow(parent, GW_CHILD); hwnd; hwnd = GetWindow(hwnd, GW_HWNDNEXT)) {
        if (Window* child = FromHandle(hwnd)) child->ApplyDpi(dpi);
        ScaleChildren(hwnd, dpi);  // the pages of a notebook and their controls
    }
}

void Form::CenterOnScreen() { SetBounds(CenteredOnScreen(Bounds())); }

void Form::RestoreFocus() {
    HWND target = lastFocus_;
    if (!target || !IsWindow(target) || !IsChild(Handle(), target) || !IsWindowVisible(target) ||
        !IsWindowEnabled(target)) {
        target = defaultButton_ && defaultButton_->Visible() && defaultButton_->Enabled()
                     ? defaultButton_->Handle()
                     : GetNextDlgTabItem(Handle(), nullptr, FALSE);
    }
    if (target && target != Handle()) ::SetFocus(target);
}

Window* Form::FindControl(int id) const { return FromHandle(FindControlById(Handle(), id)); }

bool Form::HandleDialogKey(const MSG& message) {
    if (message.message != WM_KEYDOWN || (message.wParam != VK_RETURN && message.wParam != VK_ESCAPE)) return false;
    // A control that takes the key itself (a multi-line edit) keeps it.
    LRESULT code = SendMessageW(message.hwnd, WM_GETDLGCODE, message.wParam, reinterpret_cast<LPARAM>(&message));
    if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return false;

    Button* target = nullptr;
    if (message.wParam == VK_RETURN) {
        // Windows' convention: Enter presses the push button that has the focus.
        auto* focused = dynamic_cast<Button*>(FromHandle(GetFocus()));
        target = focused && focused->ParentForm() == this ? focused : defaultButton_;
    } else {
        target = cancelButton_;
    }
    if (!target || !target->Handle()) return true;
    // Through the window procedure, as a mouse click goes, so that an error in the
    // handler reaches the error report.
    SendMessageW(GetParent(target->Handle()), WM_COMMAND, MAKEWPARAM(target->Id(), BN_CLICKED),
                 reinterpret_cast<LPARAM>(target->Handle()));
    return true;
}

LRESULT Form::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SHOWWINDOW:
        // Only a ShowWindow call (lParam 0), not a parent being minimised or restored.
        if (wParam && lParam == 0) {
            if (centerOnShow_) CenterOnScreen();
            FormShow();
        }
        break;
    case WM_WINDOWPOSCHANGED:
        if (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_SHOWWINDOW) {
            const LRESULT result = Window::HandleMessage(message, wParam, lParam);
            // The user sees the form before the work that can wait is done.
            Update();
            FormShown();
            return result;
        }
        break;
    case WM_CLOSE:
        Close();
        return 0;
    case WM_ACTIVATE:
        // As the dialog manager does: the focused control is remembered when the form
        // goes inactive and gets the focus back when it is active again.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(Handle(), focus)) lastFocus_ = focus;
        } else if (!HIWORD(wParam)) {
            RestoreFocus();
            return 0;
        }
        break;
    case WM_SETFOCUS:
        RestoreFocus();
        return 0;
    case WM_DESTROY:
        if (App().MainForm() == this) App().Terminate();
        break;
    case WM_DPICHANGED:
        MoveToDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    }
    return Window::HandleMessage(message, wParam, lParam);
}

namespace {

struct IdSearch {
    int id;
    HWND found;
};

BOOL CALLBACK MatchId(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<IdSearch*>(lParam);
    if (GetDlgCtrlID(hwnd) != search->id) return TRUE;
    search->found = hwnd;
    return FALSE;
}

}  // namespace

HWND FindControlById(HWND root, int id) {
    // EnumChildWindows walks all descendants, so controls on notebook pages are found too.
    IdSearch search{id, nullptr};
    EnumChildWindows(root, MatchId, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace platform
