#include <windows.h>

#include "platform/file_system.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "platform/final_path.h"

namespace platform {
namespace {

// The text a Win32 call writes into a buffer it is given, with the buffer grown while the
// call answers that it needs more (its answer is then the size with the terminator).
// Empty when the call fails.
template <class Call>
std::wstring WideResult(Call call) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return buffer.substr(0, length);
        buffer.assign(length + 1, L'\0');
    }
}

}  // namespace


// In the "\\?\" form, so that a folder beyond MAX_PATH is seen as the writer sees it.
bool FileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesW(base::Wide(LongPathOf(path)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
    DWORD attributes = GetFileAttributesW(base::Wide(LongPathOf(path)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectories(const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
    if (folder.empty() || DirectoryExists(folder)) return true;
    std::string parent = base::ExtractFilePath(folder);
    // A drive ("C:") or a share root has no parent to make.
    if (!parent.empty() && parent != folder && parent.back() != ':' && !ForceDirectories(parent)) return false;
    return CreateDirectoryW(base::Wide(folder).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::optional<FileIdentity> IdentityOf(const FileHandle& file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.Get(), &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    // No access asked: a file held open without sharing can still be told apart.
    FileHandle file(CreateFileW(base::Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return IdentityOf(file);
}

std::string FullPathOf(const std::string& path) {
    const std::wstring wide = base::Wide(path);
    const std::wstring buffer = WideResult([&](wchar_t* into, DWORD size) {
        return GetFullPathNameW(wide.c_str(), size, into, nullptr);
    });
    return buffer.empty() ? path : base::Utf8(buffer);
}

std::string FinalPathOf(const FileHandle& file) {
    const std::wstring buffer = WideResult([&](wchar_t* into, DWORD size) {
        return GetFinalPathNameByHandleW(file.Get(), into, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
    if (buffer.empty()) return std::string();
    std::string path = base::Utf8(buffer);
    if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\" + path.substr(7);
    if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

bool IsReachedDirectly(const FileHandle& file, const std::string& path) {
    std::string full = FullPathOf(path);
    const std::wstring wideFull = base::Wide(full);
    const std::wstring longPath = WideResult([&](wchar_t* into, DWORD size) {
        return GetLongPathNameW(wideFull.c_str(), into, size);
    });
    if (!longPath.empty()) full = base::Utf8(longPath);
    const std::string folder = base::ExtractFilePath(full);
    FileHandle parent(CreateFileW(base::Wide(folder).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const std::string finalFolder = FinalPathOf(parent);
    const std::string finalFile = FinalPathOf(file);
    if (finalFolder.empty() || finalFile.empty()) return false;
    const std::string expected = base::IncludeTrailingPathDelimiter(finalFolder) + base::ExtractFileName(full);
    return base::SameName(finalFile, expected);
}

}  // namespace platform
