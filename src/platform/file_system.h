#pragma once
// File system queries and changes with the system's own rules; paths are UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The handful of file operations the installation's business code is built from, with the
// system's rules and its error in GetLastError when one fails (paths as given: the
// callers use the "\\?\" form).

// The attributes of what lies at path; nothing when nothing does.
std::optional<uint32_t> AttributesAt(const std::string& path);
bool SetAttributesAt(const std::string& path, uint32_t attributes);
// The same for an open file or folder (opened with FILE_READ_ATTRIBUTES, or
// FILE_WRITE_ATTRIBUTES to set them); times stay as they are.
std::optional<uint32_t> AttributesOf(const FileHandle& file);
bool SetAttributesOf(const FileHandle& file, uint32_t attributes);

// The names in folder (ending in "\") that match pattern, without "." and "..".
enum class Listing { Everything, FoldersOnly };
std::vector<std::string> NamesIn(const std::string& folder, Listing listing = Listing::Everything,
                                 const std::string& pattern = "*");

// Marks an open file (opened with DELETE) to go when its last handle closes: the file the
// handle reached goes, whatever its name leads to by then.
bool DeleteOnClose(const FileHandle& file);
// from takes to's name, a file there replaced; written through to the disk.
bool MoveReplacing(const std::string& from, const std::string& to);
// from takes to's name, which must be free; written through to the disk.
bool MoveTo(const std::string& from, const std::string& to);
// The file at path goes; true also when nothing was there.
bool DeleteAt(const std::string& path);
// The folder at path goes when it is empty; true also when nothing was there.
bool RemoveEmptyFolder(const std::string& path);
// True when error says the name was not there (the file or a folder on its way).
bool IsNotFound(unsigned long error);

// Writes every byte at the file's position, then flushes the file to the disk; throws
// base::SystemError starting with what when that cannot be done.
void WriteFlushed(const FileHandle& file, const std::vector<uint8_t>& bytes, const std::string& what);
// The whole file from its start; throws base::SystemError when it cannot be read or holds
// more than limit bytes.
std::vector<uint8_t> ReadWhole(const FileHandle& file, int64_t limit);

}  // namespace platform
