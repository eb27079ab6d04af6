#pragma once
// Inflates the independent blocks of an indexed package (block_index.h) on several
// threads, straight into one buffer of the indexed size, while the calling thread
// reads the file: a block goes to a worker as soon as its bytes are in, and its
// compressed bytes are dropped once it is inflated, so the load holds little more than
// the decompressed bytes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/stream.h"
#include "package/block_index.h"

namespace package {

struct InflatedPackage {
    std::shared_ptr<unsigned char[]> bytes;
    size_t size = 0;
};

// Reads the package from file's current position to its end (packageSize bytes, index
// and footer included), in 64 KiB pieces, and inflates its blocks on threads workers.
// progress runs on the calling thread after each piece and while it waits for the
// workers, with the package's bytes up to the end of the blocks inflated so far
// without a gap: it never falls.
//
// None, once the whole file has been read, when the blocks are not what the index
// says: a header other than zlib's with a 32 KiB window and no dictionary; a block that
// does not inflate on its own to exactly its indexed bytes; a block but the last that
// does not end on a byte boundary between two deflate blocks, or a last one that does
// not end the stream right at the trailer; Adler-32s of the blocks that do not join
// into the trailer's. The bytes are then those of the serial inflate of the same file.
std::optional<InflatedPackage> InflateIndexedBlocks(base::Stream& file, uint64_t packageSize,
                                                    const block_index::BlockIndex& index, int threads,
                                                    const std::function<void(uint64_t inflated)>& progress);

}  // namespace package
