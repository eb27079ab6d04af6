// Files through CreateFileW, so the share modes are the system's own; paths are UTF-8.
#include <windows.h>

#include <stdexcept>
#include <utility>

#include "base/file_stream.h"
#include "base/system_error.h"
#include "base/unicode.h"

namespace base {
namespace {

HANDLE H(void* handle) { return static_cast<HANDLE>(handle); }

// The result says what others may do with the file while this handle is open; 0 refuses every
// further open until it is closed.
DWORD ShareFlags(Share share) {
    switch (share) {
        case Share::None: return 0;
        case Share::Read: return FILE_SHARE_READ;
        case Share::ReadWrite: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    }
    return 0;
}

// CreateFileW reports failure as INVALID_HANDLE_VALUE, not null. Throwing here keeps that value
// out of handle_, where null alone means that no file is open.
HANDLE OpenHandle(const std::string& path, DWORD access, DWORD share, DWORD disposition, const char* what) {
    HANDLE h = CreateFileW(Wide(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) ThrowLastError(std::string(what) + " '" + path + "'");
    return h;
}

}  // namespace

FileStream FileStream::OpenRead(const std::string& path, Share share) {
    return FileStream(OpenHandle(path, GENERIC_READ, ShareFlags(share), OPEN_EXISTING, "Cannot open file"), path);
}

FileStream FileStream::OpenReadWrite(const std::string& path, Share share) {
    return FileStream(OpenHandle(path, GENERIC_READ | GENERIC_WRITE, ShareFlags(share), OPEN_EXISTING,
                                 "Cannot open file"),
                      path);
}

// CREATE_ALWAYS empties a file that already exists, and share mode 0 keeps others out until the
// stream is closed.
FileStream FileStream::Create(const std::string& path) {
    return FileStream(OpenHandle(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, "Cannot create file"), path);
}

// The source is left with a null handle, so its destructor does not close the handle that now
// belongs to this object.
FileStream::FileStream(FileStream&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
    // Without this test a self-move would close the handle and then store the closed value again.
    if (this != &other) {
        if (handle_) CloseHandle(H(handle_));
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

FileStream::~FileStream() {
    // A failed close goes unreported here, since a destructor must not throw; call Close() first
    // where the failure matters.
    if (handle_) CloseHandle(H(handle_));
}

void FileStream::Close() {
    // handle_ becomes null before the result is known, so after a failed close the destructor does
    // not try again, and a second Close() does nothing.
    if (handle_ && !CloseHandle(H(std::exchange(handle_, nullptr)))) ThrowLastError("Cannot close file '" + path_ + "'");
}

size_t FileStream::Read(void* buffer, size_t count) {
    size_t done = 0;
    auto to = static_cast<char*>(buffer);
    while (done < count) {
        // ReadFile takes a 32-bit count, so large reads go in pieces of at most 1 GiB. A plain
        // cast would turn 4 GiB into 0, which looks like the end of the file.
        DWORD want = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(H(handle_), to + done, want, &got, nullptr)) ThrowLastError("Cannot read file '" + path_ + "'");
        // Success with zero bytes is the end of the file; the caller sees it as a count smaller
        // than asked.
        if (got == 0) break;
        done += got;
    }
    return done;
}

void FileStream::Write(const void* buffer, size_t count) {
    size_t done = 0;
    auto from = static_cast<const char*>(buffer);
    while (done < count) {
        DWORD want = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(H(handle_), from + done, want, &put, nullptr)) ThrowLastError("Cannot write file '" + path_ + "'");
        // A write that succeeds but takes nothing would otherwise repeat this loop forever.
        if (put == 0) throw std::runtime_error("Cannot write file '" + path_ + "'");
        done += put;
    }
}

int64_t FileStream::Size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(H(handle_), &size)) ThrowLastError("Cannot read the size of '" + path_ + "'");
    return size.QuadPart;
}

int64_t FileStream::Position() const {
    LARGE_INTEGER zero{}, here{};
    // Moving by zero from the current place reports the position and leaves it unchanged.
    if (!SetFilePointerEx(H(handle_), zero, &here, FILE_CURRENT)) ThrowLastError("Cannot seek in '" + path_ + "'");
    return here.QuadPart;
}

void FileStream::Seek(int64_t position) {
    LARGE_INTEGER to{};
    to.QuadPart = position;
    if (!SetFilePointerEx(H(handle_), to, nullptr, FILE_BEGIN)) ThrowLastError("Cannot seek in '" + path_ + "'");
}

}  // namespace base
