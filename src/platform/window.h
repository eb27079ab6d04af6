#pragma once
// Windows as small C++ objects that own their HWND.
//
// Window is the base of everything on screen. Windows of our own classes (forms, panels,
// the notebook, pictures) get their object from the create parameters in WM_NCCREATE,
// keep it in GWLP_USERDATA and dispatch to virtual handlers; standard controls (BUTTON,
// EDIT, ...) are not subclassed: their parent forwards WM_COMMAND and WM_NOTIFY to the
// control object. Every window procedure of ours is an exception boundary: what escapes
// a handler goes to the application's error report (application.h).
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// A rectangle as position and size; for a child in its parent's client coordinates,
// for a top-level window in screen coordinates.
//
// Display scaling: the bounds a child is created with are its design, at 96 DPI; the
// layer scales them to the DPI of the form (dpi.h), and again when that changes.
// Bounds and SetBounds speak the window's real pixels; DesignBounds and
// SetDesignBounds its 96-DPI design.
struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

class Form;

class Window {
public:
    Window() = default;
    virtual ~Window();
    // Objects are found by address from their HWND, so they never move.
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND Handle() const { return hwnd_; }
    // The object behind a window created through this layer; nullptr for any other window.
    static Window* FromHandle(HWND hwnd);

    int Id() const;
    std::string Text() const;
    void SetText(std::string_view text);

    // The window's own visibility flag (WS_VISIBLE), as ShowWindow sets it.
    bool Visible() const;
    void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const;
    void SetEnabled(bool enabled);
    void SetFocus();
    bool Focused() const;

    Rect Bounds() const;
    // For a child, the design follows: the new pixels at the window's DPI.
    void SetBounds(const Rect& bounds);
    Rect DesignBounds() const { return design_; }
    void SetDesignBounds(const Rect& design);
    // The DPI the window is drawn at (96 without display scaling).
    int Dpi() const;
    // The parent sizes this child itself (a notebook's pages fill it): the layer leaves
    // its bounds alone when the DPI changes.
    void LeaveSizeToParent() { scaled_ = false; }
    int Left() const { return Bounds().left; }
    int Top() const { return Bounds().top; }
    int Width() const { return Bounds().width; }
    int Height() const { return Bounds().height; }
    void SetLeft(int left);
    void SetTop(int top);
    void SetWidth(int width);
    void SetHeight(int height);
    int ClientWidth() const;
    int ClientHeight() const;

    // Paints what is invalid now, the children included, without waiting for the loop.
    void Update();
    // Invalidates the whole window and paints it now.
    void Repaint();

    // The form this window sits on (itself for a form); nullptr when there is none.
    Form* ParentForm() const;

protected:
    // Windows of our own classes: registers className once (our window procedure, arrow
    // cursor, button-face background) and creates the window with this object attached.
    void CreateOwnWindow(const char* className, DWORD style, DWORD exStyle, HWND parent, const Rect& bounds,
                         std::string_view text, int id, HICON classIcon = nullptr,
                         HICON classSmallIcon = nullptr);
    // Standard controls: creates a window of a system class and attaches this object.
    void CreateSystemWindow(const char* className, DWORD style, DWORD exStyle, HWND parent, const Rect& bounds,
                            std::string_view text, int id);

    // Messages of our own classes. The default forwards control notifications, honours
    // the application-wide cursor and passes everything else to DefWindowProc.
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // A notification from this control, forwarded by the parent (WM_COMMAND code).
    virtual void OnCommand(int code) {}
    // A WM_NOTIFY from this control, forwarded by the parent.
    virtual LRESULT OnNotify(NMHDR& header) { return 0; }

private:
    friend class Application;
    static LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    friend class Form;
    void Attach(HWND hwnd);
    void Detach();
    // Places a child and gives it the dialog font for dpi.
    void ApplyDpi(int dpi);

    HWND hwnd_ = nullptr;
    Rect design_{};
    bool scaled_ = false;  // a child whose design_ the layer keeps
};

// A plain child container of our own class. Tab moves into its controls
// (WS_EX_CONTROLPARENT), and it forwards their notifications.
class Panel : public Window {
public:
    void Create(Window& parent, const Rect& bounds, int id = 0, bool visible = true);
};

// What a form is created with; a form changes it in CreateParams.
struct CreateParamsData {
    std::string className = "TUpdForm";
    std::string caption;
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    DWORD exStyle = WS_EX_CONTROLPARENT;
    // Window rectangle: the position in screen pixels (CW_USEDEFAULT lets the system
    // place the window), the size in design units.
    Rect bounds{CW_USEDEFAULT, CW_USEDEFAULT, 400, 300};
    // When above 0, the window is sized so that its client area has this design size.
    int clientWidth = 0;
    int clientHeight = 0;
    // Centred on the screen's work area each time it is shown.
    bool centerOnShow = false;
    HWND owner = nullptr;
    // The program's icon in the caption and on the task bar (the class's icon: the first
    // form of a class decides).
    bool programIcon = true;
};

class Button;

// A top-level window. Create() asks CreateParams for the parameters, creates the window
// and then calls CreateControls, where a form builds its design.
//
// Keyboard: Enter presses the focused push button or else the default button, Escape the
// cancel button, Tab and the "&" hot keys move between controls (the application's
// message loops do this for every form).
class Form : public Window {
public:
    void Create();

    // Closes the form: CloseQuery may refuse; the main form ends the application's
    // message loop; any other form is hidden.
    void Close();
    // The form's client size in pixels, keeping the window's frame.
    void SetClientSize(int width, int height);
    // The client size in design units, scaled now and after each change of DPI.
    void SetDesignClientSize(int width, int height);
    void CenterOnScreen();

    // Raised when the form is about to be shown (before it becomes visible).
    std::function<void()> onShow;

    void SetDefaultButton(Button* button) { defaultButton_ = button; }
    void SetCancelButton(Button* button) { cancelButton_ = button; }
    Button* DefaultButton() const { return defaultButton_; }
    Button* CancelButton() const { return cancelButton_; }

    // The control with this id anywhere on the form (pages of a notebook included).
    Window* FindControl(int id) const;

    // Enter and Escape for this form: true when the key was used.
    bool HandleDialogKey(const MSG& message);

protected:
    virtual void CreateParams(CreateParamsData& params);
    virtual void CreateControls() {}
    // The show event; the default raises onShow.
    virtual void FormShow();
    // After a show, once the form is visible and painted: work its first look does not need.
    virtual void FormShown() {}
    // True lets Close go on.
    virtual bool CloseQuery() { return true; }
    // After the form moved to the new DPI and its children were scaled and given the
    // new font: what a form draws or measures itself follows here.
    virtual void DpiChanged(int dpi) {}

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Gives the focus back to the control that had it, or to the first one.
    void RestoreFocus();

    // WM_DPICHANGED: the system's suggested window rectangle, then every child.
    void MoveToDpi(int dpi, const RECT& suggested);
    void ScaleChildren(HWND parent, int dpi);

    bool centerOnShow_ = false;
    int designClientWidth_ = 0;
    int designClientHeight_ = 0;
    HWND lastFocus_ = nullptr;
    Button* defaultButton_ = nullptr;
    Button* cancelButton_ = nullptr;
};

// The window with this control id among all descendants of root (not only its direct
// children); nullptr when there is none. What the end-to-end driver does from outside.
HWND FindControlById(HWND root, int id);

}  // namespace platform
