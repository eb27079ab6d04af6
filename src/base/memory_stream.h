#pragma once
// An in-memory byte stream kept in blocks, so that growing it never copies what it
// already holds and never reserves more than a block ahead of the bytes written.
#include <memory>
#include <span>
#include <vector>

#include "base/stream.h"

namespace base {

class MemoryStream final : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(const void* bytes, size_t count) { Write(bytes, count); Seek(0); }
    // A stream over bytes that owner keeps alive, not copied (the loader's inflated
    // package, shared by the nodes' data). Writing copies them into blocks first.
    MemoryStream(std::shared_ptr<const unsigned char[]> owner, std::span<const unsigned char> bytes)
        : sharedOwner_(std::move(owner)), shared_(bytes.data()), size_(bytes.size()) {}

    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    int64_t Size() const override { return static_cast<int64_t>(size_); }
    int64_t Position() const override { return static_cast<int64_t>(position_); }
    void Seek(int64_t position) override;

    // Appends up to count bytes read from source; returns how many arrived. The blocks
    // are cut to the count, so a stream filled this way holds no spare room at its end.
    size_t AppendFrom(Stream& source, size_t count);
    // The whole content as one contiguous copy.
    std::vector<unsigned char> Bytes() const;
    // The bytes from the position to the end of the block that holds them, in place;
    // empty at the end. The position stays: Seek past them to go on. Lets a writer hand
    // the blocks to the system without copying them first.
    std::span<const unsigned char> ContiguousAtPosition() const;
    // The same from offset, whatever the position: another thread may read the bytes
    // this way while the stream's owner reads and seeks it, as long as nobody writes.
    std::span<const unsigned char> ContiguousAt(size_t offset) const;

    // Streams larger than this are kept in blocks of this size.
    static constexpr size_t kBlockSize = size_t{1} << 20;

private:
    struct Block {
        std::unique_ptr<unsigned char[]> bytes;
        size_t capacity = 0;
    };
    // Makes room for at least one more byte at the end and returns the free span. exact:
    // wanted is all that will come, so a new block need not be larger.
    unsigned char* EndSpace(size_t wanted, size_t& room, bool exact);
    // Turns shared bytes into blocks of its own before they change.
    void Unshare();

    std::shared_ptr<const unsigned char[]> sharedOwner_;
    const unsigned char* shared_ = nullptr;  // the bytes when shared, else none
    std::vector<Block> blocks_;
    size_t capacity_ = 0;
    size_t size_ = 0;
    size_t position_ = 0;
};

}  // namespace base
