/*
 * Error texts from errno, for builds without the Windows calls.
 */
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/system_error.h"

namespace base {

std::string SystemErrorText(unsigned long code) { return std::strerror(static_cast<int>(code)); }

void ThrowLastError(const std::string& what) {
    // Read first, because building the message may change errno.
    int code = errno;
    throw SystemError(what + ": " + SystemErrorText(static_cast<unsigned long>(code)) + ".",
                      static_cast<unsigned long>(code));
}

}  // namespace base
