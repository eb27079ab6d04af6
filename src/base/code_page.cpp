#include "base/code_page.h"

#include <cstdint>

#include "base/code_page_shared.h"
#include "base/text.h"
#include "base/unicode.h"

namespace base {

namespace {

std::optional<std::string> DecodeUtf8(std::string_view bytes, bool strict) {
    if (IsUtf8(bytes)) return std::string(bytes);
    if (strict) return std::nullopt;
    return Utf8(Utf16(bytes));  // each bad byte becomes U+FFFD, as the system's decoder does
}

bool IsAscii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

// One decoder for the program and updpack: the system's tables convert, and the rules
// here make a strict decode refuse the same texts on Windows as with iconv.
std::optional<std::string> DecodeCodePage(std::string_view bytes, unsigned codePage, bool strict) {
    if (codePage == code_page::kUtf8) return DecodeUtf8(bytes, strict);
    // US-ASCII defines no byte above 0x7F; Windows' table reads them by best fit without
    // an error (0xE9 as "i", 0x80 as U+0000).
    if (strict && codePage == code_page::kUsAscii && !IsAscii(bytes)) return std::nullopt;
    std::optional<std::string> text = code_page::SystemDecode(bytes, codePage, strict);
    if (strict && text && code_page::FirstC1Control(*text)) return std::nullopt;
    return text;
}

std::string CodePointName(std::string_view utf8) {
    const std::u16string units = Utf16(utf8.substr(0, 4));
    uint32_t code = units.empty() ? 0 : units[0];
    if (code >= 0xD800 && code <= 0xDBFF && units.size() > 1 && units[1] >= 0xDC00 && units[1] <= 0xDFFF)
        code = 0x10000 + ((code - 0xD800) << 10) + (units[1] - 0xDC00);
    return "U+" + HexNumber(code, code > 0xFFFFF ? 6 : code > 0xFFFF ? 5 : 4, true);
}

}  // namespace base
