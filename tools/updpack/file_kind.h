#pragma once
// What a file looks like when it is not a package, so that a command given the wrong
// file can say what it got instead of only "missing or corrupt".
#include <optional>
#include <string>
#include <string_view>

namespace updpack {

// None when the file starts the way a package does (a zlib header); otherwise a short
// description ending the sentence "'x' is ...", e.g. "an empty file" or "a TOML
// manifest, not a package; build it with updpack build".
std::optional<std::string> NotAPackage(const std::string& path);

// The same judgement from the file's first bytes (up to 4 KiB) and its size.
std::optional<std::string> DescribeNonPackage(std::string_view head, int64_t size);

}  // namespace updpack
