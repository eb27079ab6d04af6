/*
 * Splits a path after its last backslash or colon: "C:\a\b.txt" gives "C:\a\" and "b.txt", and
 * "C:b.txt" gives "C:" and "b.txt". The two parts joined give the path again.
 */
#include "base/paths.h"

namespace base {
namespace {

size_t LastDelimiter(std::string_view path) { return path.find_last_of("\\:"); }

}  // namespace

std::string ExtractFilePath(std::string_view path) {
    size_t at = LastDelimiter(path);
    return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
}

std::string ExtractFileName(std::string_view path) {
    size_t at = LastDelimiter(path);
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string out(path);
    if (out.empty() || out.back() != '\\') out.push_back('\\');
    return out;
}

}  // namespace base
