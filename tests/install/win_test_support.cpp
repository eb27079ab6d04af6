/*
 * Wraps Win32 calls so that a test can set up Windows state and read it back: registry values
 * below one path, a window tied to an object, file times and folder listings. Creating calls that
 * fail throw std::runtime_error, while Exists, Raw and FolderEntries put a failure into their
 * result. Snapshot gathers a tree through AddTree, which takes names from FolderEntries and tells
 * folders, held files and readable files apart; operator== then compares the Items.
 */
#include "install/win_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "base/unicode.h"
#include "support/temp_dir.h"

// Suite, test name and process id make the path, so test processes running side by side keep
// apart, but two objects alive in one test would share it. Nothing is created here: the first
// SetRaw or CreateVolatile does that.
ScratchKey::ScratchKey() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::string("Software\\UpdTests\\") + (test ? std::string(test->test_suite_name()) + "." + test->name() : "x") +
            "-" + std::to_string(GetCurrentProcessId());
    // Process ids come round again, so a leftover key can have this very path. The result is
    // ignored because a missing key is the usual case.
    RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
}

ScratchKey::~ScratchKey() { RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str()); }

std::string ScratchKey::Full(const std::string& subPath) const {
    return subPath.empty() ? path_ : path_ + "\\" + subPath;
}

void ScratchKey::SetRaw(const std::string& subPath, const std::string& name, DWORD type,
                        const std::string& bytes) const {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, Full(subPath).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create " + Full(subPath));
    // The bytes go in unchanged with their exact count, so a string value ends in a null only if
    // the caller put one there.
    LONG rc = RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size()));
    // Closed before the check so that the throw does not leak the handle.
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) throw std::runtime_error("cannot set " + name);
}

void ScratchKey::CreateVolatile(const std::string& subPath) const {
    HKEY key = nullptr;
    // Missing parents would be made volatile too; only the last key is meant to be.
    std::string parent = Full(subPath).substr(0, Full(subPath).find_last_of('\\'));
    if (RegCreateKeyExA(HKEY_CURRENT_USER, parent.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create " + parent);
    RegCloseKey(key);
    // The volatile option is ignored for a key that already exists, so subPath must be new for it
    // to take effect.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, Full(subPath).c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create volatile " + Full(subPath));
    RegCloseKey(key);
}

bool ScratchKey::Exists(const std::string& subPath) const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, Full(subPath).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// RRF_NOEXPAND gives a REG_EXPAND_SZ text as stored. A value over 1024 bytes fails the call and so
// also reads as "<missing>".
std::pair<DWORD, std::string> ScratchKey::Raw(const std::string& subPath, const std::string& name) const {
    char data[1024];
    DWORD type = 0, size = sizeof data;
    if (RegGetValueA(HKEY_CURRENT_USER, Full(subPath).c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, data,
                     &size) != ERROR_SUCCESS)
        return {REG_NONE, "<missing>"};
    return {type, std::string(data, size)};
}

TestWindow::TestWindow(const std::string& title, HWND parent, bool visible)
    : window_(CreateWindowExA(0, "STATIC", title.c_str(),
                              (parent ? WS_CHILD : WS_OVERLAPPEDWINDOW) | (visible ? WS_VISIBLE : 0), 10, 10, 200, 100,
                              parent, nullptr, GetModuleHandleA(nullptr), nullptr)) {
    if (!window_) throw std::runtime_error("cannot create window " + title);
}

// A thread can destroy just the windows it created, so the object must end on the thread that made
// it.
TestWindow::~TestWindow() { DestroyWindow(window_); }

std::string LocalTimeText(const FILETIME& utc) {
    FILETIME local{};
    SYSTEMTIME st{};
    // The offset applied is the current one, even for a date on the other side of a daylight
    // saving change.
    FileTimeToLocalFileTime(&utc, &local);
    FileTimeToSystemTime(&local, &st);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    return text;
}

namespace {

WIN32_FILE_ATTRIBUTE_DATA FileData(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        throw std::runtime_error("no attributes for " + path);
    return data;
}

// A count of 100 ns units; the low half is unsigned, so its top bit does not spread into the high
// half.
int64_t Ticks(const FILETIME& t) { return (static_cast<int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

}  // namespace

FILETIME LastWriteTime(const std::string& path) { return FileData(path).ftLastWriteTime; }
FILETIME CreationTime(const std::string& path) { return FileData(path).ftCreationTime; }

FILETIME Now() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return now;
}

double SecondsBetween(const FILETIME& a, const FILETIME& b) { return (Ticks(b) - Ticks(a)) / 1e7; }

// Example: 2024-03-15 10:30:45 gives date 44 << 9 | 3 << 5 | 15 = 0x586F and time 10 << 11 | 30 <<
// 5 | 22 = 0x53D6, together 0x586F53D6. Odd seconds round down, and years from 2044 on set the top
// bit, so the result is negative.
int32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second) {
    uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (month << 5) | day;
    uint32_t time = (hour << 11) | (minute << 5) | (second / 2);
    return static_cast<int32_t>((date << 16) | time);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = found.cFileName;
        // AddTree recurses into these names, and "." would send it round without end.
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

void MakeSparseFile(const std::string& path, int64_t size) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
    LARGE_INTEGER end{};
    end.QuadPart = size;
    bool ok = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    if (!ok) throw std::runtime_error("cannot size " + path);
}

bool Item::operator==(const Item& other) const {
    return bytes == other.bytes && attributes == other.attributes && CompareFileTime(&written, &other.written) == 0;
}

// GoogleTest calls this when a comparison fails. Times show whole seconds, so two items can differ
// and still print alike.
void PrintTo(const Item& item, std::ostream* out) {
    *out << "{" << item.bytes << ", attributes " << item.attributes << ", written " << LocalTimeText(item.written)
         << "}";
}

namespace {

bool HeldWithoutSharing(const std::string& path) {
    HANDLE file = CreateFileW(base::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    // Another error, such as denied access, counts as not held, and AddTree then goes on to read
    // the file.
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

void AddTree(const std::string& folder, const std::string& prefix, std::map<std::string, Item>& items) {
    for (const std::string& name : FolderEntries(folder)) {
        const std::string path = folder + "\\" + name;
        const DWORD attributes = Attributes(path);
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The time stays zero: adding or deleting an entry changes a folder's own write time
            // and would make equal trees differ.
            items[prefix + name] = {"<folder>", attributes, {}};
            AddTree(path, prefix + name + "\\", items);
        } else if (HeldWithoutSharing(path)) {
            // A live run's lock: what it holds is no content, only that it is held.
            items[prefix + name] = {"<held open>", attributes, {}};
        } else {
            items[prefix + name] = {ReadFileBytes(path), attributes, LastWriteTime(path)};
        }
    }
}

}  // namespace

std::map<std::string, Item> Snapshot(const std::string& folder) {
    std::map<std::string, Item> items;
    AddTree(folder, "", items);
    return items;
}
