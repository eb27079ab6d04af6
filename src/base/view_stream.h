#pragma once
// A read-only stream over bytes that someone else owns and keeps alive, such as a
// section of the program's own mapped image: nothing is copied.
#include <algorithm>
#include <cstring>
#include <span>
#include <stdexcept>

#include "base/stream.h"

namespace base {

class ViewStream final : public Stream {
public:
    explicit ViewStream(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    size_t Read(void* buffer, size_t count) override {
        const size_t n = std::min(count, bytes_.size() - position_);
        if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }
    void Write(const void*, size_t) override { throw std::logic_error("a ViewStream is read-only"); }
    int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
    // All the bytes, whatever the position.
    std::span<const unsigned char> Bytes() const { return bytes_; }
    int64_t Position() const override { return static_cast<int64_t>(position_); }
    void Seek(int64_t position) override {
        if (position < 0 || static_cast<uint64_t>(position) > bytes_.size())
            throw std::out_of_range("seek outside a ViewStream");
        position_ = static_cast<size_t>(position);
    }

private:
    std::span<const unsigned char> bytes_;
    size_t position_ = 0;
};

}  // namespace base
