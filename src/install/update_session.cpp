/*
 * Takes a package through the checks before an installation or an undo, starts either, and turns
 * their results into one Outcome and an exit code. RunChecks walks the rows of CheckOrder and
 * RunRow carries out one of them, stopping the walk at the first refusal. The steps share the
 * session's state: the package step sets the root and the previous patch level, the folder step
 * sets the folder that the access, claim, recovery and space steps then use. So the package has to
 * pass first, and the folder has to be chosen before it is claimed or recovered. Results go to the
 * session's observers through Tell as they come.
 */
#include "install/update_session.h"

#include <algorithm>
#include <stdexcept>

#include "base/long_paths.h"
#include "base/paths.h"
#include "base/system_error.h"
#include "base/text.h"
#include "base/unicode.h"
#include "install/elevated_handoff.h"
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

}  // namespace

// A target of exactly kMaxExtendedPathUnits still fits; one unit more is too long.
bool FolderCheck::tooLong() const { return longestTarget > base::kMaxExtendedPathUnits; }

// Stopped, and a value that no case names, leave the switch and end as FileNotWritten. A refused
// backup counts as a folder that cannot be written, since the run's backup lies inside that
// folder.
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

// Shares its outcomes with the installation where the meaning is the same: a level the registry
// refused is PatchLevelNotRecorded in both directions. Stopped falls out of the switch to
// FileNotWritten.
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

// Nothing returned means the session may go on, also after a rollback that succeeded. Untrusted
// ends like Incomplete: that journal was left alone, so its run still lies unfinished in the
// folder and a new one must not start on top of it.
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

// Keeps root as the session's package only when it passes; a refused one leaves root_ as it was.
// root_ is a plain pointer, so the caller's package must outlive the session's use of it. A null
// root is a failed load, and loadFailure then gives the reason.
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

// Guards the order of calls: whatever reads the package through here throws until CheckPackage has
// accepted one.
const package::TUpdContent& UpdateSession::Root() const {
    if (!root_) throw std::logic_error("the session has no checked package");
    return *root_;
}

// No recorded level and an unreadable one both give nothing. The result stays in previousLevel_,
// which CheckAlreadyInstalled and CheckBase read, so this must run before them, and again whenever
// a rollback may have changed the registry.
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

// True when the recorded level equals the package's, forced or not: forced is just passed on to
// the observers, and the caller decides whether to go on. With "5" recorded and "5" in the package
// it is true; with no level recorded it is false, even if the package's own level is empty.
bool UpdateSession::CheckAlreadyInstalled(bool forced) {
    if (!previousLevel_ || *previousLevel_ != Root().GetContentValue("PatchLevel")) return false;
    Tell([&](SessionObserver& o) { o.alreadyInstalled(*previousLevel_, forced); });
    return true;
}

// Judges the level in previousLevel_, not the registry, so it is as current as the last
// CheckPreviousPatchLevel. Observers hear of it only when the package names levels it applies to.
BaseCheck UpdateSession::CheckBase() {
    BaseCheck check{package::AppliesToLevels(Root()), previousLevel_, true};
    check.applies = package::AppliesToLevel(check.appliesTo, check.level);
    if (!check.appliesTo.empty()) Tell([&](SessionObserver& o) { o.baseChecked(check); });
    return check;
}

// A ProductType that is not a number is looked up as 0.
bool UpdateSession::CheckProductRunning() {
    const bool running = IsProductRunning(base::StrToIntDef(Root().GetContentValue("ProductType"), 0));
    Tell([&](SessionObserver& o) { o.productChecked(running); });
    return running;
}

// The command line wins over the recorded folder, and that over the package's default. An empty
// folder on the command line still counts as given and stops the search. Environment variables are
// expanded in the default path alone; the other two are taken as they stand.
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
    // The longest target is the folder in its extended form, with its trailing delimiter, plus the
    // longest entry path, in UTF-16 units. A folder of 30 units and an entry of 25 give 55, which
    // tooLong compares with the limit.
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
    // A per-user key is not tried, so keyRefused keeps its initial value. For a machine-wide one
    // the test is the attempt to create it, which answers for this process's actual rights.
    if (const base::RegistryPath key = package::ProductKey(Root()); key.machineWide()) {
        access.keyRefused = !platform::RegistryKey::TryCreate(key).has_value();
        Tell([&](SessionObserver& o) { o.keyAccessChecked(key.Name(), !access.keyRefused); });
    }
    return access;
}

// Claiming the folder already held returns at once and tells the observers nothing, so the step
// can be repeated. For another folder the old lock goes first: if the new claim fails, the session
// holds no lock at all. An unchanged Claim means the lock was taken; no lock without an exception
// means another run holds it.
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
    // The name is kept only along with a lock, so a failed claim is tried afresh the next time.
    claimedFolder_ = lock_ ? folder : std::string();
    Tell([&](SessionObserver& o) { o.folderClaimed(folder, claim); });
    return claim;
}

// Nothing for a claim that was taken; a refused link leaves the switch to the last line.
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

// Sizes come from the session's own loose files when it has them, otherwise from those beside the
// program. When the volume cannot be queried, the need is worked out with a cluster size of 0 and
// check.free is left unset.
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

// With PatchLevelRestore::No the rollback leaves the registry's level alone, so reading it again
// would tell nothing new.
Recovery UpdateSession::RecoverFolder(const std::string& folder, PatchLevelRestore patchLevel) {
    const Recovery recovery = RecoverInterruptedRuns(folder, Root().GetContentValue("RegRoot"), links_, patchLevel);
    Tell([&](SessionObserver& o) { o.interruptedRunRecovered(recovery); });
    // The level read at the start may have been the rolled-back run's: the checks that
    // follow see the one that stands now.
    if (recovery.result == Recovery::Result::RolledBack && patchLevel == PatchLevelRestore::Yes)
        CheckPreviousPatchLevel();
    return recovery;
}

// Call with the folder claimed and recovered. The session's loose files take precedence over
// programFolder, as in CheckFreeSpace, so the space check and the run measure and install the same
// ones.
InstallOutcome UpdateSession::Run(const std::string& folder, const std::string& programFolder,
                                  InstallObserver& observer, const FileRetry& retry, PatchLevelWrite patchLevel) {
    Tell([&](SessionObserver& o) { o.runStarted(folder); });
    if (loose_) return RunInstallation(Root(), folder, *loose_, observer, retry, patchLevel, links_, backup_);
    return RunInstallation(Root(), folder, programFolder, observer, retry, patchLevel, links_, backup_);
}

// undoEnded is told only when RunUndo returns; an exception from it passes straight to the caller.
UndoResult UpdateSession::Undo(const std::string& folder, InstallObserver& observer) {
    Tell([&](SessionObserver& o) { o.undoStarted(folder); });
    const UndoResult result = RunUndo(folder, Root().GetContentValue("RegRoot"), observer, links_);
    Tell([&](SessionObserver& o) { o.undoEnded(result); });
    return result;
}

// Nothing returned means that no row asked refused. The mode and page are bits tested against the
// row's masks: a row with modes 6 is asked in mode 2, as 6 & 2 is not 0, but not in mode 1. after
// must name a row of the table, or all rows are skipped and nothing is refused.
std::optional<Refusal> UpdateSession::RunChecks(const CheckRequest& request, std::optional<WizardPage> page,
                                                std::optional<CheckStep> after) {
    const uint8_t mode = static_cast<uint8_t>(request.mode);
    bool skipping = after.has_value();
    for (const CheckRow& row : CheckOrder()) {
        if (skipping) {
            // The row named by after is itself skipped: with rows A, B, C and after B, this clears
            // the flag at B and the first row asked is C.
            skipping = row.step != *after;
            continue;
        }
        // Without a page every row is asked once, in the table's order.
        if (!(row.modes & mode) || (page && !(row.pages & static_cast<uint8_t>(*page)))) continue;
        if (std::optional<Refusal> refusal = RunRow(row, request)) return refusal;
    }
    return std::nullopt;
}

bool UpdateSession::AskedNow(CheckStep step) const {
    // A level that a run never committed does not count: it is asked after the recovery,
    // on what that leaves, and only then.
    const bool afterRecovery = step == CheckStep::AlreadyInstalledAfterRecovery || step == CheckStep::AppliesToAfterRecovery;
    // unfinishedRun_ was read before the claim and stays set after the recovery. The second test
    // catches a run that was found only by the recovery: the level was then asked before it, and
    // has to be asked again because the rollback may have changed it.
    const bool recovered = unfinishedRun_ || recovery_.result == Recovery::Result::RolledBack;
    return afterRecovery ? recovered : !unfinishedRun_;
}

// Returns nothing when the step passes. The refusal starts with the table's outcome, which the
// claim and recovery steps replace by the one that fits how they failed; the details filled in are
// those of the step at hand.
std::optional<Refusal> UpdateSession::RunRow(const CheckRow& row, const CheckRequest& request) {
    Refusal refusal;
    refusal.step = row.step;
    refusal.outcome = row.outcome;
    switch (row.step) {
    case CheckStep::CommandLine:
        if (request.commandLineProblem.empty()) return std::nullopt;
        refusal.commandLineProblem = request.commandLineProblem;
        return refusal;
    case CheckStep::Package:
        if (request.loadPackage) {
            std::string failure;
            bool unread = false;
            const package::TUpdContent* root = request.loadPackage(failure, unread);
            // An unread package skips CheckPackage, so packageChecked is not told and root_ stays
            // as it was. Without a loader, below, the package accepted earlier is used again.
            refusal.package = unread ? PackageCheck{nullptr, request.packageFileName, failure}
                                     : CheckPackage(request.packageFileName, root, failure);
        } else {
            refusal.package = {root_, request.packageFileName, root_ ? "" : "no package was loaded"};
        }
        if (!refusal.package.passed()) return refusal;
        // The elevated copy reads nothing of the administrator's hive for a per-user product.
        if (request.mode == CheckMode::Elevated && !ElevatedCopyRecordsLevel(Root()))
            UsePreviousPatchLevel(request.handedLevel);
        else
            CheckPreviousPatchLevel();
        return std::nullopt;
    case CheckStep::Folder: {
        // A folder given in the request is not announced through folderChosen, and its source
        // stays None. An elevated run therefore refuses it further down, where only the command
        // line counts.
        FolderChoice choice{request.folder.value_or(""), FolderSource::None};
        if (!request.folder) choice = ChooseFolder(request.commandLineFolder);
        folder_ = choice.folder;
        // A rollback in a folder chosen earlier must not make AskedNow repeat the level checks for
        // this one.
        recovery_ = {};
        // The elevated copy writes only where its starter said: /dir.
        refusal.folder = CheckFolder(folder_);
        if (request.mode == CheckMode::Elevated && choice.source != FolderSource::CommandLine) return refusal;
        if (!refusal.folder.valid()) return refusal;
        // A level that a run recorded and never committed is no installation: that run is
        // rolled back first, and the level it leaves is checked then.
        unfinishedRun_ = HasUnfinishedRun(folder_);
        return std::nullopt;
    }
    case CheckStep::AlreadyInstalled:
    case CheckStep::AlreadyInstalledAfterRecovery:
        if (!AskedNow(row.step)) return std::nullopt;
        // The check comes before the test of force so that the observers hear of the installed
        // level in a forced run too.
        if (!CheckAlreadyInstalled(request.force) || request.force) return std::nullopt;
        refusal.level = previousLevel_.value_or("");
        return refusal;
    case CheckStep::ProductRunning:
        if (!CheckProductRunning()) return std::nullopt;
        return refusal;
    case CheckStep::AppliesTo:
    case CheckStep::AppliesToAfterRecovery:
        if (!AskedNow(row.step)) return std::nullopt;
        refusal.base = CheckBase();
        if (refusal.base.applies) return std::nullopt;
        return refusal;
    case CheckStep::WriteAccess:
        refusal.access = CheckWriteAccess(folder_);
        if (!refusal.access.refused()) return std::nullopt;
        return refusal;
    case CheckStep::Claim:
        refusal.claim = ClaimFolder(folder_);
        if (const std::optional<Outcome> refused = OutcomeOf(refusal.claim)) {
            refusal.outcome = *refused;
            return refusal;
        }
        return std::nullopt;
    case CheckStep::Recovery: {
        // A per-user level is the user's: the elevated copy leaves it to its starter.
        const bool levelIsOurs = request.mode != CheckMode::Elevated || ElevatedCopyRecordsLevel(Root());
        // Kept in the session because AskedNow decides by it whether the checks after the recovery
        // are asked.
        recovery_ = RecoverFolder(folder_, levelIsOurs ? PatchLevelRestore::Yes : PatchLevelRestore::No);
        refusal.recovery = recovery_;
        if (const std::optional<Outcome> refused = OutcomeOf(recovery_)) {
            refusal.outcome = *refused;
            return refusal;
        }
        return std::nullopt;
    }
    case CheckStep::FreeSpace:
        refusal.space = CheckFreeSpace(folder_, request.programFolder);
        if (refusal.space.enough()) return std::nullopt;
        return refusal;
    }
    return std::nullopt;
}

// Observers hear the outcome before the caller gets the exit code to end with.
int UpdateSession::Finish(Outcome outcome) {
    Tell([&](SessionObserver& o) { o.finished(outcome); });
    return ExitCodeOf(outcome);
}

}  // namespace install
