#pragma once
// Unpredictable numbers from the system's generator, for names and tokens nobody may
// guess. Win32.
#include <cstdint>
#include <string>

namespace platform {

// Throws base::SystemError, naming what, when the system gives no random bytes.
uint64_t RandomNumber(const std::string& what);

}  // namespace platform
