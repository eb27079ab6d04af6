#pragma once
// File system queries and changes with the system's own rules (ANSI paths).
#include <string>

namespace platform {

// True only for an existing file; a folder of that name gives false.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder and every missing parent; false when it cannot.
bool ForceDirectories(const std::string& path);

}  // namespace platform
