#pragma once
// Texts in updpack: UTF-8 while updpack works on them; in the package file, single-byte
// (or double-byte) texts of a Windows code page, Windows-1252 unless --codepage names
// another. A package that names no code page (content value CodePage) is read as
// Windows-1252 too, here on every system, so that updpack shows the same everywhere.
#include <string>
#include <string_view>

namespace updpack {

inline constexpr unsigned kDefaultCodePage = 1252;

// utf8 in codePage. Throws std::runtime_error naming the character the code page cannot
// hold, its code point and where ("[content] Title").
std::string EncodePackageText(std::string_view utf8, unsigned codePage, const std::string& where);

// A text (a path, a value; UTF-8) for a human reader on the console, with its control
// characters written as \xNN (uppercase hex): C0, DEL and the C1 controls U+0080-U+009F,
// so that a package cannot send escape sequences to a terminal. Bytes that are not
// UTF-8 are shown as the Latin-1 characters of their numbers.
std::string ConsoleText(std::string_view text);

}  // namespace updpack
