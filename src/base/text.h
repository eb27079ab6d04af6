#pragma once
// Text and number routines that the program's messages and package values rely on.
// Texts are UTF-8; the package's own are decoded to it when it is loaded.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace base {

// Fills each "%s" of pattern, in order, with the next argument, inserted unchanged
// (a "%" inside an argument stays as it is).
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);

// Converts text to a 32-bit integer, or gives fallback. Accepted: leading blanks, then
// an optional sign and decimal digits within the signed 32-bit range, or hexadecimal
// digits behind $, x, X, 0x or 0X that fit 32 bits (80000000 and up read as negative).
// Anything else, trailing blanks included, gives fallback.
int32_t StrToIntDef(std::string_view text, int32_t fallback);

// Equal length and equal bytes once a-z are taken as A-Z; no other byte is folded.
bool SameText(std::string_view a, std::string_view b);

// Bytes as lowercase hexadecimal digits, two per byte.
std::string HexText(const void* bytes, size_t count);
// value in decimal, with leading zeros to at least width digits; value is not negative.
std::string ZeroPadded(int value, int width);
// The low digits * 4 bits of value as hexadecimal digits, leading zeros included.
std::string HexNumber(uint64_t value, int digits, bool uppercase = false);

// Strips leading and trailing characters up to and including the blank.
std::string_view Trim(std::string_view text);

// number * numerator / denominator with a 64-bit intermediate, rounded to the nearest
// integer (halves away from zero); -1 when denominator is 0 or the result overflows.
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator);
// The same rounding for 64-bit byte counts; the result is a percentage-sized number.
int32_t MulDiv64(int64_t number, int64_t numerator, int64_t denominator);

}  // namespace base
