#pragma once
// Where an open file or folder really is, and paths in the form that the wide calls take
// beyond MAX_PATH. Win32.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/win_handles.h"

namespace platform {

// The full path of path (completed against the current folder as the system does) in the
// extended-length form: "\\?\C:\..." or "\\?\UNC\server\share\...".
std::string LongPathOf(const std::string& path);
// Opens an existing file or folder only to ask where it is and what it is: its attributes
// only, every kind of sharing, links and junctions followed. No handle when nothing can
// be opened there.
FileHandle OpenToQuery(const std::string& path);
// The same, also allowed to read who owns it and who may change it (READ_CONTROL).
FileHandle OpenToInspect(const std::string& path);
// The path the system reached the open file or folder by, after every link and junction,
// as GetFinalPathNameByHandleW gives it ("\\?\" form), of any length; empty when it
// cannot say.
std::string ResolvedPathOf(const FileHandle& file);

// The same as a path from its volume's root ("\users\...") and that volume's serial
// number: what can still be told when the full path is too long for
// GetFinalPathNameByHandleW (Wine's gives up beyond MAX_PATH). Nothing when it cannot.
struct VolumePath {
    uint32_t volume = 0;
    std::string path;
};
std::optional<VolumePath> VolumePathOf(const FileHandle& file);

}  // namespace platform
