/*
 * Encodes and decodes package texts by XOR with a key made from each byte's position, counted from
 * 1. XOR with the same key undoes itself, so both directions share Key. The exception is kPass,
 * which is stored as itself.
 */
#include "package/scramble.h"

#include <cstdint>
#include <stdexcept>

#include "base/text.h"
#include "package/format.h"

namespace package {

namespace {

using namespace format;

uint8_t Key(size_t position) {
    return static_cast<uint8_t>(((position & kMask) ^ kXor) | kOr);
}

}  // namespace

void UnscrambleInPlace(std::string& stored) {
    for (size_t i = 0; i < stored.size(); ++i) {
        auto b = static_cast<uint8_t>(stored[i]);
        if (b != kPass) stored[i] = static_cast<char>(b ^ Key(i + 1));
    }
}

std::string UnscrambleText(std::string_view stored) {
    std::string out(stored);
    UnscrambleInPlace(out);
    return out;
}

std::string ScrambleText(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<uint8_t>(out[i]);
        if (c == kPass) continue;
        uint8_t stored = c ^ Key(i + 1);
        // The decoder would leave this stored byte as kPass instead of turning it back into c, so
        // the text is refused.
        if (stored == kPass)
            throw std::invalid_argument("byte 0x" + base::HexNumber(c, 2, true) + " at position " +
                                        std::to_string(i + 1) + " cannot be stored in a package text");
        out[i] = static_cast<char>(stored);
    }
    return out;
}

}  // namespace package
