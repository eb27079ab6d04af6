#pragma once
// A Unix path (as the build and the scripts give it) in the form Wine's programs use:
// drive Z: is "/". Any other path is returned as it is.
#include <string>

inline std::string WindowsPath(const std::string& path) {
    if (path.empty() || path.front() != '/') return path;
    std::string out = "Z:" + path;
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}
