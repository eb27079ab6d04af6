// The native build's file stream, for updpack and the portable tests. POSIX has no
// share modes, so Share is accepted and ignored.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "base/file_stream.h"

namespace base {
namespace {

std::FILE* File(void* handle) { return static_cast<std::FILE*>(handle); }

// Reads errno, so call it straight after the failed operation, before anything else can change it.
[[noreturn]] void Fail(const char* what, const std::string& path) {
    throw std::runtime_error(std::string(what) + " '" + path + "': " + std::strerror(errno));
}


}  // namespace

FileStream FileStream::OpenRead(const std::string& path, Share) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) Fail("Cannot open file", path);
    return FileStream(f, path);
}

// "r+b" keeps the contents and fails when the file does not exist, where "w+b" in Create would
// empty or make it.
FileStream FileStream::OpenReadWrite(const std::string& path, Share) {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) Fail("Cannot open file", path);
    return FileStream(f, path);
}

FileStream FileStream::Create(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    if (!f) Fail("Cannot create file", path);
    return FileStream(f, path);
}

// The source is left with a null handle, so its destructor closes nothing and the file has one
// owner.
FileStream::FileStream(FileStream&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
    // Without this test, assigning a stream to itself would close the file it is meant to keep.
    if (this != &other) {
        if (handle_) std::fclose(File(handle_));
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

FileStream::~FileStream() {
    if (handle_) std::fclose(File(handle_));
}

void FileStream::Close() {
    if (!handle_) return;
    // The handle is cleared before the result is looked at: fclose releases the file even when it
    // fails, so neither the destructor nor a second Close may touch it again.
    int rc = std::fclose(File(std::exchange(handle_, nullptr)));
    if (rc != 0) Fail("Cannot write file", path_);
}

size_t FileStream::Read(void* buffer, size_t count) {
    size_t got = std::fread(buffer, 1, count, File(handle_));
    // A short count alone means the end of the file and is returned as it is; only a stream error
    // throws.
    if (got < count && std::ferror(File(handle_))) Fail("Cannot read file", path_);
    return got;
}

void FileStream::Write(const void* buffer, size_t count) {
    // Data may still sit in the stdio buffer after this returns, so a full disk may show only in
    // Close.
    if (count && std::fwrite(buffer, 1, count, File(handle_)) != count) Fail("Cannot write file", path_);
}

int64_t FileStream::Size() const {
    std::FILE* f = File(handle_);
    // Measures by moving to the end and back, so the shared file position changes for a moment
    // although the method is const.
    long long here = ftello(f);
    if (fseeko(f, 0, SEEK_END) != 0) Fail("Cannot seek in file", path_);
    long long end = ftello(f);
    fseeko(f, here, SEEK_SET);
    return end;
}

int64_t FileStream::Position() const { return ftello(File(handle_)); }

// On a stream that both reads and writes, C requires a reposition or flush when switching from
// writing to reading; this call serves as one.
void FileStream::Seek(int64_t position) {
    if (fseeko(File(handle_), position, SEEK_SET) != 0) Fail("Cannot seek in file", path_);
}

}  // namespace base
