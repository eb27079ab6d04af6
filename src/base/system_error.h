#pragma once
// Turns the system's last error (GetLastError on Windows, errno elsewhere) into text or
// an exception carrying that text.
#include <string>

namespace base {

[[noreturn]] void ThrowLastError(const std::string& what);
std::string SystemErrorText(unsigned long code);

}  // namespace base
