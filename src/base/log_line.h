#pragma once
// The text of one line of the installation log: a local time stamp, then the text on a
// single line. The file itself is written by the install layer.
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

struct LogTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// "YYYY-MM-DD hh:mm:ss.mmm text\r\n". Line breaks at the end of text are dropped (a
// system error text ends in one); every other control character (the bytes 0x00-0x1F
// and 0x7F, and U+0080-U+009F) becomes "<U+001B>": a record is one line whatever a
// package or a path holds, and nothing in it drives a terminal. "<" and ">" are in no
// Windows path, so the form never reads as part of one; "\" and all other UTF-8 stay.
std::string LogLine(const LogTime& time, std::string_view text);

// A packed MS-DOS date-time as "YYYY-MM-DD hh:mm:ss", or "the time of writing" when it is
// negative or names no real date and time (the file writer then leaves the file's time).
std::string FileDateText(int32_t packed);

}  // namespace base
