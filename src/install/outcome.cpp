/*
 * Maps each way a session can end to a process exit code and a sentence for the log, and maps a
 * code back to an outcome. Both directions scan the same constant table, so a code and its text
 * cannot drift apart. Several outcomes share a code, so the way back is not an exact inverse: it
 * gives the first row that has the code. The table is constant and nothing else is kept between
 * calls.
 */
#include "install/outcome.h"

#include <stdexcept>

namespace install {

namespace {

struct OutcomeRow {
    Outcome outcome;
    int exitCode;
    const char* text;
};

// Row order matters where a code repeats: 0 reads back as Installed even if FilesInstalled
// produced it, and 11 as WrongBase, never UndoRefused. A new row that reuses a code belongs below
// the one that should be read back.
constexpr OutcomeRow kOutcomes[] = {
    {Outcome::Installed, 0, "the update was installed and its patch level recorded"},
    {Outcome::Undone, 0, "the last update was undone: its files and the patch level are as before it"},
    {Outcome::FilesInstalled, 0, "the files were installed; the copy that started this one records the patch level"},
    {Outcome::UsageShown, 0, "the usage was shown; nothing was installed"},
    {Outcome::PackageRefused, 1, "the package is missing, corrupt or refused"},
    {Outcome::ProductRunning, 2, "the product is running"},
    {Outcome::FolderNotValid, 3, "the folder is not a valid installation of the product"},
    {Outcome::FileNotWritten, 4, "a file could not be written; the run stopped and nothing was changed"},
    {Outcome::UnexpectedError, 5, "an unexpected error ended the run"},
    {Outcome::PatchLevelNotRecorded, 6, "the patch level could not be recorded; nothing was changed"},
    {Outcome::Cancelled, 7, "the user cancelled before the installation began"},
    {Outcome::FolderNotWritable, 8, "the folder or the product's registry key cannot be written to"},
    {Outcome::FilesSkipped, 9, "installed, but some files were skipped (patch level not recorded)"},
    {Outcome::AlreadyInstalled, 10, "the installation is already at this patch level; nothing was written"},
    {Outcome::WrongBase, 11, "the installation is not at a patch level this update applies to; nothing was written"},
    // An undo applies to the state the update left, as an update applies to its base.
    {Outcome::UndoRefused, 11,
     "the installation has changed since the last update (its patch level or a file it wrote); nothing was undone"},
    {Outcome::AnotherRun, 12, "another update of this installation is running; nothing was written"},
    {Outcome::NotEnoughSpace, 13, "not enough free space on the folder's drive; nothing was changed"},
    {Outcome::NothingToUndo, 14, "there is no update to undo; nothing was changed"},
    {Outcome::LinkOutsideFolder, 15, "a link below the installation folder leads outside it; the run was refused"},
    {Outcome::RollbackIncomplete, 16,
     "a rollback could not finish; its journal is kept and the next start of an update tries again"},
    {Outcome::LevelNotRecorded, 17,
     "the files were installed, but the patch level could not be recorded; run the update again to record it"},
    {Outcome::BackupOpenToOthers, 18,
     "the updates' backup may have been changed by an account with fewer rights than this run; nothing of it was "
     "touched"},
    {Outcome::BadCommandLine, 87, "the command line is not valid"},
};

// The reference points into the constant table, so it stays valid for the whole run.
const OutcomeRow& RowOf(Outcome outcome) {
    for (const OutcomeRow& row : kOutcomes)
        if (row.outcome == outcome) return row;
    // Reached only when an enumerator has no row; the compiler does not check this, so a new
    // Outcome needs its row in the same change.
    throw std::logic_error("an outcome without an exit code");
}

}  // namespace

int ExitCodeOf(Outcome outcome) { return RowOf(outcome).exitCode; }

const char* OutcomeText(Outcome outcome) { return RowOf(outcome).text; }

// A code without a row, such as 19 or the kill points' 0xDEAD, gives nothing, so the caller must
// handle an empty result.
std::optional<Outcome> OutcomeOfExitCode(int code) {
    for (const OutcomeRow& row : kOutcomes)
        if (row.exitCode == code) return row.outcome;  // 0 is Installed, the first row
    return std::nullopt;
}

}  // namespace install
