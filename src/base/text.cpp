/*
 * Small text and number helpers that depend on no locale: filling patterns, parsing and comparing,
 * scaling with rounding, and writing padded or hexadecimal numbers. Bad input to the parser or the
 * scaling yields a fallback value instead of an exception. Letter case and blanks are judged by
 * ASCII rules, so the bytes of other UTF-8 characters pass through unchanged.
 */
#include "base/text.h"

#include <cstdlib>
#include <limits>

#include "base/sha256.h"

namespace base {

std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    auto next = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Once the arguments run out, "%s" stays as text: "%s-%s" with "a" gives "a-%s". Inserted
        // text is not scanned again, so a "%s" inside an argument is harmless.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && next != args.end()) {
            out.append(*next++);
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int32_t StrToIntDef(std::string_view text, int32_t fallback) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::string_view rest = text.substr(i);

    size_t prefix = 0;
    if (rest.starts_with("0x") || rest.starts_with("0X")) prefix = 2;
    else if (rest.starts_with("$") || rest.starts_with("x") || rest.starts_with("X")) prefix = 1;
    // Hexadecimal text takes no sign and fills all 32 bits, so "$FFFFFFFF" gives -1.
    if (prefix) {
        std::string_view digits = rest.substr(prefix);
        if (digits.empty()) return fallback;
        uint64_t value = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0) return fallback;
            value = value * 16 + static_cast<uint64_t>(d);
            // Checked after each digit, so the 64-bit value cannot overflow however long the text
            // is.
            if (value > 0xFFFFFFFFu) return fallback;
        }
        return static_cast<int32_t>(static_cast<uint32_t>(value));
    }

    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty()) return fallback;
    int64_t value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return fallback;
        value = value * 10 + (c - '0');
        // 2^31 itself must pass here because the sign comes later: "-2147483648" is valid, and the
        // range check below refuses the same number without the minus.
        if (value > int64_t{1} << 31) return fallback;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return fallback;
    return static_cast<int32_t>(value);
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    // Compared as unsigned, or bytes from 0x80 up could count as blanks and characters would be
    // cut apart.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Computes number * numerator / denominator, rounded to the nearest integer with halves away from
// zero. A zero denominator or a result beyond 32 bits gives -1, which a caller cannot tell from a
// true -1.
int32_t MulDiv64(int64_t number, int64_t numerator, int64_t denominator) {
    if (denominator == 0) return -1;
    // 128 bits hold the product of any two 64-bit byte counts.
    __int128 product = static_cast<__int128>(number) * numerator;
    bool negative = (product < 0) != (denominator < 0);
    __int128 p = product < 0 ? -product : product;
    __int128 d = denominator < 0 ? -static_cast<__int128>(denominator) : denominator;
    // Adding half the divisor rounds, and works for either sign because both values are positive
    // here: 5 * 1 / 2 is (5 + 1) / 2 = 3, and -5 * 1 / 2 becomes -3.
    __int128 q = (p + d / 2) / d;
    if (negative) q = -q;
    if (q > std::numeric_limits<int32_t>::max() || q < std::numeric_limits<int32_t>::min()) return -1;
    return static_cast<int32_t>(q);
}

int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
    return MulDiv64(number, numerator, denominator);
}

std::string ZeroPadded(int value, int width) {
    std::string text = std::to_string(value);
    // The width is a minimum: a longer number is kept whole.
    if (text.size() < static_cast<size_t>(width)) text.insert(0, static_cast<size_t>(width) - text.size(), '0');
    return text;
}

std::string HexNumber(uint64_t value, int digits, bool uppercase) {
    const char* symbols = uppercase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text(static_cast<size_t>(digits), '0');
    // Fills from the right and stops at the left edge, so higher digits that do not fit are
    // dropped: 0x1234 in two digits is "34".
    for (int i = digits - 1; i >= 0 && value; --i, value >>= 4) text[static_cast<size_t>(i)] = symbols[value & 15];
    return text;
}

std::string HexText(const void* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // The high half comes first, so the byte 0x0A reads "0a".
        text.push_back(kDigits[p[i] >> 4]);
        text.push_back(kDigits[p[i] & 15]);
    }
    return text;
}

std::string HexDigest(const Sha256Digest& digest) { return HexText(digest.data(), digest.size()); }

}  // namespace base
