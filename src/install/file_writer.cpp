#include "install/file_writer.h"

#include <windows.h>

#include <stdexcept>
#include <utility>

#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/win32_error.h"

namespace {

class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ~ScopedHandle() { Close(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    void Close() {
        if (Valid()) CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
    }

private:
    HANDLE handle_;
};

// Sets the last-write time from a packed DOS date-time in local time. Creation and
// last-access times stay. A negative or invalid date, or a failure, changes nothing.
void SetLastWriteTime(const std::string& path, int32_t fileDate) {
    if (fileDate < 0) return;
    auto packed = static_cast<uint32_t>(fileDate);
    FILETIME local{}, utc{};
    if (!DosDateTimeToFileTime(static_cast<WORD>(packed >> 16), static_cast<WORD>(packed & 0xFFFF), &local)) return;
    if (!LocalFileTimeToFileTime(&local, &utc)) return;
    ScopedHandle file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Valid()) SetFileTime(file.Get(), nullptr, nullptr, &utc);
}

// A new, empty file with a unique name in folder.
std::string MakeTemporaryFile(const std::string& folder) {
    char name[MAX_PATH] = {};
    if (!GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "upd", 0, name))
        platform::ThrowLastError("Cannot create a temporary file in '" + folder + "'");
    return name;
}

}  // namespace

bool WriteStreamToFile(platform::Stream& source, const std::string& fileName, int32_t fileDate) {
    std::string temporary;
    DWORD oldAttributes = INVALID_FILE_ATTRIBUTES;
    try {
        std::string folder = platform::ExtractFilePath(fileName);
        platform::ForceDirectories(folder);
        if (platform::DirectoryExists(fileName)) return false;

        if (platform::FileExists(fileName)) {
            oldAttributes = GetFileAttributesA(fileName.c_str());
            SetFileAttributesA(fileName.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        // Hold an existing target without sharing while the new bytes are written, as
        // writing it in place would: a target that someone else has open, or that may
        // not be replaced, fails here before anything is written.
        ScopedHandle target(oldAttributes == INVALID_FILE_ATTRIBUTES
                                ? INVALID_HANDLE_VALUE
                                : CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (oldAttributes != INVALID_FILE_ATTRIBUTES && !target.Valid())
            platform::ThrowLastError("Cannot open '" + fileName + "'");

        temporary = MakeTemporaryFile(folder);
        {
            platform::FileStream out = platform::FileStream::Create(temporary);
            platform::CopyStream(source, out, source.Size());
            out.Close();
        }
        SetLastWriteTime(temporary, fileDate);

        target.Close();
        if (!MoveFileExA(temporary.c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            platform::ThrowLastError("Cannot replace '" + fileName + "'");
        return true;
    } catch (...) {
    }
    if (!temporary.empty()) DeleteFileA(temporary.c_str());
    // The old file is still in place: give it back its attributes.
    if (oldAttributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(fileName.c_str(), oldAttributes);
    return false;
}
