/*
 * Converts between UTF-8 and UTF-16 and folds names for comparison. Decode is the one reader of
 * UTF-8: it moves the index only on success, so a caller must step over a refused byte itself or
 * stop, or its loop would never end. Conversion and length counting let surrogates through, while
 * IsUtf8 and ShowableText refuse them. Names are compared by way of Utf16 and then Upper, unit by
 * unit.
 */
#include "base/unicode.h"

#include <cstdint>

namespace base {

namespace {

// One code point from text at i, or -1 for a byte that starts no well-formed sequence.
// Surrogates pass when allowSurrogates is set (the lone ones our own conversion makes).
int32_t Decode(std::string_view text, size_t& i, bool allowSurrogates) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    size_t length = 0;
    int32_t code = 0;
    // The smallest code point that needs this length; anything below it is an overlong form.
    int32_t least = 0;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return -1;
    }
    // Checked before the loop, which would otherwise read past the end of a text cut off inside a
    // sequence.
    if (text.size() - i < length) return -1;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return -1;
        // Each further byte adds six bits: E2 82 AC gives 2, then 82, then 20AC.
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Catches what the lead byte alone does not: E0 9F BF gives 7FF, below 800, and F4 90 80 80
    // gives 110000, above the last code point.
    if (code < least || code > 0x10FFFF) return -1;
    if (!allowSurrogates && code >= 0xD800 && code <= 0xDFFF) return -1;
    i += length;
    return code;
}

// Does not check code: a lone surrogate takes the three-byte branch, so D800 becomes ED A0 80,
// which Decode reads back when surrogates are allowed.
void Append(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Pairs laid out as upper, lower, upper, lower... from first to last.
char16_t PairUpper(char16_t c, char16_t first, char16_t last, bool upperIsEven) {
    if (c < first || c > last) return c;
    const bool even = ((c - first) % 2) == 0;
    // The parity is that of the distance from first, not of the code itself: in the range from
    // 0x139, 0x13A is at distance 1 and so becomes 0x139.
    return even == upperIsEven ? c : static_cast<char16_t>(c + (upperIsEven ? -1 : 1));
}

// Gives one unit for one unit, so folding never changes a name's length. Surrogates fall in none
// of the ranges, so pairs stay whole.
char16_t Upper(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    // 0xF7 is the division sign, which sits among the letters but has no upper case.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x137) return PairUpper(c, 0x100, 0x137, true);
    if (c >= 0x139 && c <= 0x148) return PairUpper(c, 0x139, 0x148, true);
    if (c >= 0x14A && c <= 0x177) return PairUpper(c, 0x14A, 0x177, true);
    if (c >= 0x179 && c <= 0x17E) return PairUpper(c, 0x179, 0x17E, true);
    if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return static_cast<char16_t>(c - 0x20);
    switch (c) {
    // The final sigma folds to the same capital as 0x3C3, so both forms compare equal.
    case 0x3C2: return 0x3A3;
    case 0x3AC: return 0x386;
    case 0x3AD: return 0x388;
    case 0x3AE: return 0x389;
    case 0x3AF: return 0x38A;
    case 0x3CC: return 0x38C;
    case 0x3CD: return 0x38E;
    case 0x3CE: return 0x38F;
    case 0x4CF: return 0x4C0;
    default: break;
    }
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
    if (c >= 0x460 && c <= 0x481) return PairUpper(c, 0x460, 0x481, true);
    if (c >= 0x48A && c <= 0x4BF) return PairUpper(c, 0x48A, 0x4BF, true);
    if (c >= 0x4C1 && c <= 0x4CE) return PairUpper(c, 0x4C1, 0x4CE, true);
    if (c >= 0x4D0 && c <= 0x52F) return PairUpper(c, 0x4D0, 0x52F, true);
    if (c >= 0x561 && c <= 0x586) return static_cast<char16_t>(c - 0x30);
    if (c >= 0x1E00 && c <= 0x1E95) return PairUpper(c, 0x1E00, 0x1E95, true);
    if (c >= 0x1EA0 && c <= 0x1EFF) return PairUpper(c, 0x1EA0, 0x1EFF, true);
    if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
    return c;
}

}  // namespace

std::u16string Utf16(std::string_view utf8) {
    std::u16string out;
    // Enough for the whole result: no sequence gives more units than it has bytes.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        int32_t code = Decode(utf8, i, true);
        if (code < 0) {
            // Each refused byte becomes one replacement character, and reading resumes at the very
            // next byte.
            code = 0xFFFD;
            ++i;
        }
        if (code >= 0x10000) {
            // Splits the 20 bits left into two halves: 1F600 leaves F600, which gives D83D and
            // DE00.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 | (code >> 10));
            out += static_cast<char16_t>(0xDC00 | (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

std::string Utf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        uint32_t code = utf16[i];
        // Only a high surrogate directly followed by a low one is joined; any other surrogate goes
        // to Append as it is.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        }
        Append(out, code);
    }
    return out;
}

size_t Utf16Length(std::string_view utf8) {
    size_t units = 0;
    for (size_t i = 0; i < utf8.size();) {
        const int32_t code = Decode(utf8, i, true);
        if (code < 0) ++i;
        // Must count as Utf16 writes: a refused byte is one unit, for its replacement character.
        units += code >= 0x10000 ? 2 : 1;
    }
    return units;
}

bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();)
        if (Decode(text, i, false) < 0) return false;
    return true;
}

std::string ShowableText(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        const size_t start = i;
        if (Decode(bytes, i, false) >= 0) {
            out.append(bytes.substr(start, i - start));
        } else {
            // The byte's value is its Latin-1 code point: a stray E9 is written as C3 A9. Without
            // the unsigned cast, a signed char would turn into a huge code.
            Append(out, static_cast<uint8_t>(bytes[i]));
            ++i;
        }
    }
    return out;
}

std::u16string FoldedName(std::string_view utf8) {
    std::u16string folded = Utf16(utf8);
    for (char16_t& c : folded) c = Upper(c);
    return folded;
}

bool SameName(std::string_view a, std::string_view b) { return FoldedName(a) == FoldedName(b); }

}  // namespace base
