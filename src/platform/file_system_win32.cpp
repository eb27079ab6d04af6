#include <windows.h>

#include "platform/file_system.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "platform/final_path.h"

namespace platform {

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
    return CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::optional<FileIdentity> IdentityOf(const FileHandle& file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.Get(), &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    // No access asked: a file held open without sharing can still be told apart.
    FileHandle file(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return IdentityOf(file);
}

std::string FullPathOf(const std::string& path) {
    char buffer[MAX_PATH * 2];
    DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    if (length == 0 || length >= sizeof buffer) return path;
    return std::string(buffer, length);
}

std::string FinalPathOf(const FileHandle& file) {
    char buffer[MAX_PATH * 2];
    const DWORD length =
        GetFinalPathNameByHandleA(file.Get(), buffer, sizeof buffer, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= sizeof buffer) return std::string();
    std::string path(buffer, length);
    if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\" + path.substr(7);
    if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

bool IsReachedDirectly(const FileHandle& file, const std::string& path) {
    std::string full = FullPathOf(path);
    char longPath[MAX_PATH * 2];
    const DWORD longLength = GetLongPathNameA(full.c_str(), longPath, sizeof longPath);
    if (longLength > 0 && longLength < sizeof longPath) full.assign(longPath, longLength);
    const std::string folder = base::ExtractFilePath(full);
    FileHandle parent(CreateFileA(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const std::string finalFolder = FinalPathOf(parent);
    const std::string finalFile = FinalPathOf(file);
    if (finalFolder.empty() || finalFile.empty()) return false;
    const std::string expected = base::IncludeTrailingPathDelimiter(finalFolder) + base::ExtractFileName(full);
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, finalFile.c_str(), -1, expected.c_str(), -1) ==
           CSTR_EQUAL;
}

}  // namespace platform
