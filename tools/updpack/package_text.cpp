/*
 * Converts texts where they leave updpack. EncodePackageText is strict and throws at the first
 * character it cannot store, while ConsoleText accepts any bytes and rewrites what a terminal
 * might obey.
 */
#include "updpack/package_text.h"

#include <optional>
#include <stdexcept>

#include "base/code_page.h"
#include "base/text.h"
#include "base/unicode.h"

namespace updpack {

std::string EncodePackageText(std::string_view utf8, unsigned codePage, const std::string& where) {
    std::optional<base::UnencodableCharacter> failure;
    std::string bytes = base::EncodeCodePage(utf8, codePage, failure);
    if (!failure) return bytes;
    // A broken byte sequence also fails to encode, so it is told apart here from a character the
    // code page lacks. Offset 0 is reported as byte 1.
    if (!base::IsUtf8(failure->character))
        throw std::runtime_error(where + ": the text is not valid UTF-8 (byte " + std::to_string(failure->offset + 1) +
                                 ")");
    throw std::runtime_error(where + ": the character \"" + failure->character + "\" (" +
                             base::CodePointName(failure->character) + ") is not in code page " +
                             std::to_string(codePage) + ": a package text in it cannot hold it (--codepage N names "
                             "another)");
}

std::string ConsoleText(std::string_view text) {
    const std::string shown = base::ShowableText(text);
    std::string out;
    out.reserve(shown.size());
    auto escape = [&out](unsigned code) { out += "\\x" + base::HexNumber(code, 2, true); };
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto byte = static_cast<unsigned char>(shown[i]);
        // 0 at the end of the text lies outside the C1 range, so a last byte 0xC2 never leads to a
        // read past the end.
        const auto next = i + 1 < shown.size() ? static_cast<unsigned char>(shown[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7F) {
            escape(byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080-U+009F
            // After 0xC2 the second byte equals the code point: C2 9B is U+009B and becomes \x9B.
            escape(next);
            ++i;
        } else {
            out += shown[i];
        }
    }
    return out;
}

}  // namespace updpack
