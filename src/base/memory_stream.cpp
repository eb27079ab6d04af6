/*
 * Holds a byte stream in one of two forms: bytes borrowed from a shared owner, or a list of blocks
 * of its own. Reading works on either form from any position, but appending needs the position at
 * the end and first turns borrowed bytes into blocks. Both ways of appending ask for free space at
 * the end, fill it and then advance the size, so the size counts bytes that really arrived while
 * the capacity may run ahead of it.
 */
#include "base/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace base {

// Blocks are filled in order and every block but the last is full.
unsigned char* MemoryStream::EndSpace(size_t wanted, size_t& room, bool exact) {
    // A new block is added only when the last one is full; readers rely on this when they find an
    // offset by adding up capacities.
    if (capacity_ == size_) {
        // Small streams get a block of their own size; large ones grow by whole blocks,
        // and when the final size is known the last block is cut to fit.
        size_t capacity = std::clamp<size_t>(wanted, 1, kBlockSize);
        // A first write of 10 bytes gets a 10-byte block, and the next write a whole one. With
        // exact, 1 MiB + 10 bytes end up in blocks of 1 MiB and 10.
        if (!blocks_.empty() && !exact) capacity = kBlockSize;
        blocks_.push_back({std::make_unique_for_overwrite<unsigned char[]>(capacity), capacity});
        capacity_ += capacity;
    }
    Block& last = blocks_.back();
    room = capacity_ - size_;
    // All free room lies in the last block, so its capacity less the room is the part already
    // used.
    return last.bytes.get() + (last.capacity - room);
}

void MemoryStream::Unshare() {
    if (!shared_) return;
    // The local owner keeps the old bytes alive while they are copied. shared_ must be null and
    // size and position zero before Write, which checks the position and calls Unshare again.
    std::shared_ptr<const unsigned char[]> owner = std::move(sharedOwner_);
    const unsigned char* bytes = shared_;
    const size_t size = size_, position = position_;
    shared_ = nullptr;
    size_ = position_ = 0;
    Write(bytes, size);
    position_ = position;
}

void MemoryStream::Write(const void* buffer, size_t count) {
    if (position_ != size_) throw std::logic_error("MemoryStream only appends");
    Unshare();
    auto from = static_cast<const unsigned char*>(buffer);
    while (count > 0) {
        size_t room = 0;
        unsigned char* to = EndSpace(count, room, false);
        size_t n = std::min(room, count);
        std::memcpy(to, from, n);
        from += n;
        count -= n;
        size_ += n;
    }
    position_ = size_;
}

size_t MemoryStream::AppendFrom(Stream& source, size_t count) {
    if (position_ != size_) throw std::logic_error("MemoryStream only appends");
    Unshare();
    size_t total = 0;
    while (count > 0) {
        size_t room = 0;
        unsigned char* to = EndSpace(count, room, true);
        size_t got = source.Read(to, std::min(room, count));
        // A short read leaves room in the block, which the next round fills; a read of zero bytes
        // ends the loop.
        size_ += got;
        total += got;
        count -= got;
        if (got == 0) break;
    }
    position_ = size_;
    return total;
}

size_t MemoryStream::Read(void* buffer, size_t count) {
    auto to = static_cast<unsigned char*>(buffer);
    if (shared_) {
        // Seek keeps the position at or below the size, so this subtraction cannot wrap.
        const size_t n = std::min(count, size_ - position_);
        if (n > 0) std::memcpy(to, shared_ + position_, n);
        position_ += n;
        return n;
    }
    size_t done = 0;
    size_t blockStart = 0;
    for (const Block& b : blocks_) {
        if (done == count || position_ >= size_) break;
        size_t blockEnd = blockStart + b.capacity;
        if (position_ < blockEnd) {
            size_t offset = position_ - blockStart;
            // The smallest of three limits: what the caller still wants, what is left in this
            // block, and what is left of the content, since the last block may have unused room.
            size_t n = std::min({count - done, b.capacity - offset, size_ - position_});
            std::memcpy(to + done, b.bytes.get() + offset, n);
            done += n;
            position_ += n;
        }
        blockStart = blockEnd;
    }
    return done;
}

std::span<const unsigned char> MemoryStream::ContiguousAtPosition() const { return ContiguousAt(position_); }

std::span<const unsigned char> MemoryStream::ContiguousAt(size_t offset) const {
    if (offset >= size_) return {};
    if (shared_) return {shared_ + offset, size_ - offset};
    size_t blockStart = 0;
    for (const Block& b : blocks_) {
        if (offset < blockStart + b.capacity) {
            const size_t inBlock = offset - blockStart;
            return {b.bytes.get() + inBlock, std::min(b.capacity - inBlock, size_ - offset)};
        }
        blockStart += b.capacity;
    }
    return {};
}

void MemoryStream::Seek(int64_t position) {
    // The end itself is a valid target, and the one that makes appending possible again.
    if (position < 0 || position > Size()) throw std::out_of_range("Stream seek out of range");
    position_ = static_cast<size_t>(position);
}

std::vector<unsigned char> MemoryStream::Bytes() const {
    if (shared_) return {shared_, shared_ + size_};
    std::vector<unsigned char> out;
    out.reserve(size_);
    size_t left = size_;
    for (const Block& b : blocks_) {
        size_t n = std::min(left, b.capacity);
        out.insert(out.end(), b.bytes.get(), b.bytes.get() + n);
        left -= n;
    }
    return out;
}

}  // namespace base
