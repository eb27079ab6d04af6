/*
 * Turns paths into their extended-length form and asks the system where an open handle really
 * leads. GrowingText supplies buffers for both kinds of path query, and OpenWith is the single
 * place where files are opened, with the access mask as the only difference between its two
 * callers. Failures come back as empty values, not exceptions.
 */
#include <windows.h>

#include "platform/final_path.h"

#include <vector>

#include "base/long_paths.h"
#include "base/unicode.h"

namespace platform {

namespace {

// Calls fill(buffer, size) until the text fits: such calls give the size they need
// (terminator included) when the buffer is short, the length without it when it fits.
template <class Fill>
std::wstring GrowingText(Fill fill) {
    std::wstring text(MAX_PATH, L'\0');
    // The text can grow between two calls, for instance when the file is renamed, so the size is
    // asked for again, but at most four times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD length = fill(text.data(), static_cast<DWORD>(text.size()));
        if (length == 0) return std::wstring();
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        // The answer counts the terminator: a path of 300 characters asks for 301, and the next
        // call returns 300, which is below the size and fits.
        text.resize(length);
    }
    return std::wstring();
}

}  // namespace

std::string LongPathOf(const std::string& path) {
    const std::wstring wide = base::Wide(path);
    const std::wstring full = GrowingText(
        [&](wchar_t* buffer, DWORD size) { return GetFullPathNameW(wide.c_str(), size, buffer, nullptr); });
    // The path is completed first because the system does not resolve "." or ".." or turn slashes
    // round behind the "\\?\" prefix.
    return base::ExtendedLengthPath(full.empty() ? path : base::Utf8(full));
}

namespace {

FileHandle OpenWith(const std::string& path, DWORD access) {
    // Full sharing keeps this handle from blocking others' reads, writes or deletes; the backup
    // flag is needed to open folders.
    return FileHandle(CreateFileW(base::Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

FileHandle OpenToQuery(const std::string& path) { return OpenWith(path, FILE_READ_ATTRIBUTES); }

FileHandle OpenToInspect(const std::string& path) { return OpenWith(path, FILE_READ_ATTRIBUTES | READ_CONTROL); }

std::string ResolvedPathOf(const FileHandle& file) {
    if (!file) return std::string();
    const std::wstring path = GrowingText([&](wchar_t* buffer, DWORD size) {
        return GetFinalPathNameByHandleW(file.Get(), buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
    return base::Utf8(path);
}

std::optional<VolumePath> VolumePathOf(const FileHandle& file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.Get(), &info)) return std::nullopt;
    // FILE_NAME_INFO and the longest name a path can have, in bytes.
    std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + 65536);
    auto* name = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
    if (!GetFileInformationByHandleEx(file.Get(), FileNameInfo, name, static_cast<DWORD>(buffer.size())))
        return std::nullopt;
    return VolumePath{info.dwVolumeSerialNumber,
                      base::Utf8(std::wstring_view(name->FileName, name->FileNameLength / sizeof(wchar_t)))};
}

}  // namespace platform
