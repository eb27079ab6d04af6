#pragma once
// What both halves of the code-page conversion share: the one place that turns a table
// code page's bytes into UTF-8 (each half's SystemDecode), the characters no table code
// page's text may hold, and a character's place in a UTF-8 text.
#include <optional>
#include <string>
#include <string_view>

#include "base/code_page.h"
#include "base/unicode.h"

namespace base::code_page {

inline constexpr unsigned kUtf8 = 65001;
inline constexpr unsigned kUsAscii = 20127;

// bytes of a code page other than UTF-8 through the system's own tables (Windows') or
// iconv; strict as DecodeCodePage. DecodeCodePage adds the rules both share.
std::optional<std::string> SystemDecode(std::string_view bytes, unsigned codePage, bool strict);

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

// The first C1 control character (U+0080-U+009F) of well-formed utf8, as a failure. No
// text of a table code page holds one: Windows' tables read a byte the code page leaves
// undefined as the control of its number (0x81 in 1252 as U+0081) where iconv refuses
// it, so both halves refuse these controls; and a text that updpack writes reads back.
inline std::optional<UnencodableCharacter> FirstC1Control(std::string_view utf8) {
    for (size_t i = 0; i + 1 < utf8.size(); ++i) {
        const auto next = static_cast<unsigned char>(utf8[i + 1]);
        if (utf8[i] == '\xC2' && next >= 0x80 && next <= 0x9F)
            return UnencodableCharacter{std::string(utf8.substr(i, 2)), i};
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
