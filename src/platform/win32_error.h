#pragma once
// Turns GetLastError into an exception with the system's own text.
#include <string>

namespace platform {

[[noreturn]] void ThrowLastError(const std::string& what);
std::string SystemErrorText(unsigned long code);

}  // namespace platform
