#pragma once
// Last-write times in local time, set and read with the system's own calls, so the
// tests check updpack's dates against an independent reading.
#include <string>

struct LocalTime {
    int year, month, day, hour, minute, second;
};

void SetLocalWriteTime(const std::string& path, const LocalTime& when);
// "YYYY-MM-DD HH:MM:SS"
std::string LocalWriteTime(const std::string& path);
