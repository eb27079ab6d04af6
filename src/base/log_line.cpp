/*
 * Builds the text of log records and turns packed file times into readable ones. Both go through
 * one date formatter, so stamps and file dates look alike. A record gets its stamp first, then the
 * text byte by byte with control characters spelled out, then the one line break that ends it.
 */
#include "base/log_line.h"

#include "base/text.h"

namespace base {

namespace {

// "YYYY-MM-DD hh:mm:ss"
std::string DateTimeText(int year, int month, int day, int hour, int minute, int second) {
    return ZeroPadded(year, 4) + "-" + ZeroPadded(month, 2) + "-" + ZeroPadded(day, 2) + " " + ZeroPadded(hour, 2) +
           ":" + ZeroPadded(minute, 2) + ":" + ZeroPadded(second, 2);
}

}  // namespace

std::string LogLine(const LogTime& time, std::string_view text) {
    std::string line = DateTimeText(time.year, time.month, time.day, time.hour, time.minute, time.second) + "." +
                       ZeroPadded(time.millisecond, 3) + " ";
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    auto escape = [&line](unsigned code) { line += "<U+" + HexNumber(code, 4, true) + ">"; };
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because where char is signed the bytes of UTF-8 sequences would be negative
        // and pass the test for control characters.
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7F) {
            escape(byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080-U+009F in UTF-8
            // After 0xC2 the second byte equals the code point: C2 85 is U+0085. Both bytes are
            // consumed, hence the extra step.
            escape(next);
            ++i;
        } else {
            line.push_back(text[i]);
        }
    }
    line += "\r\n";
    return line;
}

std::string FileDateText(int32_t packed) {
    // The sign bit is also the top bit of the year, so accepted years run from 1980 to 2043.
    if (packed < 0) return "the time of writing";
    // Bits: year-1980 (7) month (4) day (5) | hour (5) minute (6) second/2 (5).
    const int year = 1980 + (packed >> 25 & 0x7F), month = packed >> 21 & 0x0F, day = packed >> 16 & 0x1F;
    // Seconds count in twos: a stored 29 gives 58, while 30 gives 60 and is refused below.
    const int hour = packed >> 11 & 0x1F, minute = packed >> 5 & 0x3F, second = (packed & 0x1F) * 2;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 || minute > 59 || second > 59)
        return "the time of writing";
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (month == 2 && day == 29 && !leap) return "the time of writing";
    return DateTimeText(year, month, day, hour, minute, second);
}

}  // namespace base
