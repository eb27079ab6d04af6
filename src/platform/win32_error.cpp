/*
 * Looks up the system's text for a Win32 error code and throws it behind the caller's words.
 */
#include <windows.h>

#include <stdexcept>

#include "platform/win32_error.h"

namespace platform {

std::string SystemErrorText(unsigned long code) {
    char* text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = n ? std::string(text, n) : "System error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return out;
}

void ThrowLastError(const std::string& what) {
    // Read first: formatting the message may overwrite it.
    DWORD code = GetLastError();
    // "Denied.\r\n" arrives stripped to "Denied", so one full stop ends it.
    throw std::runtime_error(what + ": " + SystemErrorText(code) + ".");
}

}  // namespace platform
