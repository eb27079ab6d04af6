#include "install/run_lock_name.h"

#include <cstdint>

#include "base/unicode.h"

namespace install {

std::string RunLockName(std::string_view finalPath) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (char16_t unit : base::FoldedName(finalPath)) {
        // Both bytes of each UTF-16 unit, low first.
        for (uint8_t byte : {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)}) {
            hash ^= byte;
            hash *= 0x100000001b3ULL;
        }
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string name = "Global\\UpdSetup.Run.";
    for (int shift = 60; shift >= 0; shift -= 4) name.push_back(kDigits[(hash >> shift) & 0xF]);
    return name;
}

}  // namespace install
