#pragma once
// MS-DOS date-times as packages carry them: a signed 32-bit value with the date in the
// high 16 bits (year - 1980, month, day) and the time in the low 16 bits (hours,
// minutes, seconds / 2), read as local time. A negative value means "no date", which
// also covers every date from 2044 on, since its year sets bit 31.
#include <cstdint>
#include <optional>
#include <string>

namespace updpack {

struct DosDateTime {
    int year = 1980;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;  // stored in steps of 2; an odd second is rounded down
};

constexpr int32_t kNoDosDate = -1;

// The packed value, or kNoDosDate for a year outside 1980..2043 or a field out of range.
int32_t PackDosDateTime(const DosDateTime& when);
// The fields of a packed value; none when it is negative or names no real date and time.
std::optional<DosDateTime> UnpackDosDateTime(int32_t packed);
// "YYYY-MM-DD HH:MM:SS", or "-" when the value holds no valid date.
std::string FormatDosDateTime(int32_t packed);

}  // namespace updpack
