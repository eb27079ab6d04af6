#pragma once
// The design's pictures are kept in the program packed with zlib: a bitmap of gradients
// and flat shapes packs to a tenth of its size or less.
#include <cstddef>
#include <span>
#include <vector>

namespace ui {

// The bytes of a zlib stream, at most maxBytes of them. Throws std::runtime_error for a
// stream that is damaged, unfinished or longer.
std::vector<unsigned char> UnpackPicture(std::span<const unsigned char> packed, size_t maxBytes);

}  // namespace ui
