// A second baseline of the start-up benchmark: the steps updsetup.exe takes before its
// wizard shows, in bare Win32 and nothing else: a loading window (icon, text, progress
// bar) shown and painted, the bar set, waiting messages run, the window moved off screen
// and hidden; then a wizard window with the Welcome page's controls, shown. No package,
// no checks, no layer: what is left between this and updsetup.exe is our own cost.
#include <windows.h>

#include <commctrl.h>

#include <initializer_list>

namespace {

// Serves all three window classes, so it tells the wizard from the others by the user data that
// WinMain sets to 1. Closing the wizard reaches DefWindowProcA, which destroys it; WM_DESTROY then
// posts the quit message that ends the final loop.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY && GetWindowLongPtrA(window, GWLP_USERDATA) == 1) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The RECT holds x, y, width and height, not two corners: {12, 56, 280, 16} is a control 280 wide
// and 16 high at (12, 56).
HWND Child(const char* className, const char* text, DWORD style, HWND parent, RECT r, HFONT font) {
    HWND child = CreateWindowA(className, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right, r.bottom,
                               parent, nullptr, nullptr, nullptr);
    // A new control draws in the system font until it is given another. FALSE asks for no
    // immediate redraw.
    SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return child;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // The progress bar's class has to be registered before a window of that class can be created.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    NONCLIENTMETRICSA metrics{};
    // The call reads the structure's size from this field, so it is set first.
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = CreateFontIndirectA(&metrics.lfMessageFont);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // A system colour may stand in for a brush handle if 1 is added, which keeps colour 0 distinct
    // from a null brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    for (const char* name : {"BenchBareLoading", "BenchBareWizard", "BenchBarePanel"}) {
        windowClass.lpszClassName = name;
        RegisterClassA(&windowClass);
    }

    // Created without WS_VISIBLE, so the controls are in place before the window first appears.
    HWND loading = CreateWindowExA(WS_EX_DLGMODALFRAME, "BenchBareLoading", "Update", WS_POPUP | WS_CAPTION, 400, 300,
                                   310, 110, nullptr, nullptr, instance, nullptr);
    HWND icon = Child("STATIC", "", SS_ICON, loading, {12, 12, 32, 32}, font);
    SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIcon(nullptr, IDI_APPLICATION)), 0);
    Child("STATIC", "Please wait while the update is being loaded...", 0, loading, {56, 12, 230, 32}, font);
    HWND bar = Child(PROGRESS_CLASSA, "", 0, loading, {12, 56, 280, 16}, font);
    ShowWindow(loading, SW_SHOW);
    // Sends WM_PAINT straight to the window procedure; no message loop is running yet to deliver
    // it.
    UpdateWindow(loading);
    // A progress bar's default range is 0 to 100, so this fills it.
    SendMessageA(bar, PBM_SETPOS, 100, 0);
    UpdateWindow(loading);
    // PeekMessageA returns at once when the queue is empty, where GetMessageA would block before
    // the wizard exists.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    ShowWindow(loading, SW_HIDE);
    // The flags make the call ignore the zero size and the null insert-after handle, so just the
    // position changes.
    SetWindowPos(loading, nullptr, -10000, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    HWND wizard = CreateWindowA("BenchBareWizard", "Bench Update", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                300, 200, 476, 350, nullptr, nullptr, instance, nullptr);
    // Marks this window as the one whose destruction ends the program. The loading window keeps
    // the default 0 and stays hidden until the process exits.
    SetWindowLongPtrA(wizard, GWLP_USERDATA, 1);
    Child("STATIC", "", SS_ETCHEDFRAME, wizard, {11, 11, 103, 249}, font);
    Child("STATIC", "", SS_BITMAP, wizard, {12, 12, 101, 247}, font);
    HWND book = Child("BenchBarePanel", "", 0, wizard, {128, 12, 330, 249}, font);
    // Positions count from the parent's client area: text at (0, 52) in this panel lies at (128,
    // 64) in the wizard.
    HWND welcome = Child("BenchBarePanel", "", 0, book, {0, 0, 330, 249}, font);
    Child("STATIC", "Welcome to the Bench Update Setup program.", 0, welcome, {0, 0, 330, 44}, font);
    Child("STATIC", "It is strongly recommended that you exit all Windows programs before running this Setup program.",
          0, welcome, {0, 52, 330, 197}, font);
    Child("STATIC", "", SS_ETCHEDHORZ, wizard, {12, 273, 446, 2}, font);
    Child("STATIC", "Update Setup", WS_DISABLED, wizard, {12, 289, 150, 18}, font);
    // Back ends at 205 + 80 = 285, where Next begins, so the two touch; Cancel stands 13 pixels
    // after Next.
    Child("BUTTON", "< &Back", 0, wizard, {205, 285, 80, 25}, font);
    Child("BUTTON", "&Next >", BS_DEFPUSHBUTTON, wizard, {285, 285, 80, 25}, font);
    Child("BUTTON", "Cancel", 0, wizard, {378, 285, 80, 25}, font);
    ShowWindow(wizard, SW_SHOW);
    UpdateWindow(wizard);
    // GetMessageA gives 0 for the quit message and -1 on an error; comparing with > 0 ends the
    // loop on both.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
