/*
 * Opens a log file that is only ever appended to, and turns the events of a session and of a run
 * into its lines. InstallLog owns the file handle; SessionLog and LoggedInstallObserver hold
 * references to it, so it must outlive both. Their texts all go through Line, which stamps and
 * writes them, or drops them when opening was refused, so no caller has to test for a log first.
 * SessionLog only writes, while LoggedInstallObserver also hands each event to shown_ and returns
 * its answer to askSkip.
 */
#include "install/install_log.h"

#include <windows.h>

#include "base/log_line.h"
#include "base/long_paths.h"
#include "base/paths.h"
#include "base/system_error.h"
#include "base/unicode.h"
#include "install/space_needed.h"
#include "package/applies_to.h"
#include "package/product_key.h"
#include "platform/file_system.h"

namespace install {

namespace {

// Local time, not UTC: the stamps can jump back when the clock is set or daylight saving ends, so
// the order of the lines counts, not their times.
base::LogTime Now() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

// Opens the log for appending without following a link at its own name, or says why not.
platform::FileHandle OpenLogFile(const std::string& fileName, const std::vector<std::string>& keepOff,
                                 std::string& refusal) {
    // Resolved once, so that making the folder, opening the file and the link check below all
    // speak of the same path, even if the current folder changes meanwhile.
    const std::string fullPath = platform::FullPathOf(fileName);
    if (!platform::ForceDirectories(base::ExtractFilePath(fullPath))) {
        refusal = "its folder cannot be created: " + base::SystemErrorText(GetLastError());
        return {};
    }
    // FILE_APPEND_DATA: every write lands at the end, also when the elevated copy of the
    // same run appends at the same time. OPEN_ALWAYS changes nothing of a file that is
    // there until the checks below have passed.
    platform::FileHandle file(CreateFileW(base::Wide(fullPath).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
    if (!file) {
        refusal = "it cannot be opened: " + base::SystemErrorText(GetLastError());
        return {};
    }
    // The order matters: a device such as NUL is turned away by its type, and info is read only
    // after the call has filled it. Because the file was opened with FILE_FLAG_OPEN_REPARSE_POINT,
    // a symbolic link shows its own attributes here, not those of its target.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
        refusal = "it is not a plain file";
        return {};
    }
    // A link at the name that the system followed all the same (Wine follows them).
    if (!platform::IsReachedDirectly(file, fullPath)) {
        refusal = "it is a link to another file";
        return {};
    }
    // Files are compared by identity, not by name, since one file can be reached under several
    // spellings or hard links. The test of identity itself comes first because two empty optionals
    // compare equal: two files of unknown identity would otherwise pass for the same one.
    const std::optional<platform::FileIdentity> identity = platform::IdentityOf(file);
    for (const std::string& other : keepOff) {
        if (identity && platform::IdentityOf(other) == identity) {
            refusal = "it is " + other + ", which the log must not overwrite";
            return {};
        }
    }
    return file;
}

// There is no default label, so that a compiler can warn when a new source has no text here.
// folderChosen returns before asking for the text of None.
const char* SourceText(FolderSource source) {
    switch (source) {
    case FolderSource::CommandLine: return "from /dir";
    case FolderSource::Registry: return "from the registry";
    case FolderSource::DefaultPath: return "from the package's DefaultPath";
    case FolderSource::None: break;
    }
    return "none";
}

}  // namespace

// On success why stays empty, and it is still copied to refusal: the caller's string is
// overwritten either way, and an empty one means that the log is open.
InstallLog::InstallLog(const std::string& fileName, const std::vector<std::string>& keepOff, std::string* refusal) {
    std::string why;
    file_ = OpenLogFile(fileName, keepOff, why);
    if (refusal) *refusal = why;
}

// Each line is a separate call to Line with its own time stamp. If the process dies midway, the
// lines before that point are in the file already.
void InstallLog::Header(const LogHeader& header) {
    Line("==== updsetup " + header.version + ": " + header.mode + " run ====");
    Line("Program: " + header.program + " (" + header.seal + ")");
    Line("Command line: " + header.commandLine);
    Line("Mode: " + header.mode);
    Line("User: " + header.user + " on " + header.computer + ", Windows " + header.windows);
    Line("Package: " + header.package + " (" + header.packageFile + ")");
}

void InstallLog::Line(const std::string& text) {
    if (!file_) return;
    // No buffer of our own: each line reaches the system at once. A failed write (a full
    // disk) is ignored; the update matters more than its record.
    const std::string line = base::LogLine(Now(), text);
    DWORD written = 0;
    // The whole line goes out in one call, so that a second process appending to the same file
    // does not get in between its parts. WriteFile needs a place for the count when it gets no
    // OVERLAPPED; nothing reads it afterwards.
    WriteFile(file_.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void SessionLog::packageChecked(const PackageCheck& check) {
    if (!check.passed()) {
        log_.Line("Check: the package " + check.reason);
        return;
    }
    // root is dereferenced only past the test above: a check that passed must carry the package's
    // tree, one that failed need not.
    const package::TUpdContent& root = *check.root;
    log_.Line("Check: the package passed: \"" + root.GetContentValue("Title") + "\", " +
              std::to_string(package::FileEntryCount(root)) + " file entries, patch level " +
              root.GetContentValue("PatchLevel"));
}

// The optional decides, not the text: a level recorded as an empty string is logged as recorded,
// with nothing after the colon. The key is named in both cases, so that a reader knows where the
// run looked.
void SessionLog::previousPatchLevel(const std::optional<std::string>& level, const package::TUpdObject& root) {
    const std::string key = package::ProductKey(root).Name();
    log_.Line(level ? "Previous patch level: " + *level + " (" + key + ")"
                    : "Previous patch level: none recorded (" + key + ")");
}

void SessionLog::productChecked(bool running) {
    log_.Line(running ? "Check: the product is running" : "Check: the product is not running");
}

void SessionLog::alreadyInstalled(const std::string& level, bool forced) {
    log_.Line("Check: the installation is already at patch level " + level +
              (forced ? "; /force installs it again" : ""));
}

// Each result uses only the fields of claim that belong to it: path and linkTarget for a link,
// problem for a lock that cannot be made, path and account for rights. A new result needs its own
// case, or it leaves no line.
void SessionLog::folderClaimed(const std::string& folder, const Claim& claim) {
    switch (claim.result) {
    case Claim::Result::Taken: log_.Line("Check: no other update of this installation is running: " + folder); break;
    case Claim::Result::Held: log_.Line("Check: another update of this installation is running: " + folder); break;
    case Claim::Result::LinkRefused:
        log_.Line("Refused: " + claim.path + " leads outside the installation folder, to " + claim.linkTarget);
        break;
    case Claim::Result::NotWritable:
        log_.Line("Refused: the run lock cannot be made in the backup folder: " + claim.problem + "; nothing is written");
        break;
    case Claim::Result::OpenToOthers:
        log_.Line("Refused: " + claim.path + " may have been changed by " + claim.account +
                  ", who has fewer rights than this run; nothing is written");
        break;
    }
}

void SessionLog::folderChosen(const FolderChoice& choice, const package::TUpdObject& root) {
    // Handled first because there is no folder to show; the line names both places that could have
    // given one.
    if (choice.source == FolderSource::None) {
        log_.Line("Folder: none (no value " + root.GetContentValue("RegPath") + " under " +
                  package::ProductKey(root).Name() + " and no DefaultPath in the package)");
        return;
    }
    std::string source = SourceText(choice.source);
    // For a registry folder the key and the value's name are added. With RegPath "InstallDir" the
    // brackets hold "from the registry", the key's name and "InstallDir", enough to look the value
    // up by hand.
    if (choice.source == FolderSource::Registry)
        source += ", " + package::ProductKey(root).Name() + ", " + root.GetContentValue("RegPath");
    log_.Line("Folder: " + choice.folder + " (" + source + ")");
}

void SessionLog::folderChecked(const FolderCheck& check, const package::TUpdObject& root) {
    // The order of the branches carries a precondition: the last one dereferences missingFile, so
    // a check that is neither valid nor too long must have it set.
    if (check.valid())
        log_.Line("Check: the folder is a valid installation: " + check.folder);
    else if (check.tooLong())
        log_.Line("Check: the folder's path is too long for the package: " + check.folder + " and the longest file " +
                  "path of the package make " + std::to_string(check.longestTarget) + " characters, beyond " +
                  std::to_string(base::kMaxExtendedPathUnits));
    else
        log_.Line("Check: the folder is not a valid installation of " + root.GetContentValue("Product") + ": " +
                  check.folder + " has no file " + *check.missingFile);
}

// The level and the AppliesTo list are written for either verdict, so the decision can be followed
// from the log alone.
void SessionLog::baseChecked(const BaseCheck& check) {
    log_.Line(std::string(check.applies ? "Check: the update applies to the installation's patch level "
                                        : "Check: the update does not apply to the installation's patch level ") +
              package::LevelText(check.level) + " (AppliesTo: " + package::LevelsText(check.appliesTo) + ")");
}

void SessionLog::writeAccessChecked(const std::string& folder, FolderWriteAccess access) {
    switch (access) {
    case FolderWriteAccess::Allowed: log_.Line("Check: the folder can be written to"); break;
    case FolderWriteAccess::AccessDenied: log_.Line("Check: the folder cannot be written to: " + folder); break;
    case FolderWriteAccess::OtherError:
        // Only a refusal is final; the run meets any other failure and reports it per file.
        log_.Line("Check: the folder's write access is unknown; the run will tell");
        break;
    }
}

void SessionLog::keyAccessChecked(const std::string& keyName, bool writable) {
    log_.Line(writable ? "Check: the registry key can be written to: " + keyName
                       : "Check: the registry key cannot be written to: " + keyName);
}

void SessionLog::spaceChecked(const SpaceCheck& check) {
    // The need is rounded up and the free space down, so that a shortage cannot read as enough. In
    // whole megabytes, 10.2 needed against 10.1 free gives 11 and 10; rounding both up would give
    // 11 twice.
    const std::string needed = MegabytesAndBytes(check.needed, Rounding::Up);
    // Unknown free space is no verdict: the line says so and enough() is not asked.
    if (!check.free) {
        log_.Line("Check: the free space on the folder's drive is unknown; the run needs " + needed);
        return;
    }
    const std::string free = MegabytesAndBytes(*check.free, Rounding::Down);
    log_.Line(check.enough() ? "Check: enough free space: the run needs " + needed + ", " + free + " free"
                             : "Check: not enough free space: the run needs " + needed + ", " + free + " free in " +
                                   check.folder);
}

void SessionLog::interruptedRunRecovered(const Recovery& recovery) {
    switch (recovery.result) {
    // The usual start, with no interrupted run behind it, adds no line.
    case Recovery::Result::Nothing: break;
    case Recovery::Result::RolledBack:
        log_.Line("Recovered: an interrupted update was rolled back; its files are as they were before it (" +
                  recovery.journal + ")");
        break;
    // Here problem may be empty, and then only the journal is named; the Untrusted case below
    // prints it without a test.
    case Recovery::Result::Incomplete:
        log_.Line("Recovery NOT finished: an interrupted update could not be rolled back whole (" + recovery.journal +
                  (recovery.problem.empty() ? "" : ": " + recovery.problem) + "); nothing more is written");
        break;
    case Recovery::Result::Untrusted:
        log_.Line("Recovery refused: the journal of an interrupted update cannot be trusted (" + recovery.journal +
                  ": " + recovery.problem + "); nothing is written");
        break;
    case Recovery::Result::LinkRefused:
        log_.Line("Recovery refused: " + recovery.path + " in the update's backup is a link, to " +
                  recovery.linkTarget + "; nothing was touched, nothing is written");
        break;
    case Recovery::Result::OpenToOthers:
        log_.Line("Recovery refused: " + recovery.path + " in the update's backup may have been changed by " +
                  recovery.account + ", who has fewer rights than this run; nothing was touched, nothing is written");
        break;
    case Recovery::Result::CompleteKept:
        log_.Line("Recovered: an update whose commit record is damaged had written all its files; it stands, and "
                  "its backup cannot be undone (" + recovery.journal + ")");
        break;
    }
}

void SessionLog::runStarted(const std::string& folder) { log_.Line("Installation started in " + folder); }

void SessionLog::undoStarted(const std::string& folder) { log_.Line("Undo started in " + folder); }

void SessionLog::undoEnded(const UndoResult& result) {
    switch (result.outcome) {
    case UndoOutcome::Undone: log_.Line("Undone: the folder and the patch level are as before the last update"); break;
    case UndoOutcome::NothingToUndo: log_.Line("Nothing to undo: " + result.reason); break;
    case UndoOutcome::Changed: log_.Line("Undo refused: " + result.reason + "; nothing was changed"); break;
    // Worded like the line of spaceChecked, so that one search finds a lack of space in updates
    // and undos alike.
    case UndoOutcome::NotEnoughSpace: log_.Line("Check: not enough free space: " + result.reason); break;
    case UndoOutcome::BackupOpenToOthers:
        log_.Line("Undo refused: " + result.reason + "; nothing of the backup was touched");
        break;
    // Takes every outcome not listed above, also one added later. Without a reason it writes
    // nothing, so a new outcome that needs a line of its own must get a case.
    default:
        if (!result.reason.empty()) log_.Line("Undo stopped: " + result.reason);
        break;
    }
}

// Both lines come from the same outcome, so the text and the exit code cannot disagree.
void SessionLog::finished(Outcome outcome) {
    log_.Line(std::string("Outcome: ") + OutcomeText(outcome));
    log_.Line("Exit code: " + std::to_string(ExitCodeOf(outcome)));
}

bool LoggedInstallObserver::askSkip(const std::string& targetPath) {
    // The question has to come first, since the answer picks the line. In WriteEntries true goes
    // on with the next file, and the run can still complete with files skipped; false ends the
    // writing and rolls the run back.
    const bool skip = shown_.askSkip(targetPath);
    log_.Line((skip ? "Skipped: " : "Stopped at: ") + targetPath);
    return skip;
}

// fileDate is -1 when the entry's value is not a number (FileDateOf in the installation code), so
// base::FileDateText is handed that value too.
void LoggedInstallObserver::fileWritten(const std::string& targetPath, int64_t bytes, int32_t fileDate) {
    shown_.fileWritten(targetPath, bytes, fileDate);
    log_.Line("Written: " + targetPath + " (" + std::to_string(bytes) + " bytes, date " +
              base::FileDateText(fileDate) + ")");
}

void LoggedInstallObserver::fileKept(const std::string& targetPath) {
    shown_.fileKept(targetPath);
    log_.Line("Kept: " + targetPath + " (a [keep] file that exists already is left as it is)");
}

// Reported only after the move into the backup has succeeded; a failed move arrives as fileFailed
// with attempt 1.
void LoggedInstallObserver::fileRemoved(const std::string& targetPath) {
    shown_.fileRemoved(targetPath);
    log_.Line("Removed: " + targetPath + " (the release no longer has it; kept in the run's backup)");
}

// Called once for each failed try: with three tries allowed, a file that stays locked leaves the
// lines "try 1" to "try 3". A full disk ends the tries at once, so it leaves one.
void LoggedInstallObserver::fileFailed(const std::string& targetPath, int attempt, unsigned long systemError) {
    shown_.fileFailed(targetPath, attempt, systemError);
    log_.Line("Failed: " + targetPath + " (try " + std::to_string(attempt) + "): " +
              base::SystemErrorText(systemError));
}

// RunInstallation reports this either before the journal is made, when no file has been written,
// or in the middle of the writing, when a rollback follows.
void LoggedInstallObserver::linkRefused(const std::string& path, const std::string& resolvedPath) {
    shown_.linkRefused(path, resolvedPath);
    log_.Line("Refused: " + path + " leads outside the installation folder, to " + resolvedPath +
              " (nothing was written through it; /follow-links allows it)");
}

// RecordPatchLevel fills problem only when the registry call threw, so a recorded level is logged
// without the last brackets.
void LoggedInstallObserver::patchLevel(const std::string& keyName, const std::string& value, bool recorded,
                                       const std::string& problem) {
    shown_.patchLevel(keyName, value, recorded, problem);
    log_.Line((recorded ? "Patch level recorded: " : "Patch level NOT recorded: ") + keyName + ", PatchLevel = " + value +
              (problem.empty() ? "" : " (" + problem + ")"));
}

void LoggedInstallObserver::fileRestored(const std::string& targetPath) {
    shown_.fileRestored(targetPath);
    log_.Line("Restored: " + targetPath + " (as it was before the update)");
}

// Begins with "Removed: " just as fileRemoved does; only the brackets tell an added file that was
// taken away again from one that the release dropped.
void LoggedInstallObserver::fileDropped(const std::string& targetPath) {
    shown_.fileDropped(targetPath);
    log_.Line("Removed: " + targetPath + " (the update had added it)");
}

void LoggedInstallObserver::patchLevelRestored(const std::string& keyName, const std::optional<std::string>& value,
                                               bool done) {
    shown_.patchLevelRestored(keyName, value, done);
    // An empty value means that no level existed before the update, so putting things back means
    // deleting it. With done false this part names the state that was aimed at, not the one
    // reached.
    const std::string what = value ? "PatchLevel = " + *value : "PatchLevel deleted (none was recorded before)";
    log_.Line((done ? "Patch level restored: " : "Patch level NOT restored: ") + keyName + ", " + what);
}

// Here, and in the two methods below, the line is written before shown_ is called, unlike for the
// file events above: it is in the log even while shown_ is still busy with its message.
void LoggedInstallObserver::looseFileRefused(const std::string& reason) {
    log_.Line("Refused: " + reason);
    shown_.looseFileRefused(reason);
}

// Comes when the RunTransaction cannot be set up. RunInstallation returns right after it, so no
// line about a rollback follows.
void LoggedInstallObserver::backupRefused(const std::string& reason) {
    log_.Line("Refused: the backup of the run cannot be made: " + reason + " (nothing was written)");
    shown_.backupRefused(reason);
}

// whole also decides the run's result: false turns whatever ended the run into RollbackIncomplete.
void LoggedInstallObserver::rolledBack(bool whole) {
    log_.Line(whole ? "Rolled back: nothing was changed; every file is as it was before the run"
                    : "Rollback NOT finished: some files are not as they were; the journal stays and the next start "
                      "tries again");
    shown_.rolledBack(whole);
}

}  // namespace install
