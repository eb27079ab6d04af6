#pragma once
// The one routine through which the installation writes a file. Win32.
#include <cstdint>
#include <functional>
#include <string>

#include "base/stream.h"
#include "install/folder_guard.h"

namespace install {

// Writes source from its current position (as many bytes as its size) to fileName,
// creating missing folders and replacing an existing file whatever its attributes; the
// new file has normal attributes. fileDate, a packed MS-DOS date-time in local time,
// becomes the last-write time; a negative or invalid one leaves the time of writing.
//
// A new target is written in place; for an existing one the bytes go to a temporary
// file beside it, which takes its place only once complete. On any failure (target
// held open by another process, access denied, a folder of that name, a short read, a
// full disk) the result is false, no new or temporary file stays, and an existing
// target keeps its content and attributes. Never throws but as said below; the source
// stays open and is the caller's.
//
// Paths go to the system in the extended-length form ("\\?\"), so a target beyond
// MAX_PATH is written too. With within, every folder made on the way and every file
// opened (the target, the temporary file) is checked by its handle before a byte goes
// into it; one that resolves outside within's folder throws LinkLeadsOutside, the one
// exception, and a file this call created out there is removed again.
//
// With keepOld (a run's transaction), nothing is flushed here: the run makes every file it
// wrote durable at once before its commit (MakeDurable). An existing target keeps its identity: the bytes go
// to keepOld->temporary, created exclusively, and ReplaceFileW puts them under the
// target's name while the old file moves to keepOld->backup. The target keeps its
// security descriptor, creation time and streams (Windows; Wine keeps none of these);
// its attributes become those of the new file, as without keepOld. When ReplaceFileW
// stops half-way with the target's name gone, the old file is moved back.
struct KeepOld {
    std::string temporary;  // full paths
    std::string backup;
};
bool WriteStreamToFile(base::Stream& source, const std::string& fileName, int32_t fileDate,
                       const FolderGuard* within = nullptr, const KeepOld* keepOld = nullptr);

// Flushes each file's data to the disk (full paths, files written before); throws
// base::SystemError naming the first that cannot be flushed. What a commit needs first:
// after a power cut a committed run's files hold their bytes, not zeros.
void MakeDurable(const std::vector<std::string>& files);

// An existing target is replaced through a temporary file named "~upd" + 16 random hex
// digits + ".tmp" in its folder, flushed to the disk before it takes the target's name.
// A run killed between the two leaves it behind; this removes such files from folder
// (not those another run still holds open). Never throws.
void RemoveLeftoverTemporaries(const std::string& folder);

namespace file_writer_testing {
// Called with the temporary file's name (without the "\\?\" prefix) after it is flushed
// and closed, just before it replaces the target: a test stands in a crash there.
extern std::function<void(const std::string& temporary)> beforeRename;
}  // namespace file_writer_testing

}  // namespace install
