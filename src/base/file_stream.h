#pragma once
// A file as a Stream. The handle is owned and closed by the destructor.
#include <string>

#include "base/stream.h"

namespace base {

// Which other opens the file tolerates while we hold it.
enum class Share { None, Read, ReadWrite };

class FileStream final : public Stream {
public:
    // Opens an existing file for reading.
    static FileStream OpenRead(const std::string& path, Share share);
    // Opens an existing file for reading and writing.
    static FileStream OpenReadWrite(const std::string& path, Share share);
    // Creates the file, or truncates an existing one, for reading and writing, sharing nothing.
    static FileStream Create(const std::string& path);

    FileStream(FileStream&& other) noexcept;
    FileStream& operator=(FileStream&& other) noexcept;
    ~FileStream() override;

    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    int64_t Size() const override;
    int64_t Position() const override;
    void Seek(int64_t position) override;

    // Closes now and reports a failure to flush or close (the destructor cannot).
    void Close();
    const std::string& Path() const { return path_; }

private:
    FileStream(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void* handle_ = nullptr;  // HANDLE on Windows, a FILE* elsewhere
    std::string path_;
};

}  // namespace base
