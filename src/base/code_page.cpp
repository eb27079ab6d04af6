#include "base/code_page.h"

#include <cstdint>

#include "base/text.h"
#include "base/unicode.h"

namespace base {

std::string CodePointName(std::string_view utf8) {
    const std::u16string units = Utf16(utf8.substr(0, 4));
    uint32_t code = units.empty() ? 0 : units[0];
    if (code >= 0xD800 && code <= 0xDBFF && units.size() > 1 && units[1] >= 0xDC00 && units[1] <= 0xDFFF)
        code = 0x10000 + ((code - 0xD800) << 10) + (units[1] - 0xDC00);
    return "U+" + HexNumber(code, code > 0xFFFFF ? 6 : code > 0xFFFF ? 5 : 4, true);
}

}  // namespace base
