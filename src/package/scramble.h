#pragma once
// The position-keyed byte transform applied to every name and value in a package.
#include <string>
#include <string_view>

namespace package {

// Decodes stored bytes; the result has the same length.
std::string UnscrambleText(std::string_view stored);
// The same, decoding the bytes where they are.
void UnscrambleInPlace(std::string& stored);
// Encodes a text for storage. Throws std::invalid_argument for a byte that would read
// back as another one.
std::string ScrambleText(std::string_view text);

}  // namespace package
