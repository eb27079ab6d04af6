#pragma once
// An installation run as a transaction on its folder: the plan journalled before the
// first write (journal.h says where and how), each old file moved aside into the run's
// backup, and the folder put back as it was on any failure, or at the next start after
// a crash. Win32.
#include <string>

#include "install/file_writer.h"
#include "install/folder_guard.h"
#include "install/journal.h"
#include "install/recovery.h"
#include "platform/win_handles.h"

namespace install {

class RunTransaction {
public:
    // Makes the backup folder (hidden) and a fresh folder for this run in it, each checked
    // by guard, and writes plan there, flushed; plan.runId is drawn here. Throws when it
    // cannot, with nothing of the folder's own files changed. The journal stays open
    // without sharing until the transaction ends: no other copy takes it for a dead run's.
    RunTransaction(const FolderGuard& guard, Journal plan);
    RunTransaction(const RunTransaction&) = delete;
    RunTransaction& operator=(const RunTransaction&) = delete;

    const Journal& Plan() const { return plan_; }
    // Where entry index's temporary file and old file go (full paths).
    KeepOld NamesOf(size_t index) const;

    // Appends the done record and the commit, flushed together: the run stands. Then the
    // backups of earlier runs go (only the latest is kept). Throws when the commit cannot
    // be written.
    void Commit(const DoneRecord& done);
    // After the commit: this run's backup goes too (KeepBackup "0", /nobackup, an undo).
    void DiscardBackup();
    // Puts the folder back as it was, the last entry first, and then removes the journal,
    // the run's folder and the backup folder when nothing else is in it. False when a
    // step failed: the journal stays, and the next start tries again.
    bool RollBack();

private:
    const FolderGuard& guard_;
    Journal plan_;
    std::string runFolder_;  // full path, ending in "\"
    platform::FileHandle journal_;
};

// Makes the backup folder of guard's folder unless it is there (a privileged process makes
// it so that only the privileged may change it), hidden, and checks it as the runs' own
// (FolderGuard::CheckOwn). Its full path, without a trailing "\". Throws what the check
// throws, and base::SystemError when it cannot be made.
std::string MakeBackupFolder(const FolderGuard& guard);

// A committed run whose backup is kept in the folder.
struct CommittedRun {
    Journal journal;
    std::string runFolder;  // full path, ending in "\"
};
// The committed runs in the backup folder of guard's folder, their journals read whole
// (one held by a live run or unreadable is left out). Throws when the backup folder leads
// outside the folder.
std::vector<CommittedRun> CommittedRuns(FolderGuard& guard);

// True when folder's backup holds a run that did not commit and that no live run holds:
// the next start rolls it back, and what it recorded (its patch level) does not stand until
// then. Reads only; also true when a journal cannot be read. Never throws.
bool HasUnfinishedRun(const std::string& folder);

// The patch level the run changed goes back to what the journal says it was (the value
// is removed when there was none), unless it holds something else by now. True when done
// or nothing to do.
bool RestorePatchLevel(const Journal& journal);

// Who may put back the patch level after a rollback: the elevated copy writes no value of
// the user's hive.
enum class PatchLevelRestore { Yes, No };

// Rolls back every run in folder's backup whose journal has no commit and is held by no
// live run. regRoot is the package's: a journal that names another key is not this
// product's and is left alone (Untrusted). A run folder that is a link or holds one, or a
// journal path that passes a link, refuses the recovery with nothing touched
// (LinkRefused). Call with the folder's run lock held (or from the elevated copy, whose
// starter holds it). Never throws: a failure is Incomplete.
Recovery RecoverInterruptedRuns(const std::string& folder, const std::string& regRoot, LinksOutside links,
                                PatchLevelRestore patchLevel);

}  // namespace install
