#pragma once
// The index of independently compressed blocks that `updpack build` appends after the
// zlib stream, so that a reader can inflate the blocks on several cores. Bytes after
// the stream are ignored by every zlib reader, so the file stays one ordinary stream.
//
// After the stream's Adler-32 trailer (integers little-endian, offsets from the
// package's first byte, the zlib header's):
//
//   index   marker            8  "UPDBLKIX"
//           block count       4  1 or more
//           decompressed size 8  of the whole stream
//           blocks            block count x (compressed offset 8, decompressed offset 8)
//           CRC-32            4  of the index from its marker up to here
//   footer  marker            8  "UPDBLKFT"
//           index length      4  bytes of the index, marker to CRC-32
//
// Block 0 starts right after the 2-byte zlib header; each block ends where the next
// starts, the last right before the trailer. Each block is raw deflate data that needs
// no bytes before it (no matches into an earlier block); every block but the last ends
// on a byte boundary after a full flush, the last holds the final-block bit.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/stream.h"

namespace package::block_index {

inline constexpr char kIndexMarker[8] = {'U', 'P', 'D', 'B', 'L', 'K', 'I', 'X'};
inline constexpr char kFooterMarker[8] = {'U', 'P', 'D', 'B', 'L', 'K', 'F', 'T'};
inline constexpr size_t kFooterSize = 12;
inline constexpr size_t kFixedSize = 8 + 4 + 8 + 4;  // the index without its blocks
inline constexpr size_t kBlockEntrySize = 16;
inline constexpr size_t kZlibHeaderSize = 2;
inline constexpr size_t kTrailerSize = 4;
// More blocks than any package needs (a 1 MiB block size gives 4096 per 4 GiB); keeps
// the index of a hostile file small.
inline constexpr uint32_t kMaxBlocks = 1u << 20;
// Deflate cannot expand one byte to more than about 1032.
inline constexpr uint64_t kMaxInflateRatio = 1032;

struct Block {
    uint64_t compressed = 0;    // offset of its first byte in the package
    uint64_t decompressed = 0;  // offset of its first byte in the decompressed stream
};

struct BlockIndex {
    std::vector<Block> blocks;
    uint64_t decompressedSize = 0;
    uint64_t trailer = 0;  // where the Adler-32 trailer starts: the end of the last block

    uint64_t CompressedEnd(size_t i) const { return i + 1 < blocks.size() ? blocks[i + 1].compressed : trailer; }
    uint64_t DecompressedEnd(size_t i) const {
        return i + 1 < blocks.size() ? blocks[i + 1].decompressed : decompressedSize;
    }
};

// The index and footer bytes for blocks written so (blocks[0].compressed == 2).
std::vector<uint8_t> Encode(const std::vector<Block>& blocks, uint64_t decompressedSize);

// The index at the end of a package of packageSize bytes that starts at file's current
// position, when its footer, marker and CRC-32 hold and its offsets fit the package:
// block 0 at 2 and decompressed 0, compressed offsets rising up to the trailer,
// decompressed ones never falling and within the size, no block claiming more than
// deflate could give. Otherwise none. The file is back at its position afterwards.
std::optional<BlockIndex> Find(base::Stream& file, uint64_t packageSize);

}  // namespace package::block_index
