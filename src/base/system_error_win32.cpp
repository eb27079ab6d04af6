#include <windows.h>

#include <stdexcept>

#include "base/system_error.h"

namespace base {

std::string SystemErrorText(unsigned long code) {
    // A fixed buffer instead of FORMAT_MESSAGE_ALLOCATE_BUFFER: no LocalFree to forget.
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    std::string out = n ? std::string(text, n) : "System error " + std::to_string(code);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return out;
}

void ThrowLastError(const std::string& what) {
    DWORD code = GetLastError();
    throw SystemError(what + ": " + SystemErrorText(code) + ".", code);
}

}  // namespace base
