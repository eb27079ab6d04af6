#pragma once
// Texts inside the program are UTF-8; Windows takes UTF-16. The conversions keep what
// Windows file names may hold and UTF-8 cannot: a lone surrogate travels as its own
// three-byte form, so a name read from the system comes back to it unchanged.
#include <cstddef>
#include <string>
#include <string_view>

namespace base {

std::u16string Utf16(std::string_view utf8);
std::string Utf8(std::u16string_view utf16);

// UTF-16 code units that utf8 takes: the length Windows counts in names and paths.
size_t Utf16Length(std::string_view utf8);

// Whether text is well-formed UTF-8 (no lone surrogates, no overlong forms).
bool IsUtf8(std::string_view text);

// Bytes that are not UTF-8 read as Latin-1, the rest as they are: a name from a file
// system that stores bytes, shown as text.
std::string ShowableText(std::string_view bytes);

// Equal once both are folded to upper case the way the Windows file system compares
// names: one code point at a time, for Latin, Greek, Cyrillic, Armenian and the
// full-width forms. Other code points compare as they are.
bool SameName(std::string_view a, std::string_view b);
// The folded form of one name, for sets and maps of names.
std::u16string FoldedName(std::string_view utf8);

#ifdef _WIN32
// The same for the wide texts of the Win32 API, whose wchar_t is a UTF-16 unit.
inline std::wstring Wide(std::string_view utf8) {
    const std::u16string text = Utf16(utf8);
    return std::wstring(text.begin(), text.end());
}
inline std::string Utf8(std::wstring_view wide) {
    return Utf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}
#endif

}  // namespace base
