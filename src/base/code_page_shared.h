#pragma once
// What both halves of the code-page conversion share: UTF-8 (65001) needs no table, and
// a character's place in a UTF-8 text.
#include <optional>
#include <string>
#include <string_view>

#include "base/code_page.h"
#include "base/unicode.h"

namespace base::code_page {

inline constexpr unsigned kUtf8 = 65001;

inline std::optional<std::string> DecodeUtf8(std::string_view bytes, bool strict) {
    if (IsUtf8(bytes)) return std::string(bytes);
    if (strict) return std::nullopt;
    return Utf8(Utf16(bytes));  // each bad byte becomes U+FFFD, as the system's decoder does
}

// The length of the UTF-8 sequence that starts with lead (1 for a byte that starts none).
inline size_t SequenceLength(unsigned char lead) {
    return lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 1;
}

// The first byte of utf8 that starts no well-formed UTF-8, as a failure; none when all are.
inline std::optional<UnencodableCharacter> FirstNonUtf8(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        const size_t length = SequenceLength(static_cast<unsigned char>(utf8[i]));
        if (i + length > utf8.size() || !IsUtf8(utf8.substr(i, length)))
            return UnencodableCharacter{std::string(1, utf8[i]), i};
        i += length;
    }
    return std::nullopt;
}

// Whether codePage reads the bytes 0x01-0x7F as those ASCII characters, as every
// package text relies on (its names, "\" and ";"). For a code page this system converts.
inline bool KeepsAscii(unsigned codePage) {
    std::string ascii;
    for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
    const std::optional<std::string> decoded = DecodeCodePage(ascii, codePage, true);
    return decoded && *decoded == ascii;
}

}  // namespace base::code_page
