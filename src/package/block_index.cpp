/*
 * Turns a list of block offsets into the bytes appended after a zlib stream, and reads them back
 * from the end of a package. Encode lays out index and footer in one buffer. Find notes the stream
 * position, lets Read work backwards from the footer to the index, and then seeks back. An index
 * is handed out only when markers, length, checksum and block count agree and Fits has passed the
 * offsets; otherwise the caller gets none.
 */
#include "package/block_index.h"

#include <zlib.h>

#include <cstring>
#include <exception>

#include "base/little_endian.h"

namespace package::block_index {

namespace {

uint32_t Crc32(const uint8_t* bytes, size_t count) {
    return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), bytes, static_cast<uInt>(count)));
}

bool ReadExactly(base::Stream& file, void* buffer, size_t count) { return file.Read(buffer, count) == count; }

// The offsets of a decoded index against the package they are to describe.
bool Fits(const BlockIndex& index) {
    const std::vector<Block>& blocks = index.blocks;
    // Needs at least one block; Read has made sure of that with its smallest length and its count
    // test.
    if (blocks[0].compressed != kZlibHeaderSize || blocks[0].decompressed != 0) return false;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const uint64_t start = blocks[i].compressed, end = index.CompressedEnd(i);
        const uint64_t from = blocks[i].decompressed, to = index.DecompressedEnd(i);
        // Each end is the next block's start, so these tests chain all offsets up to the trailer
        // and the decompressed size. They also come before the subtractions below, which would
        // wrap on unsigned values in the wrong order.
        if (end <= start || to < from) return false;
        if (to - from > (end - start) * kMaxInflateRatio) return false;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> Encode(const std::vector<Block>& blocks, uint64_t decompressedSize) {
    const size_t length = kFixedSize + blocks.size() * kBlockEntrySize;
    std::vector<uint8_t> out(length + kFooterSize);
    uint8_t* p = out.data();
    std::memcpy(p, kIndexMarker, 8);
    base::StoreLE32(p + 8, static_cast<uint32_t>(blocks.size()));
    base::StoreLE64(p + 12, decompressedSize);
    for (size_t i = 0; i < blocks.size(); ++i) {
        base::StoreLE64(p + 20 + i * kBlockEntrySize, blocks[i].compressed);
        base::StoreLE64(p + 28 + i * kBlockEntrySize, blocks[i].decompressed);
    }
    // The checksum covers all before its own 4 bytes. With one block the length is 24 + 16 = 40:
    // the CRC-32 covers bytes 0 to 35 and lies at 36, and the footer follows at 40.
    base::StoreLE32(p + length - 4, Crc32(p, length - 4));
    std::memcpy(p + length, kFooterMarker, 8);
    base::StoreLE32(p + length + 8, static_cast<uint32_t>(length));
    return out;
}

namespace {

std::optional<BlockIndex> Read(base::Stream& file, int64_t start, uint64_t packageSize) {
    constexpr uint64_t kSmallest = kZlibHeaderSize + 1 + kTrailerSize + kFixedSize + kBlockEntrySize + kFooterSize;
    // At 2 + 1 + 4 + 24 + 16 + 12 = 59 bytes and up, none of the subtractions from packageSize
    // below can wrap.
    if (packageSize < kSmallest) return std::nullopt;
    uint8_t footer[kFooterSize];
    file.Seek(start + static_cast<int64_t>(packageSize - kFooterSize));
    if (!ReadExactly(file, footer, kFooterSize) || std::memcmp(footer, kFooterMarker, 8) != 0) return std::nullopt;
    const uint64_t length = base::LoadLE32(footer + 8);
    // The index must be the fixed part plus one or more whole entries: 56 gives (56 - 24) / 16 = 2
    // blocks, 60 is refused. All this is settled before the length sizes an allocation.
    if (length < kFixedSize + kBlockEntrySize || (length - kFixedSize) % kBlockEntrySize != 0 ||
        length > packageSize - kFooterSize - kTrailerSize - kZlibHeaderSize - 1 ||
        (length - kFixedSize) / kBlockEntrySize > kMaxBlocks)
        return std::nullopt;

    // Backed by the file: the length lies within it.
    const uint64_t indexStart = packageSize - kFooterSize - length;
    std::vector<uint8_t> bytes(length);
    file.Seek(start + static_cast<int64_t>(indexStart));
    if (!ReadExactly(file, bytes.data(), bytes.size())) return std::nullopt;
    if (std::memcmp(bytes.data(), kIndexMarker, 8) != 0) return std::nullopt;
    if (base::LoadLE32(bytes.data() + length - 4) != Crc32(bytes.data(), length - 4)) return std::nullopt;
    const uint32_t count = base::LoadLE32(bytes.data() + 8);
    // The stored count must match the one the length implies, or the loop below could read past
    // the end of bytes.
    if (count != (length - kFixedSize) / kBlockEntrySize) return std::nullopt;

    BlockIndex index;
    index.decompressedSize = base::LoadLE64(bytes.data() + 12);
    index.trailer = indexStart - kTrailerSize;
    index.blocks.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes.data() + 20 + size_t{i} * kBlockEntrySize;
        index.blocks[i] = {base::LoadLE64(entry), base::LoadLE64(entry + 8)};
    }
    if (!Fits(index)) return std::nullopt;
    return index;
}

}  // namespace

std::optional<BlockIndex> Find(base::Stream& file, uint64_t packageSize) {
    const int64_t start = file.Position();
    std::optional<BlockIndex> index;
    try {
        index = Read(file, start, packageSize);
    } catch (const std::exception&) {
        // A file that cannot seek or read here loads the serial way, which says why.
    }
    file.Seek(start);
    return index;
}

}  // namespace package::block_index
