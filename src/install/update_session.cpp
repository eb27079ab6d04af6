#include "install/update_session.h"

#include <algorithm>
#include <stdexcept>

#include "base/long_paths.h"
#include "base/paths.h"
#include "base/system_error.h"
#include "base/text.h"
#include "base/unicode.h"
#include "install/install_folder.h"
#include "install/running_window.h"
#include "install/space_needed.h"
#include "package/applies_to.h"
#include "package/package_checks.h"
#include "package/product_key.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "platform/volume_space.h"

namespace install {

namespace {

struct OutcomeRow {
    Outcome outcome;
    int exitCode;
    const char* text;
};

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
    {Outcome::BackupOpenToOthers, 18,
     "the updates' backup may have been changed by an account with fewer rights than this run; nothing of it was "
     "touched"},
    {Outcome::BadCommandLine, 87, "the command line is not valid"},
};

const OutcomeRow& RowOf(Outcome outcome) {
    for (const OutcomeRow& row : kOutcomes)
        if (row.outcome == outcome) return row;
    throw std::logic_error("an outcome without an exit code");
}

}  // namespace

bool FolderCheck::tooLong() const { return longestTarget > base::kMaxExtendedPathUnits; }

int ExitCodeOf(Outcome outcome) { return RowOf(outcome).exitCode; }

const char* OutcomeText(Outcome outcome) { return RowOf(outcome).text; }

std::optional<Outcome> OutcomeOfExitCode(int code) {
    for (const OutcomeRow& row : kOutcomes)
        if (row.exitCode == code) return row.outcome;  // 0 is Installed, the first row
    return std::nullopt;
}

Outcome OutcomeOf(InstallOutcome run) {
    switch (run) {
    case InstallOutcome::Completed: return Outcome::Installed;
    case InstallOutcome::PatchLevelNotRecorded: return Outcome::PatchLevelNotRecorded;
    case InstallOutcome::RollbackIncomplete: return Outcome::RollbackIncomplete;
    case InstallOutcome::BackupRefused: return Outcome::FolderNotWritable;
    case InstallOutcome::CompletedFilesSkipped: return Outcome::FilesSkipped;
    case InstallOutcome::LinkOutsideFolder: return Outcome::LinkOutsideFolder;
    case InstallOutcome::LooseFileRefused: return Outcome::PackageRefused;
    case InstallOutcome::DiskFull: return Outcome::NotEnoughSpace;
    case InstallOutcome::Stopped: break;
    }
    return Outcome::FileNotWritten;
}

Outcome OutcomeOf(UndoOutcome undo) {
    switch (undo) {
    case UndoOutcome::Undone: return Outcome::Undone;
    case UndoOutcome::NothingToUndo: return Outcome::NothingToUndo;
    case UndoOutcome::Changed: return Outcome::UndoRefused;
    case UndoOutcome::PatchLevelNotRestored: return Outcome::PatchLevelNotRecorded;
    case UndoOutcome::LinkOutsideFolder: return Outcome::LinkOutsideFolder;
    case UndoOutcome::BackupRefused: return Outcome::FolderNotWritable;
    case UndoOutcome::NotEnoughSpace: return Outcome::NotEnoughSpace;
    case UndoOutcome::RollbackIncomplete: return Outcome::RollbackIncomplete;
    case UndoOutcome::BackupOpenToOthers: return Outcome::BackupOpenToOthers;
    case UndoOutcome::Stopped: break;
    }
    return Outcome::FileNotWritten;
}

std::optional<Outcome> OutcomeOf(const Recovery& recovery) {
    switch (recovery.result) {
    case Recovery::Result::Nothing:
    case Recovery::Result::RolledBack:
    case Recovery::Result::CompleteKept: return std::nullopt;
    case Recovery::Result::LinkRefused: return Outcome::LinkOutsideFolder;
    case Recovery::Result::OpenToOthers: return Outcome::BackupOpenToOthers;
    case Recovery::Result::Incomplete:
    case Recovery::Result::Untrusted: break;
    }
    return Outcome::RollbackIncomplete;
}

PackageCheck UpdateSession::CheckPackage(const std::string& fileName, const package::TUpdContent* root,
                                         const std::string& loadFailure) {
    PackageCheck check;
    check.fileName = fileName;
    if (!root) {
        check.reason = loadFailure.empty() ? "the file cannot be read" : loadFailure;
    } else if (std::optional<std::string> problem = package::FindPackageProblem(*root)) {
        check.reason = "is refused: " + *problem;
    } else {
        check.root = root;
        root_ = root;
    }
    Tell([&](SessionObserver& o) { o.packageChecked(check); });
    return check;
}

const package::TUpdContent& UpdateSession::Root() const {
    if (!root_) throw std::logic_error("the session has no checked package");
    return *root_;
}

std::optional<std::string> UpdateSession::CheckPreviousPatchLevel() {
    std::optional<std::string> level;
    try {
        level = RecordedPatchLevel(Root());
    } catch (const std::exception&) {
        // A value of the wrong type is no level; the record is all this is for.
    }
    Tell([&](SessionObserver& o) { o.previousPatchLevel(level, Root()); });
    previousLevel_ = level;
    return level;
}

bool UpdateSession::CheckAlreadyInstalled(bool forced) {
    if (!previousLevel_ || *previousLevel_ != Root().GetContentValue("PatchLevel")) return false;
    Tell([&](SessionObserver& o) { o.alreadyInstalled(*previousLevel_, forced); });
    return true;
}

BaseCheck UpdateSession::CheckBase() {
    BaseCheck check{package::AppliesToLevels(Root()), previousLevel_, true};
    check.applies = package::AppliesToLevel(check.appliesTo, check.level);
    if (!check.appliesTo.empty()) Tell([&](SessionObserver& o) { o.baseChecked(check); });
    return check;
}

bool UpdateSession::CheckProductRunning() {
    const bool running = IsProductRunning(base::StrToIntDef(Root().GetContentValue("ProductType"), 0));
    Tell([&](SessionObserver& o) { o.productChecked(running); });
    return running;
}

FolderChoice UpdateSession::ChooseFolder(const std::optional<std::string>& fromCommandLine) {
    FolderChoice choice;
    if (fromCommandLine) {
        choice = {*fromCommandLine, FolderSource::CommandLine};
    } else if (std::optional<std::string> recorded = RecordedInstallFolder(Root())) {
        choice = {*recorded, FolderSource::Registry};
    } else if (std::string defaultPath = Root().GetContentValue("DefaultPath"); !defaultPath.empty()) {
        choice = {platform::ExpandEnvironment(defaultPath), FolderSource::DefaultPath};
    }
    Tell([&](SessionObserver& o) { o.folderChosen(choice, Root()); });
    return choice;
}

FolderCheck UpdateSession::CheckFolder(const std::string& folder) {
    FolderCheck check{folder, MissingInstallFile(Root(), folder),
                      base::Utf16Length(base::ExtendedLengthPath(base::IncludeTrailingPathDelimiter(folder))) +
                          package::LongestEntryPathUnits(Root())};
    Tell([&](SessionObserver& o) { o.folderChecked(check, Root()); });
    return check;
}

WriteAccess UpdateSession::CheckWriteAccess(const std::string& folder) {
    WriteAccess access;
    access.folder = CanCreateFilesIn(folder);
    Tell([&](SessionObserver& o) { o.writeAccessChecked(folder, access.folder); });
    if (const base::RegistryPath key = package::ProductKey(Root()); key.machineWide()) {
        access.keyRefused = !platform::RegistryKey::TryCreate(key).has_value();
        Tell([&](SessionObserver& o) { o.keyAccessChecked(key.Name(), !access.keyRefused); });
    }
    return access;
}

Claim UpdateSession::ClaimFolder(const std::string& folder) {
    if (lock_ && base::SameName(folder, claimedFolder_)) return {};
    lock_.reset();
    Claim claim;
    try {
        lock_ = RunLock::Take(folder);
        if (!lock_) claim.result = Claim::Result::Held;
    } catch (const LinkLeadsOutside& refusal) {
        claim = {Claim::Result::LinkRefused, refusal.Path(), refusal.ResolvedPath(), "", ""};
    } catch (const BackupOpenToOthers& refusal) {
        claim = {Claim::Result::OpenToOthers, refusal.Path(), "", refusal.Account(), ""};
    } catch (const base::SystemError& failure) {
        claim = {Claim::Result::NotWritable, "", "", "", failure.what()};
    }
    claimedFolder_ = lock_ ? folder : std::string();
    Tell([&](SessionObserver& o) { o.folderClaimed(folder, claim); });
    return claim;
}

std::optional<Outcome> OutcomeOf(const Claim& claim) {
    switch (claim.result) {
    case Claim::Result::Taken: return std::nullopt;
    case Claim::Result::Held: return Outcome::AnotherRun;
    case Claim::Result::OpenToOthers: return Outcome::BackupOpenToOthers;
    case Claim::Result::NotWritable: return Outcome::FolderNotWritable;
    case Claim::Result::LinkRefused: break;
    }
    return Outcome::LinkOutsideFolder;
}

void UpdateSession::ReleaseFolder() {
    lock_.reset();
    claimedFolder_.clear();
}

SpaceCheck UpdateSession::CheckFreeSpace(const std::string& folder, const std::string& programFolder) {
    LooseFilesBeside beside(programFolder);
    LooseFiles& loose = loose_ ? *loose_ : beside;
    const std::vector<int64_t> files =
        RunFileBytes(Root(), [&](size_t index, const std::string& bareName) -> std::optional<int64_t> {
            try {
                return loose.Size(index, bareName);
            } catch (const std::exception&) {
                return std::nullopt;  // the run opens it again and tells what is wrong with it
            }
        });
    SpaceCheck check;
    check.folder = folder;
    const std::optional<platform::VolumeSpace> volume = platform::VolumeSpaceOf(folder);
    check.needed = SpaceNeeded(files, volume ? volume->clusterBytes : 0);
    if (volume) check.free = volume->freeToCaller;
    Tell([&](SessionObserver& o) { o.spaceChecked(check); });
    return check;
}

Recovery UpdateSession::RecoverFolder(const std::string& folder, PatchLevelRestore patchLevel) {
    const Recovery recovery = RecoverInterruptedRuns(folder, Root().GetContentValue("RegRoot"), links_, patchLevel);
    Tell([&](SessionObserver& o) { o.interruptedRunRecovered(recovery); });
    // The level read at the start may have been the rolled-back run's: the checks that
    // follow see the one that stands now.
    if (recovery.result == Recovery::Result::RolledBack && patchLevel == PatchLevelRestore::Yes)
        CheckPreviousPatchLevel();
    return recovery;
}

InstallOutcome UpdateSession::Run(const std::string& folder, const std::string& programFolder,
                                  InstallObserver& observer, const FileRetry& retry, PatchLevelWrite patchLevel) {
    Tell([&](SessionObserver& o) { o.runStarted(folder); });
    if (loose_) return RunInstallation(Root(), folder, *loose_, observer, retry, patchLevel, links_, backup_);
    return RunInstallation(Root(), folder, programFolder, observer, retry, patchLevel, links_, backup_);
}

UndoResult UpdateSession::Undo(const std::string& folder, InstallObserver& observer) {
    Tell([&](SessionObserver& o) { o.undoStarted(folder); });
    const UndoResult result = RunUndo(folder, Root().GetContentValue("RegRoot"), observer, links_);
    Tell([&](SessionObserver& o) { o.undoEnded(result); });
    return result;
}

bool UpdateSession::RecordPatchLevel(InstallObserver& observer) { return install::RecordPatchLevel(Root(), observer); }

int UpdateSession::Finish(Outcome outcome) {
    Tell([&](SessionObserver& o) { o.finished(outcome); });
    return ExitCodeOf(outcome);
}

}  // namespace install
