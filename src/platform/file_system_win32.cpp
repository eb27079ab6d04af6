#include <windows.h>

#include "platform/file_system.h"
#include "base/paths.h"

namespace platform {

bool FileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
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

}  // namespace platform
