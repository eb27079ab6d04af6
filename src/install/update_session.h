#pragma once
// One update, from the checked package to the exit code. The wizard takes these steps
// page by page, the unattended modes and the elevated copy in a row; each step returns
// what it found and why, and tells the session's observers (the log is one), so that no
// front end checks, logs or maps an outcome on its own.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "install/check_order.h"
#include "install/installation.h"
#include "install/outcome.h"
#include "install/run_lock.h"
#include "install/transaction.h"
#include "install/undo.h"
#include "install/write_access.h"
#include "package/upd_object.h"

namespace install {

// Where the installation folder came from.
enum class FolderSource {
    CommandLine,  // /dir
    Registry,     // the value the product recorded under RegRoot, RegPath
    DefaultPath,  // the package's DefaultPath
    None,         // neither: the folder is empty
};

struct FolderChoice {
    std::string folder;
    FolderSource source = FolderSource::None;
};

// The package as start-up found it: root set when it passed, else the reason.
struct PackageCheck {
    const package::TUpdContent* root = nullptr;
    std::string fileName;
    std::string reason;
    bool passed() const { return root != nullptr; }
};

// A folder holds the installation when nothing is missing, and takes the package's files
// when its path and the longest entry path together stay within the longest path the
// system writes (base::kMaxExtendedPathUnits in the "\\?\" form).
struct FolderCheck {
    std::string folder;
    std::optional<std::string> missingFile;  // ExeName or the first missing Required item
    size_t longestTarget = 0;                // UTF-16 units of the longest target path, "\\?\" form
    bool tooLong() const;
    bool valid() const { return !missingFile && !tooLong(); }
};

// Whether this process can write what the run writes: files in the folder and, for a
// machine-wide product, the patch level in its key of HKEY_LOCAL_MACHINE (the current
// user's own key is always open to them).
struct WriteAccess {
    FolderWriteAccess folder = FolderWriteAccess::Allowed;
    bool keyRefused = false;  // a machine-wide product's key takes no value from this process
    // Only a refusal is final: any other failure the run meets and reports per file.
    bool refused() const { return folder == FolderWriteAccess::AccessDenied || keyRefused; }
};

// The package's AppliesTo against the installation's recorded patch level.
struct BaseCheck {
    std::vector<std::string> appliesTo;  // the package's levels; empty: it installs over any level
    std::optional<std::string> level;    // the installation's; none when none is recorded
    bool applies = true;
};

// The space a run needs on the folder's volume against the space free to this user
// there, before the first write.
struct SpaceCheck {
    std::string folder;
    int64_t needed = 0;
    std::optional<int64_t> free;  // nothing when the system cannot tell: the run goes on
    bool enough() const { return !free || *free >= needed; }
};

// What a finished installation run means for the session.
Outcome OutcomeOf(InstallOutcome run);
// What a finished undo means for the session.
Outcome OutcomeOf(UndoOutcome undo);
// The outcome a recovery ends the session with; nothing when the run may go on.
std::optional<Outcome> OutcomeOf(const Recovery& recovery);

// What a claim on the installation's run lock found.
struct Claim {
    enum class Result {
        Taken,
        Held,         // another copy is updating the same installation
        LinkRefused,  // the backup folder or the lock is a link: no lock of ours lies there
        OpenToOthers,  // a privileged run found the backup folder changeable by a less privileged account
        NotWritable,   // the lock cannot be made in the backup folder (problem says why)
    };
    Result result = Result::Taken;
    std::string path;        // LinkRefused: the link; OpenToOthers: what others may change
    std::string linkTarget;  // LinkRefused: where the link leads
    std::string account;     // OpenToOthers: who may change it
    std::string problem;     // NotWritable: the system's answer
    bool taken() const { return result == Result::Taken; }
};
// The outcome a refused claim ends the session with; nothing when it was taken.
std::optional<Outcome> OutcomeOf(const Claim& claim);

// What the checks need beyond the session's own state.
struct CheckRequest {
    CheckMode mode = CheckMode::Wizard;
    std::string commandLineProblem;  // the switch that is not valid; empty when the line is
    // The package's file, and what loads it for the Package row: its root, or nullptr and
    // why. unread: refused before it was read (the caller told why).
    std::string packageFileName;
    std::function<const package::TUpdContent*(std::string& failure, bool& unread)> loadPackage;
    // The elevated copy's level, handed over by the copy that started it (a per-user
    // product's is that user's; the copy reads no value of its own hive).
    std::optional<std::string> handedLevel;
    std::optional<std::string> commandLineFolder;  // /dir
    std::optional<std::string> folder;  // the wizard's Folder page; else /dir or the registry's
    bool force = false;  // /force, or the wizard's "install again?" answered Yes
    std::string programFolder;  // where loose files lie beside the program (free space)
};

// The first refusal of the checks, with what a message, a log line and an exit code need:
// the member of its step.
struct Refusal {
    CheckStep step = CheckStep::CommandLine;
    Outcome outcome = Outcome::BadCommandLine;
    std::string commandLineProblem;  // CommandLine
    PackageCheck package;            // Package
    FolderCheck folder;              // Folder
    std::string level;               // AlreadyInstalled*: the recorded level
    BaseCheck base;                  // AppliesTo*
    WriteAccess access;              // WriteAccess
    Claim claim;                     // Claim
    Recovery recovery;               // Recovery
    SpaceCheck space;                // FreeSpace
};

// Everything a session tells; the log is one such observer. Nothing to do by default.
class SessionObserver {
public:
    virtual ~SessionObserver() = default;
    virtual void packageChecked(const PackageCheck& /*check*/) {}
    virtual void previousPatchLevel(const std::optional<std::string>& /*level*/, const package::TUpdObject& /*root*/) {}
    virtual void productChecked(bool /*running*/) {}
    virtual void alreadyInstalled(const std::string& /*level*/, bool /*forced*/) {}
    virtual void folderChosen(const FolderChoice& /*choice*/, const package::TUpdObject& /*root*/) {}
    virtual void folderChecked(const FolderCheck& /*check*/, const package::TUpdObject& /*root*/) {}
    virtual void baseChecked(const BaseCheck& /*check*/) {}
    virtual void writeAccessChecked(const std::string& /*folder*/, FolderWriteAccess /*access*/) {}
    // Told for a machine-wide product only; keyName as base::RegistryPath::Name gives it.
    virtual void keyAccessChecked(const std::string& /*keyName*/, bool /*writable*/) {}
    virtual void folderClaimed(const std::string& /*folder*/, const Claim& /*claim*/) {}
    virtual void spaceChecked(const SpaceCheck& /*check*/) {}
    virtual void interruptedRunRecovered(const Recovery& /*recovery*/) {}
    virtual void runStarted(const std::string& /*folder*/) {}
    virtual void undoStarted(const std::string& /*folder*/) {}
    virtual void undoEnded(const UndoResult& /*result*/) {}
    virtual void finished(Outcome /*outcome*/) {}
};

class UpdateSession {
public:
    explicit UpdateSession(std::vector<SessionObserver*> observers = {}) : observers_(std::move(observers)) {}

    // The one driver of the checks before the first write (install/check_order.h): the
    // rows of request's mode in their order (the wizard's: those page's Next asks; none:
    // every page), from the row after `after` when given (the wizard's "install again?"
    // answered Yes). The first refusal, or nothing when every row passed. The front ends
    // call no single check below themselves.
    std::optional<Refusal> RunChecks(const CheckRequest& request, std::optional<WizardPage> page = std::nullopt,
                                     std::optional<CheckStep> after = std::nullopt);
    // The folder the Folder row checked; empty before.
    const std::string& CheckedFolder() const { return folder_; }
    // What the Recovery row found (Nothing before it ran).
    const Recovery& LastRecovery() const { return recovery_; }

    void AddObserver(SessionObserver& observer) { observers_.push_back(&observer); }

    // The package step: a root that the load gave (nullptr and loadFailure when none)
    // passes when FindPackageProblem finds nothing. The root must outlive the session.
    PackageCheck CheckPackage(const std::string& fileName, const package::TUpdContent* root,
                              const std::string& loadFailure);
    // The package that passed; only after CheckPackage said so.
    const package::TUpdContent& Root() const;

    // The patch level the last update recorded, for the record; nothing when none.
    std::optional<std::string> CheckPreviousPatchLevel();
    // True when the level CheckPreviousPatchLevel read is the package's own patch level:
    // this update is installed already. forced (/force: install it all the same) is only
    // told to the observers; the caller decides.
    bool CheckAlreadyInstalled(bool forced);
    // The elevated copy reads no value of the user's hive: the level the copy that started
    // it read is handed over instead (none: none recorded).
    void UsePreviousPatchLevel(const std::optional<std::string>& level) { previousLevel_ = level; }
    const std::optional<std::string>& PreviousPatchLevel() const { return previousLevel_; }
    // Whether the package's AppliesTo names the level CheckPreviousPatchLevel read (or the
    // one handed over). Nothing overrides a refusal, not even /force: a delta installed on
    // another base leaves a product that is no release at all. Told to the observers only
    // when the package has an AppliesTo.
    BaseCheck CheckBase();
    // True when a window shows the product's running-window marker.
    bool CheckProductRunning();
    // /dir when given, else the Folder page's prefill: the registry value the product
    // recorded, else DefaultPath, else none.
    // DefaultPath's environment variables (%ProgramFiles%) are expanded.
    FolderChoice ChooseFolder(const std::optional<std::string>& fromCommandLine);
    FolderCheck CheckFolder(const std::string& folder);
    // The folder, and a machine-wide product's key, which is created (when missing) and
    // opened for setting values: what the run needs of it.
    WriteAccess CheckWriteAccess(const std::string& folder);
    // Whether the run writes through a link below the folder that leads outside it
    // (/follow-links); refused unless set.
    void SetLinksOutside(LinksOutside links) { links_ = links; }
    LinksOutside Links() const { return links_; }
    // Where the run takes the loose entries' bytes from (a sealed or bundled program's
    // own source, which must outlive the session); without one, from programFolder.
    void UseLooseFiles(LooseFiles* loose) { loose_ = loose; }
    // One run at a time per installation: takes the folder's run lock (RunLock) for the
    // rest of the session; refused when another copy holds it or a link stands there. A claim on another folder
    // lets the earlier one go. The elevated copy takes its own: the copy that started it
    // lets its claim go first.
    Claim ClaimFolder(const std::string& folder);
    // Lets the claim go: the wizard hands the run to its elevated copy, which claims the
    // folder itself.
    void ReleaseFolder();
    // The space the run into folder needs (install/space_needed.h) against the space free
    // to this user on its volume; the loose entries are sized where the run takes them.
    SpaceCheck CheckFreeSpace(const std::string& folder, const std::string& programFolder);
    // Rolls back a run that a crash or a kill interrupted in folder (its journal has no
    // commit and no live run holds it), before anything else is written there. Call with
    // the folder claimed (ClaimFolder), or from the elevated copy, which restores no
    // patch level: that is the user's. After a rollback the patch level is read again
    // (CheckPreviousPatchLevel), so that CheckAlreadyInstalled and CheckBase see what stands.
    Recovery RecoverFolder(const std::string& folder, PatchLevelRestore patchLevel = PatchLevelRestore::Yes);
    // The installation run. PatchLevelWrite::ByCaller leaves the patch level to the copy
    // that started an elevated one: for a per-user product, that copy writes no value of
    // the user's hive.
    InstallOutcome Run(const std::string& folder, const std::string& programFolder, InstallObserver& observer,
                       const FileRetry& retry = {}, PatchLevelWrite patchLevel = PatchLevelWrite::ByRun);
    // Undoes the last update in folder (install/undo.h); call with the folder claimed and
    // interrupted runs recovered.
    UndoResult Undo(const std::string& folder, InstallObserver& observer);
    // What becomes of a complete run's backup (/nobackup discards it).
    void SetBackupAfterRun(BackupAfterRun backup) { backup_ = backup; }
    BackupAfterRun BackupAfter() const { return backup_; }
    // The end: tells the observers and gives the exit code.
    int Finish(Outcome outcome);

private:
    std::vector<SessionObserver*> observers_;
    const package::TUpdContent* root_ = nullptr;
    LinksOutside links_ = LinksOutside::Refuse;
    LooseFiles* loose_ = nullptr;
    BackupAfterRun backup_ = BackupAfterRun::Keep;
    std::optional<std::string> previousLevel_;
    std::string claimedFolder_;
    std::optional<RunLock> lock_;
    std::string folder_;             // the checked folder
    bool unfinishedRun_ = false;     // the folder held a run that never committed
    Recovery recovery_;

    // Whether a row about the recorded level is asked now, before or after the recovery.
    bool AskedNow(CheckStep step) const;
    // One row: the refusal it makes, if any.
    std::optional<Refusal> RunRow(const CheckRow& row, const CheckRequest& request);

    template <typename Call>
    void Tell(Call call) {
        for (SessionObserver* observer : observers_) call(*observer);
    }
};

}  // namespace install
