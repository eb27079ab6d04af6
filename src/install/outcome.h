#pragma once
// How a session ends, and the one table of exit codes that says so to scripts and
// deployment tools. Portable.
#include <optional>

namespace install {

// How a session ends; each has its exit code and meaning in ExitCodeOf and OutcomeText.
enum class Outcome {
    Installed,
    FilesInstalled,  // the elevated copy's files; the copy that started it records the patch level
    PackageRefused,
    ProductRunning,
    FolderNotValid,
    FileNotWritten,
    UnexpectedError,
    PatchLevelNotRecorded,
    Cancelled,
    FolderNotWritable,
    FilesSkipped,
    LinkOutsideFolder,
    UsageShown,
    BadCommandLine,
    AlreadyInstalled,  // the recorded patch level is the package's; unattended without /force
    AnotherRun,        // another copy is updating the same installation
    WrongBase,         // the installation's patch level is not one the package's AppliesTo names
    NotEnoughSpace,    // the folder's volume has less free space than the run needs; nothing was written
    RollbackIncomplete,  // a failed or interrupted run could not be rolled back whole
    Undone,              // /undo: the last update was undone
    NothingToUndo,       // /undo: no update kept a backup to undo
    UndoRefused,         // /undo: the patch level or a file the update wrote changed since; nothing was changed
    BackupOpenToOthers,  // a privileged run found the backup changeable by a less privileged account
    LevelNotRecorded,    // the elevated copy installed the files; the patch level could not be recorded after all
};

// The one table of exit codes: the same in every mode, for scripts and deployment tools.
int ExitCodeOf(Outcome outcome);
// The outcome an exit code stands for; nothing for a code of no outcome (the elevated
// copy's code, read back by the first copy, is checked with it).
std::optional<Outcome> OutcomeOfExitCode(int code);
// The outcome in words, for the log.
const char* OutcomeText(Outcome outcome);
}  // namespace install
