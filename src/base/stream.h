#pragma once
// A seekable byte stream: the one shape in which package data, loose files and
// targets move through the program.
#include <cstddef>
#include <cstdint>

namespace base {

class Stream {
public:
    virtual ~Stream() = default;
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Reads up to count bytes; fewer only at the end of the stream.
    virtual size_t Read(void* buffer, size_t count) = 0;
    // Writes all count bytes or throws.
    virtual void Write(const void* buffer, size_t count) = 0;
    virtual int64_t Size() const = 0;
    virtual int64_t Position() const = 0;
    virtual void Seek(int64_t position) = 0;
};

}  // namespace base
