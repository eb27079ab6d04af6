#pragma once
// The names a run of the wizard makes inside the installation folder, which no package
// may use for an entry or a Remove path: the run would write over, or remove, its own
// backup and temporary files. They live here, below install, so that the entry-name
// check (package_checks.h) and the run (install/journal.h) share one spelling. Portable.
//
//   .update-backup\...                        the backup folder, a path's first component
//   ~upd<run id in 16 hex digits>-<index>.tmp  a temporary file, in any folder
//
// Windows compares names in any letter case, so the checks do too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace package {

inline constexpr char kBackupFolderName[] = ".update-backup";

// The temporary file that holds the new bytes of the run's entry index beside its target.
std::string TemporaryFileName(uint64_t runId, size_t index);

// Whether relativePath ("\"-separated) lies in the backup folder or is that folder.
bool IsInBackupFolder(std::string_view relativePath);
// Whether name (one component) is that of a run's temporary file, of any run and entry.
bool IsTemporaryFileName(std::string_view name);

}  // namespace package
