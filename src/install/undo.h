#pragma once
// Undoing the latest complete update of an installation from the backup it kept: every
// file it replaced or removed comes back with its old bytes, attributes and last-write
// time, every file it added goes, the folders it made go when empty, and the patch level
// goes back to what it was. The undo is a run of its own (transaction.h) with its own
// journal and backup, so a failure or a crash leaves the folder as it was before the undo
// and the update's backup whole. Win32.
#include <optional>
#include <string>

#include "install/folder_guard.h"
#include "install/installation.h"

namespace install {

enum class UndoOutcome {
    Undone,                 // the folder and the patch level are as before the update; both backups are gone
    NothingToUndo,          // no committed update's backup in the folder
    Changed,                // the patch level or a file the update wrote changed since: nothing was done
    Stopped,                // a file could not be put back: the undo was rolled back
    PatchLevelNotRestored,  // the registry refused the level: the undo was rolled back
    LinkOutsideFolder,      // a path leads outside the folder: refused, or rolled back
    BackupRefused,          // the undo's own backup or journal cannot be made: nothing was done
    NotEnoughSpace,         // the folder's drive has less free space than the undo needs: nothing was done
    RollbackIncomplete,     // the undo failed and its rollback could not finish; its journal stays
    BackupOpenToOthers,     // a privileged undo found the backup changeable by a less privileged account: nothing was done
};

struct UndoResult {
    UndoOutcome outcome = UndoOutcome::NothingToUndo;
    std::string reason;  // what changed, what failed or why there is nothing to undo
};

// Undoes the newest committed update in folder's backup. Call with the folder's run lock
// held and interrupted runs recovered. observer hears progress, each file put back or
// removed, the patch level and a rollback; a failed file is not asked about (an undo is
// whole or nothing). Throws only what a failure after the rollback leaves to tell.
// regRoot is the package's: a backup that names another key is refused (Changed). Every
// path the update's journal names is checked before anything is acted on, and a link in
// the backup refuses the undo (LinkOutsideFolder).
UndoResult RunUndo(const std::string& folder, const std::string& regRoot, InstallObserver& observer,
                   LinksOutside links);

}  // namespace install
