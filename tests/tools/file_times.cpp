/*
 * Sets and reads a file's last-write time as local calendar time, with one implementation on Win32
 * calls and one on POSIX calls. Both readers format through Text, so a test can compare the same
 * string on either system.
 */
#include "tools/file_times.h"

#include <cstdio>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#endif

namespace {

std::string Text(int year, int month, int day, int hour, int minute, int second) {
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return text;
}

}  // namespace

#ifdef _WIN32

void SetLocalWriteTime(const std::string& path, const LocalTime& when) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(when.year);
    st.wMonth = static_cast<WORD>(when.month);
    st.wDay = static_cast<WORD>(when.day);
    st.wHour = static_cast<WORD>(when.hour);
    st.wMinute = static_cast<WORD>(when.minute);
    st.wSecond = static_cast<WORD>(when.second);
    // The local time is turned into UTC because file times are kept in UTC. These Win32
    // conversions apply the daylight saving state of today, not that of the date, and
    // LocalWriteTime uses the matching reverse call, so a time set here reads back unchanged.
    FILETIME local, utc;
    if (!SystemTimeToFileTime(&st, &local) || !LocalFileTimeToFileTime(&local, &utc))
        throw std::runtime_error("bad time for " + path);
    // The right to write attributes is enough for SetFileTime; the contents are not opened for
    // writing.
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    BOOL ok = SetFileTime(h, nullptr, nullptr, &utc);
    CloseHandle(h);
    if (!ok) throw std::runtime_error("cannot set the time of " + path);
}

std::string LocalWriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    FILETIME local;
    SYSTEMTIME st;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        !FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &st))
        throw std::runtime_error("cannot read the time of " + path);
    return Text(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

#else

void SetLocalWriteTime(const std::string& path, const LocalTime& when) {
    std::tm t{};
    // tm counts years from 1900 and months from 0, so March 2024 is 124 and 2; LocalWriteTime adds
    // both back.
    t.tm_year = when.year - 1900;
    t.tm_mon = when.month - 1;
    t.tm_mday = when.day;
    t.tm_hour = when.hour;
    t.tm_min = when.minute;
    t.tm_sec = when.second;
    // Lets mktime find out whether daylight saving applies on that date; a fixed 0 would shift
    // summer times by an hour in zones that have it.
    t.tm_isdst = -1;
    // UTIME_OMIT leaves the access time alone; the second element is the write time, in whole
    // seconds. mktime carries over fields out of range, so 31 April becomes 1 May, where the
    // Windows branch throws.
    struct timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&t), 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("cannot set the time of " + path);
}

std::string LocalWriteTime(const std::string& path) {
    struct stat st;
    std::tm t{};
    if (stat(path.c_str(), &st) != 0 || !localtime_r(&st.st_mtime, &t))
        throw std::runtime_error("cannot read the time of " + path);
    return Text(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

#endif
