#pragma once
// Where an open file or folder really is, and paths in the form that the wide calls take
// beyond MAX_PATH. Win32.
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
// The path the system reached the open file or folder by, after every link and junction,
// as GetFinalPathNameByHandleW gives it ("\\?\" form), of any length; empty when it
// cannot say.
std::string ResolvedPathOf(const FileHandle& file);

}  // namespace platform
