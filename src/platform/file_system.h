#pragma once
// File system queries and changes with the system's own rules; paths are UTF-8.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/win_handles.h"

namespace platform {

// True only for an existing file; a folder of that name gives false.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder and every missing parent; false when it cannot.
bool ForceDirectories(const std::string& path);

// Which file a name or a handle leads to: the same pair means the same file, whatever
// names, links or short forms led there.
struct FileIdentity {
    uint32_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const FileHandle& file);
// Nothing when path leads to no file or folder that can be opened.
std::optional<FileIdentity> IdentityOf(const std::string& path);
// The full path of path, as the system completes a relative one against the current folder.
std::string FullPathOf(const std::string& path);
// The path the system reached the open file or folder by, after every link and
// junction, in the drive-letter form without the "\\?\" prefix; empty when it cannot say.
std::string FinalPathOf(const FileHandle& file);
// True when the open file is the one named path and no link or junction at the name's
// last component led elsewhere: its final path is its folder's final path and its
// (long) name.
bool IsReachedDirectly(const FileHandle& file, const std::string& path);

}  // namespace platform
