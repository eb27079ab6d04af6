/*
 * Converts texts between UTF-8 and Latin-1 and escapes control bytes. Latin-1 numbers its
 * characters as Unicode does, so a byte is its own code point and neither direction needs a table.
 * Decoding is strict: the first fault ends it with an exception, and no partial text comes back.
 */
#include "updpack/latin1.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace updpack {
namespace {

[[noreturn]] void NotUtf8(size_t offset) {
    throw std::invalid_argument("the text is not valid UTF-8 (byte " + std::to_string(offset + 1) + ")");
}

}  // namespace

std::string Utf8ToLatin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        auto lead = static_cast<uint8_t>(utf8[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        int extra;
        uint32_t cp;
        // The lead byte tells how many bytes follow and holds the top bits of the code point: C3
        // A9 starts with 3, then 3 << 6 | 0x29 gives 0xE9.
        if ((lead & 0xE0) == 0xC0) extra = 1, cp = lead & 0x1F;
        else if ((lead & 0xF0) == 0xE0) extra = 2, cp = lead & 0x0F;
        else if ((lead & 0xF8) == 0xF0) extra = 3, cp = lead & 0x07;
        else NotUtf8(i);
        // i + extra is the index of the last byte, checked before the loop reads it.
        if (i + extra >= utf8.size()) NotUtf8(i);  // cut short
        for (int k = 1; k <= extra; ++k) {
            auto b = static_cast<uint8_t>(utf8[i + k]);
            if ((b & 0xC0) != 0x80) NotUtf8(i + k);
            cp = cp << 6 | (b & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, below the 0x80 where two-byte forms begin, and is refused.
        if (cp < kSmallest[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) NotUtf8(i);
        if (cp > 0xFF) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
            throw std::invalid_argument("the character " + std::string(code) + " (\"" +
                                        std::string(utf8.substr(i, extra + 1)) +
                                        "\") is not in Latin-1: a package text cannot hold it");
        }
        out.push_back(static_cast<char>(cp));
        i += extra + 1;
    }
    return out;
}

std::string Latin1ToUtf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (char c : latin1) {
        auto b = static_cast<uint8_t>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            // Two bytes hold all of 0x80 to 0xFF: E9 becomes C0 | 3 = C3, then 80 | 29 = A9.
            out.push_back(static_cast<char>(0xC0 | b >> 6));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::string EscapeControlBytes(std::string_view text, bool c1) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // In UTF-8 the bytes 80 to 9F also occur inside characters, which c1 would break up.
        if (byte < 0x20 || byte == 0x7F || (c1 && byte >= 0x80 && byte <= 0x9F)) {
            const char* digits = "0123456789ABCDEF";
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace updpack
