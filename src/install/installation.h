#pragma once
// The installation run without its window: every file entry written under the folder,
// with progress, the question on a file that cannot be written, and the patch level
// recorded in the registry. Win32.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/stream.h"
#include "install/folder_guard.h"
#include "package/upd_object.h"

namespace install {

// What a way of running the installation does while the run goes on: the wizard's
// Copying page, the passive progress window, the log. Every event is pure: an observer
// that hands events on (to the log, to the window thread) forwards each by construction,
// and a new event does not compile until every one of them does. One that shows only
// some derives from ReportsIgnored.
class InstallObserver {
public:
    virtual ~InstallObserver() = default;
    // Before each file is written: the share of all bytes handled so far, this file's
    // included (0 to 100).
    virtual void progress(int percent) = 0;
    // The entry's path relative to the installation folder and the size of the file about
    // to be written, right after progress.
    virtual void showFile(const std::string& relativePath, int64_t fileBytes) = 0;
    // targetPath could not be written (every try failed): true skips it and goes on,
    // false stops the run.
    virtual bool askSkip(const std::string& targetPath) = 0;

    // Reports for a record of the run.
    virtual void fileWritten(const std::string& targetPath, int64_t bytes, int32_t fileDate) = 0;
    // A "[keep]" entry whose file exists already: left as it is (progress counts its bytes).
    virtual void fileKept(const std::string& targetPath) = 0;
    // A file the package's Remove lists was moved into the run's backup.
    virtual void fileRemoved(const std::string& targetPath) = 0;
    // An undo put back the bytes targetPath had before the update, or removed a file the
    // update had added (it goes with the undo's backup).
    virtual void fileRestored(const std::string& targetPath) = 0;
    virtual void fileDropped(const std::string& targetPath) = 0;
    // An undo set the patch level back to value (none: the value was deleted).
    virtual void patchLevelRestored(const std::string& keyName, const std::optional<std::string>& value,
                                    bool done) = 0;
    // One failed try; systemError is GetLastError right after the writer gave up.
    virtual void fileFailed(const std::string& targetPath, int attempt, unsigned long systemError) = 0;
    // keyName: the key as base::RegistryPath::Name gives it ("HKEY_LOCAL_MACHINE\...");
    // problem: the registry's answer when the level was not recorded.
    virtual void patchLevel(const std::string& keyName, const std::string& value, bool recorded,
                            const std::string& problem) = 0;
    // The run was refused: path, below the folder, resolves to resolvedPath outside it.
    virtual void linkRefused(const std::string& path, const std::string& resolvedPath) = 0;
    // A loose file was refused before anything was written; reason names it. The run ends.
    virtual void looseFileRefused(const std::string& reason) = 0;
    // The run stopped and was rolled back: whole, the folder is as it was before the run;
    // else a step failed and the journal stays for the next start to finish the rollback.
    virtual void rolledBack(bool whole) = 0;
    // The run's backup folder or journal could not be made (reason says why); nothing was
    // written. The run ends.
    virtual void backupRefused(const std::string& reason) = 0;
};

// An observer for a front end that shows only some of the reports: the rest are no-ops.
class ReportsIgnored : public InstallObserver {
public:
    void fileWritten(const std::string& /*targetPath*/, int64_t /*bytes*/, int32_t /*fileDate*/) override {}
    void fileKept(const std::string& /*targetPath*/) override {}
    void fileRemoved(const std::string& /*targetPath*/) override {}
    void fileRestored(const std::string& /*targetPath*/) override {}
    void fileDropped(const std::string& /*targetPath*/) override {}
    void patchLevelRestored(const std::string& /*keyName*/, const std::optional<std::string>& /*value*/,
                            bool /*done*/) override {}
    void fileFailed(const std::string& /*targetPath*/, int /*attempt*/, unsigned long /*systemError*/) override {}
    void patchLevel(const std::string& /*keyName*/, const std::string& /*value*/, bool /*recorded*/,
                    const std::string& /*problem*/) override {}
    void linkRefused(const std::string& /*path*/, const std::string& /*resolvedPath*/) override {}
    void looseFileRefused(const std::string& /*reason*/) override {}
    void rolledBack(bool /*whole*/) override {}
    void backupRefused(const std::string& /*reason*/) override {}
};

// A run nobody watches (/quiet): nothing is shown, and a file that cannot be written
// stops the run, as no one is there to say skip.
class UnwatchedRun : public ReportsIgnored {
public:
    void progress(int) override {}
    void showFile(const std::string&, int64_t) override {}
    bool askSkip(const std::string&) override { return false; }
};

// Every ending but Completed and CompletedFilesSkipped leaves the folder as it was.
enum class InstallOutcome {
    Completed,              // every entry handled, "PatchLevel" written (or no RegRoot); committed
    PatchLevelNotRecorded,  // the registry refused the level: the files were rolled back
    CompletedFilesSkipped,  // files were skipped: they are old, so no patch level was written; committed
    Stopped,                // the run stopped at a file and was rolled back
    LinkOutsideFolder,      // a folder or file below the folder leads outside it; refused, or rolled back
    LooseFileRefused,       // a loose file is not the one sealed: nothing was written
    RollbackIncomplete,     // the run failed and its rollback could not finish; the journal stays
    BackupRefused,          // the backup folder or the journal cannot be made: nothing was written
    DiskFull,               // the folder's drive filled up: the run was rolled back (or nothing was written)
};

// How often a file that cannot be written is tried before the observer is asked. An
// unattended run waits out a scanner that holds a new file for a moment; the wizard
// asks the user at once.
struct FileRetry {
    int tries = 1;
    std::chrono::milliseconds pause{0};
};

// Where the bytes of the loose entries come from: files beside the program, checked
// against a seal, or the program's own image. The run opens them all before it writes
// anything, so a refused one stops the run with nothing written.
class LooseFiles {
public:
    virtual ~LooseFiles() = default;
    // The bytes of the loose entry at index (counted among the loose entries in package
    // order; bareName is its file name), to be copied from as they are; nullptr when there
    // is no such file (the entry is then left out). Throws LooseFileRefused when the file
    // is not the one the program may install.
    virtual std::unique_ptr<base::Stream> Open(size_t index, const std::string& bareName) = 0;
    // The size of that entry's bytes, for the free-space check before the run; nothing
    // when there is no such file. By default the file is opened as the run opens it.
    virtual std::optional<int64_t> Size(size_t index, const std::string& bareName) {
        const std::unique_ptr<base::Stream> file = Open(index, bareName);
        return file ? std::optional<int64_t>(file->Size()) : std::nullopt;
    }
};

// A loose file that a sealed program refuses; what() names it and why.
class LooseFileRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The loose files of an unsealed program: the bare file name in folder, as it is.
class LooseFilesBeside final : public LooseFiles {
public:
    explicit LooseFilesBeside(std::string folder) : folder_(std::move(folder)) {}
    std::unique_ptr<base::Stream> Open(size_t index, const std::string& bareName) override;

private:
    std::string folder_;
};

// Who writes the patch level after the files: the run itself, or its caller (the
// elevated copy of a per-user product leaves it to the copy that runs as the user whose
// hive holds it).
enum class PatchLevelWrite { ByRun, ByCaller };

// What becomes of a complete run's backup: kept for an undo (the latest run's only), or
// discarded right after the commit (/nobackup). The package's KeepBackup "0" discards it
// too.
enum class BackupAfterRun { Keep, Discard };

// Installs the file entries of root under folder. Entries without data come from loose.
// The run is a transaction (transaction.h): its plan is journalled before the first write,
// each replaced file's old bytes move into the run's backup, and any failure after that
// (a file not written and not skipped, an error, a link met on the way, a patch level
// that cannot be recorded) rolls the folder back to what it was; observer hears
// rolledBack. Errors before the first write (a loose file that cannot be read, an entry
// that leads out of the folder or into its backup) are thrown with nothing written, and a
// backup folder that cannot be made gives BackupRefused; an error later is thrown once the run is rolled back,
// or gives RollbackIncomplete when that failed. With PatchLevelWrite::ByCaller a
// complete run gives Completed without touching the registry.
//
// Before the first write, every target and every folder on the way that exists already
// is checked to lie inside folder, links and junctions resolved; while writing, every
// folder made and every file opened is checked again by its handle. One outside the
// folder ends the run with LinkOutsideFolder (told to observer) before a byte goes into
// it, and before anything at all is written when it was there from the start; unless
// links is LinksOutside::Follow.
InstallOutcome RunInstallation(const package::TUpdObject& root, const std::string& folder, LooseFiles& loose,
                               InstallObserver& observer, const FileRetry& retry = {},
                               PatchLevelWrite patchLevel = PatchLevelWrite::ByRun,
                               LinksOutside links = LinksOutside::Refuse, BackupAfterRun backup = BackupAfterRun::Keep);
// The same with the loose files beside the program: the bare file name in programFolder.
InstallOutcome RunInstallation(const package::TUpdObject& root, const std::string& folder,
                               const std::string& programFolder, InstallObserver& observer, const FileRetry& retry = {},
                               PatchLevelWrite patchLevel = PatchLevelWrite::ByRun,
                               LinksOutside links = LinksOutside::Refuse, BackupAfterRun backup = BackupAfterRun::Keep);

// Writes the content value "PatchLevel" into RegRoot's key and tells observer; true when
// it was written or the package names no RegRoot.
bool RecordPatchLevel(const package::TUpdObject& root, InstallObserver& observer);

}  // namespace install
