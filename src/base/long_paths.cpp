#include "base/long_paths.h"

#include "base/unicode.h"

namespace base {

namespace {

constexpr std::string_view kExtendedPrefix = "\\\\?\\";
constexpr std::string_view kExtendedUncPrefix = "\\\\?\\UNC\\";

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string ExtendedLengthPath(std::string_view fullPath) {
    if (fullPath.starts_with(kExtendedPrefix)) return std::string(fullPath);
    if (fullPath.size() >= 3 && IsDriveLetter(fullPath[0]) && fullPath[1] == ':' && fullPath[2] == '\\')
        return std::string(kExtendedPrefix) + std::string(fullPath);
    // "\\server\share": neither "\\.\" nor "\\?\" (a device or an object name).
    if (fullPath.size() > 2 && fullPath.starts_with("\\\\") && fullPath[2] != '.' && fullPath[2] != '?' &&
        fullPath[2] != '\\')
        return std::string(kExtendedUncPrefix) + std::string(fullPath.substr(2));
    return std::string(fullPath);
}

std::string WithoutExtendedPrefix(std::string_view path) {
    // The UNC prefix compares without case, as the system reads it.
    if (path.size() >= kExtendedUncPrefix.size() && path.starts_with(kExtendedPrefix) &&
        SameName(path.substr(kExtendedPrefix.size(), 4), "UNC\\"))
        return "\\\\" + std::string(path.substr(kExtendedUncPrefix.size()));
    if (path.starts_with(kExtendedPrefix)) return std::string(path.substr(kExtendedPrefix.size()));
    return std::string(path);
}

bool IsWithinFolder(std::string_view path, std::string_view folder) {
    // Folded one UTF-16 unit at a time, so lengths and positions stay those of the text.
    const std::u16string inside = FoldedName(WithoutExtendedPrefix(path));
    std::u16string outer = FoldedName(WithoutExtendedPrefix(folder));
    while (!outer.empty() && outer.back() == u'\\') outer.pop_back();
    if (outer.empty() || !inside.starts_with(outer)) return false;
    return inside.size() == outer.size() || inside[outer.size()] == u'\\';
}

}  // namespace base
