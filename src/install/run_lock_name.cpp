/*
 * Hashes a folder's folded path into a lock name of fixed length.
 */
#include "install/run_lock_name.h"

#include <cstdint>

#include "base/text.h"
#include "base/unicode.h"

namespace install {

std::string RunLockName(std::string_view finalPath) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (char16_t unit : base::FoldedName(finalPath)) {
        // Both bytes of each UTF-16 unit, low first.
        for (uint8_t byte : {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)}) {
            // The xor comes first, then a multiply that wraps modulo 2^64; swapped, the same
            // folder would get another name.
            hash ^= byte;
            hash *= 0x100000001b3ULL;
        }
    }
    return "Global\\UpdSetup.Run." + base::HexNumber(hash, 16);
}

}  // namespace install
