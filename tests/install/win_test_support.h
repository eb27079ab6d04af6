#pragma once
// Helpers for the install tests that run under Wine: a registry key of the test's own,
// helper windows that never outlive a test, file times and folder listings.
#include <windows.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// A key of its own for the running test under HKCU\Software\UpdTests, removed with all
// it holds when the test ends (and before it starts, in case an earlier run left it).
class ScratchKey {
public:
    ScratchKey();
    ~ScratchKey();
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    // The key's path under HKCU, without a leading "\".
    const std::string& Path() const { return path_; }
    // Creates subPath (relative to the key; empty: the key itself) and stores a value as given.
    void SetRaw(const std::string& subPath, const std::string& name, DWORD type, const std::string& bytes) const;
    // Creates a volatile key at subPath.
    void CreateVolatile(const std::string& subPath) const;
    bool Exists(const std::string& subPath) const;
    // Type and bytes of a value; REG_NONE and "<missing>" when it cannot be read.
    std::pair<DWORD, std::string> Raw(const std::string& subPath, const std::string& name) const;

private:
    std::string Full(const std::string& subPath) const;
    std::string path_;
};

// A top-level (or child) window of the STATIC class, hidden unless asked, destroyed
// with the object.
class TestWindow {
public:
    TestWindow(const std::string& title, HWND parent = nullptr, bool visible = false);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND Get() const { return window_; }

private:
    HWND window_;
};

// The local date and time of a UTC file time, as "YYYY-MM-DD hh:mm:ss".
std::string LocalTimeText(const FILETIME& utc);
// Last-write and creation times of a file (UTC).
FILETIME LastWriteTime(const std::string& path);
FILETIME CreationTime(const std::string& path);
// The system's current time (UTC) as a file time.
FILETIME Now();
// Seconds from a to b.
double SecondsBetween(const FILETIME& a, const FILETIME& b);
// A packed DOS date-time, as a file entry's value holds it.
int32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second);

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> FolderEntries(const std::string& folder);
// The attributes of path, INVALID_FILE_ATTRIBUTES when it does not exist.
DWORD Attributes(const std::string& path);
// A file of size bytes made by moving its end, which Wine's hosts keep as a hole.
void MakeSparseFile(const std::string& path, int64_t size);

// Everything a rollback must restore about one file or folder: bytes ("<folder>" for a
// folder), attributes and, for a file, the last-write time.
struct Item {
    std::string bytes;
    DWORD attributes = 0;
    FILETIME written{};
    bool operator==(const Item& other) const;
};
void PrintTo(const Item& item, std::ostream* out);
// The folder's whole tree, by path relative to it.
std::map<std::string, Item> Snapshot(const std::string& folder);
