#include "base/log_line.h"

#include <cstdio>

namespace base {

std::string LogLine(const LogTime& time, std::string_view text) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", time.year, time.month, time.day,
                  time.hour, time.minute, time.second, time.millisecond);
    std::string line = stamp;
    bool blank = false;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\t') {
            blank = true;
            continue;
        }
        if (blank) line.push_back(' ');
        blank = false;
        line.push_back(c);
    }
    line += "\r\n";
    return line;
}

std::string FileDateText(int32_t packed) {
    if (packed < 0) return "the time of writing";
    // Bits: year-1980 (7) month (4) day (5) | hour (5) minute (6) second/2 (5).
    const int year = 1980 + (packed >> 25 & 0x7F), month = packed >> 21 & 0x0F, day = packed >> 16 & 0x1F;
    const int hour = packed >> 11 & 0x1F, minute = packed >> 5 & 0x3F, second = (packed & 0x1F) * 2;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 || minute > 59 || second > 59)
        return "the time of writing";
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (month == 2 && day == 29 && !leap) return "the time of writing";
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return text;
}

}  // namespace base
