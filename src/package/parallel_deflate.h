#pragma once
// One ordinary zlib stream made on several threads, the way parallel gzip tools make
// theirs: the input is cut into blocks of a fixed size; each block is raw-deflated on
// its own with the 32 KiB of input before it as its dictionary and ends with a sync
// flush (the last with finish), so the blocks join into one deflate stream. The zlib
// header is written once and the Adler-32 of the whole is combined from the blocks'.
//
// Independent blocks instead take no dictionary and end with a full flush, so each one
// inflates on its own; the index of their offsets (block_index.h) follows the stream.
//
// Block boundaries depend only on the number of bytes given, never on timing, so the
// output is the same bytes whatever the thread count. At most a few blocks per thread
// are held at once, however long the input.
#include <cstddef>
#include <memory>

#include "base/stream.h"

namespace package {

class ParallelDeflater {
public:
    static constexpr size_t kDefaultBlockSize = 256 * 1024;
    // Independent blocks lose a little where a block starts without the input before
    // it; 1 MiB keeps that near 0.3 % (docs/performance.md) and still gives a 64 MiB
    // package 64 blocks to share among the cores that load it.
    static constexpr size_t kIndependentBlockSize = 1024 * 1024;
    enum class Blocks { Chained, Independent };
    // How many blocks per thread may wait to be compressed or written.
    static constexpr size_t kBlocksInFlightPerThread = 3;

    // level: zlib's 0 to 9; threads >= 1 (1 compresses on the caller's thread);
    // blockSize > 0. out is not owned and is written only on the caller's thread.
    ParallelDeflater(base::Stream& out, int level, int threads, size_t blockSize = kDefaultBlockSize,
                     Blocks blocks = Blocks::Chained);
    ~ParallelDeflater();
    ParallelDeflater(const ParallelDeflater&) = delete;
    ParallelDeflater& operator=(const ParallelDeflater&) = delete;

    void Write(const void* bytes, size_t count);
    // Ends the stream and writes everything still held (and, for independent blocks,
    // the index after it). Nothing more may be written.
    void Finish();

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

}  // namespace package
