#pragma once
// Path texts with Windows rules: "\" separates folders, a drive ends in ":".
#include <string>
#include <string_view>

namespace base {

// The folder part, up to and including the last "\" or ":"; empty when there is none.
std::string ExtractFilePath(std::string_view path);
// What follows the last "\" or ":".
std::string ExtractFileName(std::string_view path);
// The path with a "\" added unless it already ends in one.
std::string IncludeTrailingPathDelimiter(std::string_view path);

}  // namespace base
