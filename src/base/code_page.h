#pragma once
// Texts of a Windows ANSI code page (single-byte, or double-byte as 932 Shift-JIS) and
// UTF-8. Windows converts with its own tables (MultiByteToWideChar and back); elsewhere
// iconv does, under the code page's name ("CP1252", "CP932").
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Whether texts of codePage can be converted here, and the code page keeps ASCII as
// it is (bytes 0x01-0x7F are those characters), as a package's texts need: 1252, 1250,
// 932 and 65001 (UTF-8) can; EBCDIC or UTF-16 cannot.
bool IsUsableCodePage(unsigned codePage);

// bytes in codePage as UTF-8. strict: nothing when the bytes hold a sequence the code
// page does not define (a lead byte without its trail byte in 932, a byte above 0x7F in
// 20127 US-ASCII) or, but in UTF-8, one read as a C1 control (U+0080-U+009F): the same
// refusals on Windows and elsewhere. Otherwise such bytes become what the system's own
// conversion makes of them, as the Windows ANSI functions do. Nothing, too, when the
// code page cannot be converted here.
std::optional<std::string> DecodeCodePage(std::string_view bytes, unsigned codePage, bool strict);

// A failed encoding: the first character the code page cannot hold, as UTF-8, and the
// byte offset at which it starts in the text.
struct UnencodableCharacter {
    std::string character;
    size_t offset = 0;
};

// utf8 in codePage, with no best-fit substitute ("a" for "ą"): a character the code page
// lacks fails, and so does a C1 control (but in UTF-8), which a strict decode refuses, and
// a text that is not UTF-8 (then character holds the bad byte).
// Throws std::invalid_argument when the code page cannot be converted here.
std::string EncodeCodePage(std::string_view utf8, unsigned codePage,
                           std::optional<UnencodableCharacter>& failure);

// "U+2122" for the first character of utf8.
std::string CodePointName(std::string_view utf8);

}  // namespace base
