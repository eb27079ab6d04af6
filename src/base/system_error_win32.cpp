/*
 * Gets the text of a Windows error code and throws it with the code attached.
 */
#include <windows.h>

#include <stdexcept>

#include "base/system_error.h"
#include "base/unicode.h"

namespace base {

std::string SystemErrorText(unsigned long code) {
    // A fixed buffer instead of FORMAT_MESSAGE_ALLOCATE_BUFFER: no LocalFree to forget.
    wchar_t text[512];
    // Inserts are ignored because no arguments are passed for placeholders such as %1.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             512, nullptr);
    std::string out = n ? Utf8(std::wstring_view(text, n)) : "System error " + std::to_string(code);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return out;
}

void ThrowLastError(const std::string& what) {
    // Taken before any other call can replace the last error.
    DWORD code = GetLastError();
    throw SystemError(what + ": " + SystemErrorText(code) + ".", code);
}

}  // namespace base
