#pragma once
// Inflates a zlib stream read from a source stream in 64 KiB pieces, telling its
// owner after each piece has been read (OnProgress) so a long load can show progress.
#include <functional>
#include <memory>

#include "base/stream.h"

namespace package {

class TDecompressionStream final : public base::Stream {
public:
    // Starts at the source's current position. The source is not owned.
    explicit TDecompressionStream(base::Stream& source);
    ~TDecompressionStream() override;

    // Delivers decompressed bytes; fewer than count only at the end of the input or
    // of the zlib stream. Throws on every inflate error (bad header, preset
    // dictionary, corrupt data, Adler-32 mismatch).
    size_t Read(void* buffer, size_t count) override;
    void Write(const void*, size_t) override;
    int64_t Size() const override;
    int64_t Position() const override { return delivered_; }
    void Seek(int64_t) override;

    // The share of the source consumed so far, 0..100, rounded to nearest.
    int PercentRead();
    // True once the zlib stream's end has been read and its Adler-32 trailer matched.
    bool Ended() const { return ended_; }

    std::function<void(TDecompressionStream& sender)> OnProgress;

private:
    struct Inflater;
    base::Stream& source_;
    std::unique_ptr<Inflater> inflater_;
    std::unique_ptr<unsigned char[]> input_;
    int64_t sourceSize_ = -1;  // taken at the first PercentRead
    int64_t delivered_ = 0;
    bool ended_ = false;
};

}  // namespace package
