#pragma once
// Package texts are single-byte Latin-1; manifests and POSIX file names are UTF-8.
#include <string>
#include <string_view>

namespace updpack {

// Each character U+0000..U+00FF becomes one byte. Throws std::invalid_argument naming
// the first character outside Latin-1, or the first byte that is not valid UTF-8.
std::string Utf8ToLatin1(std::string_view utf8);
std::string Latin1ToUtf8(std::string_view latin1);
// The text with the control bytes 0x00-0x1F and 0x7F written as \xNN (uppercase hex),
// and 0x80-0x9F too when c1 is set (the C1 controls of Latin-1). Other bytes stay.
std::string EscapeControlBytes(std::string_view text, bool c1);

}  // namespace updpack
