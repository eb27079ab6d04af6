/*
 * Pulls compressed bytes from a source stream into a fixed buffer and inflates them straight into
 * the caller's memory, forwards only. The zlib state and the unread rest of the buffer live on
 * between calls, so Read goes on where the last call stopped, whatever the counts. Once the zlib
 * stream has ended, ended_ stays set and Read gives 0.
 */
#include "package/decompression_stream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

#include "base/text.h"
#include "package/format.h"

namespace package {

struct TDecompressionStream::Inflater {
    // Zeroed fields make zlib use its own allocator, and avail_in at 0 makes the first Read fetch
    // a piece.
    z_stream z{};
    Inflater() {
        // 15 bits: a zlib header (no gzip, no raw deflate) with a window up to 32 KiB.
        if (inflateInit2(&z, 15) != Z_OK) throw std::runtime_error("zlib: cannot start the decompressor");
    }
    ~Inflater() { inflateEnd(&z); }
};

TDecompressionStream::TDecompressionStream(base::Stream& source)
    : source_(source),
      inflater_(std::make_unique<Inflater>()),
      input_(std::make_unique<unsigned char[]>(format::kPiece)) {}

TDecompressionStream::~TDecompressionStream() = default;

size_t TDecompressionStream::Read(void* buffer, size_t count) {
    if (count == 0 || ended_) return 0;
    z_stream& z = inflater_->z;
    auto out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < count) {
        if (z.avail_in == 0) {
            size_t got = source_.Read(input_.get(), format::kPiece);
            // The source ran out before the zlib stream did: the call returns what it has and
            // ended_ stays false, which tells a truncated stream from a complete one.
            if (got == 0) break;
            z.next_in = input_.get();
            z.avail_in = static_cast<uInt>(got);
            if (OnProgress) OnProgress(*this);
        }
        z.next_out = out + done;
        // zlib counts in uInt, so a larger request is filled in several rounds.
        z.avail_out = static_cast<uInt>(std::min<size_t>(count - done, UINT_MAX));
        uInt before = z.avail_out;
        int rc = inflate(&z, Z_NO_FLUSH);
        done += before - z.avail_out;
        if (rc == Z_STREAM_END) {
            ended_ = true;
            break;
        }
        if (rc == Z_NEED_DICT) throw std::runtime_error("zlib: the stream asks for a preset dictionary");
        // Z_BUF_ERROR only means "needs more input"; with input left it would spin.
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_in == 0))
            throw std::runtime_error(std::string("zlib: ") + (z.msg ? z.msg : "corrupt data"));
    }
    delivered_ += static_cast<int64_t>(done);
    return done;
}

int TDecompressionStream::PercentRead() {
    // At least 1, so that an empty source does not lead to a division by zero.
    if (sourceSize_ < 0) sourceSize_ = std::max<int64_t>(source_.Size(), 1);
    return base::MulDiv64(100, source_.Position(), sourceSize_);
}

void TDecompressionStream::Write(const void*, size_t) {
    throw std::logic_error("a decompression stream is read only");
}

int64_t TDecompressionStream::Size() const { throw std::logic_error("a decompression stream has no size"); }

void TDecompressionStream::Seek(int64_t) { throw std::logic_error("a decompression stream cannot seek"); }

}  // namespace package
