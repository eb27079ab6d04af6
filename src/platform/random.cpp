/*
 * Fills one 64-bit number from the system's generator; a failed draw throws instead of returning
 * the zero it starts with.
 */
#include "platform/random.h"

#include <windows.h>
#include <ntsecapi.h>  // RtlGenRandom (advapi32's SystemFunction036)

#include "base/system_error.h"

namespace platform {

uint64_t RandomNumber(const std::string& what) {
    uint64_t number = 0;
    if (!RtlGenRandom(&number, sizeof number)) base::ThrowLastError("Cannot draw " + what);
    return number;
}

}  // namespace platform
