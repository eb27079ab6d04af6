#pragma once
// Turns the system's last error (GetLastError on Windows, errno elsewhere) into text or
// an exception carrying that text.
#include <stdexcept>
#include <string>

namespace base {

// What ThrowLastError throws: the text, and the system's code, which a catch can give
// on (the last error itself does not survive a throw: the run-time's own calls reset it).
class SystemError : public std::runtime_error {
public:
    SystemError(const std::string& text, unsigned long code) : std::runtime_error(text), code_(code) {}
    unsigned long Code() const { return code_; }

private:
    unsigned long code_;
};

[[noreturn]] void ThrowLastError(const std::string& what);
std::string SystemErrorText(unsigned long code);

}  // namespace base
