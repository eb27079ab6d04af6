/*
 * Inflates a zlib stream held in memory into a byte vector, 64 KB at a time, and throws instead of
 * returning a cut or oversized result.
 */
#include "ui/packed_picture.h"

#include <stdexcept>

#include "base/view_stream.h"
#include "package/decompression_stream.h"

namespace ui {

std::vector<unsigned char> UnpackPicture(std::span<const unsigned char> packed, size_t maxBytes) {
    base::ViewStream source(packed);
    package::TDecompressionStream inflated(source);
    std::vector<unsigned char> bytes;
    constexpr size_t kPiece = 64 * 1024;
    for (;;) {
        const size_t had = bytes.size();
        bytes.resize(had + kPiece);
        const size_t got = inflated.Read(bytes.data() + had, kPiece);
        bytes.resize(had + got);
        // Checked after each piece, so the vector exceeds maxBytes by at most one piece.
        if (bytes.size() > maxBytes) throw std::runtime_error("the packed picture is too large");
        if (got < kPiece) break;
    }
    if (!inflated.Ended()) throw std::runtime_error("the packed picture ends early");
    return bytes;
}

}  // namespace ui
