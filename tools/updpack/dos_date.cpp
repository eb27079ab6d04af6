/*
 * Converts calendar fields to the packed 32-bit form and back, and prints the packed form as text.
 * Packing and unpacking share one field check, so whatever packs also unpacks, while stored bits
 * that form no real date are refused. Formatting goes through unpacking and so shows a dash for
 * those.
 */
#include "updpack/dos_date.h"

#include <cstdio>

namespace updpack {
namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValid(const DosDateTime& t) {
    // The month test must come before DaysInMonth, which uses month - 1 as an index into a table
    // of 12.
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 &&
           t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

}  // namespace

int32_t PackDosDateTime(const DosDateTime& when) {
    // From 2044 the year field reaches 64 and the value turns negative, which readers
    // take as "no date"; say so plainly instead of storing it.
    if (when.year < 1980 || when.year > 2043 || !IsValid(when)) return kNoDosDate;
    uint32_t date = static_cast<uint32_t>((when.year - 1980) << 9 | when.month << 5 | when.day);
    // 13:45:31 gives 26624 + 1440 + 15 = 28079; the halved seconds unpack as 30.
    uint32_t time = static_cast<uint32_t>(when.hour << 11 | when.minute << 5 | when.second / 2);
    return static_cast<int32_t>(date << 16 | time);
}

std::optional<DosDateTime> UnpackDosDateTime(int32_t packed) {
    if (packed < 0) return std::nullopt;
    auto v = static_cast<uint32_t>(packed);
    DosDateTime t;
    t.year = 1980 + static_cast<int>(v >> 25);
    t.month = static_cast<int>(v >> 21 & 0x0F);
    t.day = static_cast<int>(v >> 16 & 0x1F);
    t.hour = static_cast<int>(v >> 11 & 0x1F);
    t.minute = static_cast<int>(v >> 5 & 0x3F);
    t.second = static_cast<int>(v & 0x1F) * 2;
    // The bit fields are wider than their ranges (month 0 or 15, hour 31 and second 62 all fit),
    // so shifting alone proves nothing.
    if (!IsValid(t)) return std::nullopt;
    return t;
}

std::string FormatDosDateTime(int32_t packed) {
    std::optional<DosDateTime> t = UnpackDosDateTime(packed);
    if (!t) return "-";
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t->year, t->month, t->day, t->hour, t->minute,
                  t->second);
    return text;
}

}  // namespace updpack
