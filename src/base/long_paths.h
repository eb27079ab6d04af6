#pragma once
// Paths in the extended-length form ("\\?\C:\...", "\\?\UNC\server\share\...") that the
// wide Win32 calls take beyond MAX_PATH, and the test whether a path the system resolved
// lies inside a folder. Texts only: nothing here asks the file system.
#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The most UTF-16 units a path may have in the extended-length form, its prefix included.
inline constexpr size_t kMaxExtendedPathUnits = 32767;

// A full path ("C:\a", "\\server\share\a") in the extended-length form. A path already in
// that form, a relative one and a device path ("\\.\") stay as they are: the prefix turns
// off the system's own completion, so it only fits a path that is complete already.
std::string ExtendedLengthPath(std::string_view fullPath);
// The drive-letter or "\\server\share" form of an extended-length path; others as they are.
std::string WithoutExtendedPrefix(std::string_view path);

// True when path is folder itself or lies below it: both as the system resolved them
// (GetFinalPathNameByHandleW, with or without the "\\?\" or "\\?\UNC\" prefix), names
// compared as the file system compares them, and only at a "\" between components, so
// "C:\Product2" is not inside "C:\Product".
bool IsWithinFolder(std::string_view path, std::string_view folder);

}  // namespace base
