#pragma once
// Putting an installation folder back as it was before a run, from the run's plan and
// what is on disk: what the run did to each entry is read from which of its names exist,
// so the same steps finish a rollback that stopped part-way or a run that was killed.
// Portable: the file operations are the caller's.
#include <cstdint>
#include <string>

#include "install/journal.h"

namespace install {

// The file operations of a rollback; every path is relative to the installation folder.
// Each gives true when the wanted state holds afterwards.
class RollbackFiles {
public:
    virtual ~RollbackFiles() = default;
    virtual bool Exists(const std::string& path) = 0;
    // The file is gone (also when it was not there).
    virtual bool Delete(const std::string& path) = 0;
    // from takes to's name; a file at to is replaced.
    virtual bool MoveBack(const std::string& from, const std::string& to) = 0;
    virtual bool SetAttributes(const std::string& path, uint32_t attributes) = 0;
    // The folder is gone when it is empty; a folder that still holds something stays
    // and counts as a failure.
    virtual bool RemoveFolder(const std::string& path) = 0;
    // The folder exists (also when it was there).
    virtual bool MakeFolder(const std::string& path) = 0;
};

// Undoes the run's entries, the last first. Each step is tried even after another
// failed; true when all held. Run again, it does nothing more than what was left.
bool RollBack(const Journal& journal, RollbackFiles& files);

// True when what is on disk shows that the run did every entry it planned: no temporary
// file left, each old file in the backup, each added file and folder there, each removed
// file gone. A run whose commit record is damaged stands then: it had begun its commit,
// which comes after its last file. A skipped file leaves no such trace; such a run is
// rolled back, which leaves the old release whole.
bool RunLooksComplete(const Journal& journal, RollbackFiles& files);

}  // namespace install
