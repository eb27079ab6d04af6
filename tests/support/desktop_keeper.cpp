// Keeps Wine's desktop process up for a whole test run: it shows nothing and stays until
// killed. Without it the desktop process ends whenever no program uses the desktop, and
// the next GUI program starts a new one that inherits that program's output pipe and
// holds it for many seconds after the program ends, so ctest waits each time.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "UpdDesktopKeeper";
    if (!RegisterClassA(&windowClass)) return 1;
    if (!CreateWindowA("UpdDesktopKeeper", "", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr))
        return 1;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    return 0;
}
