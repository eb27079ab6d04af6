#pragma once
// The installation log (/log=FILE): UTF-8 text, one time-stamped line per event, each
// line handed to the system as it happens, so that a crash leaves what went before.
// Runs append; each begins with a header. A log that cannot be opened or written is
// dropped: it never stops the update. The format is in docs/log-format.md. Win32.
#include <cstdint>
#include <string>
#include <vector>

#include "install/installation.h"
#include "install/update_session.h"
#include "platform/win_handles.h"

namespace install {

// What the header of a run says about the program, the package and the machine.
struct LogHeader {
    std::string program;             // the program's full path
    std::string version;
    std::string seal;                // "not sealed", "sealed, SHA-256 ...", "seal damaged: ..."
    std::string commandLine;
    std::string mode;                // "interactive", "quiet", "passive", "elevated"
    std::string user;
    std::string computer;
    std::string windows;
    std::string package;             // full path
    std::string packageFile;         // "N bytes, modified YYYY-MM-DD hh:mm:ss", or why not
};

class InstallLog {
public:
    // No file: every line is dropped.
    InstallLog() = default;
    // Opens fileName (relative to the current folder) for appending, creating it and its
    // folder when missing. Refused, and no log kept, when the name leads to anything but
    // a plain file (a link, a folder, a device) or to one of the files in keepOff (the
    // package, the program itself): a log must never overwrite what it records.
    // refusal (when given) receives why.
    InstallLog(const std::string& fileName, const std::vector<std::string>& keepOff, std::string* refusal = nullptr);

    bool Active() const { return static_cast<bool>(file_); }
    // The lines that begin a run.
    void Header(const LogHeader& header);
    // Adds one line; text is UTF-8, its control characters escaped (base::LogLine).
    void Line(const std::string& text);

private:
    platform::FileHandle file_;
};

// The session's steps as log lines.
class SessionLog : public SessionObserver {
public:
    explicit SessionLog(InstallLog& log) : log_(log) {}

    void packageChecked(const PackageCheck& check) override;
    void previousPatchLevel(const std::optional<std::string>& level, const package::TUpdObject& root) override;
    void productChecked(bool running) override;
    void alreadyInstalled(const std::string& level, bool forced) override;
    void folderClaimed(const std::string& folder, const Claim& claim) override;
    void folderChosen(const FolderChoice& choice, const package::TUpdObject& root) override;
    void folderChecked(const FolderCheck& check, const package::TUpdObject& root) override;
    void baseChecked(const BaseCheck& check) override;
    void writeAccessChecked(const std::string& folder, FolderWriteAccess access) override;
    void keyAccessChecked(const std::string& keyName, bool writable) override;
    void spaceChecked(const SpaceCheck& check) override;
    void interruptedRunRecovered(const Recovery& recovery) override;
    void runStarted(const std::string& folder) override;
    void undoStarted(const std::string& folder) override;
    void undoEnded(const UndoResult& result) override;
    void finished(Outcome outcome) override;

private:
    InstallLog& log_;
};

// An observer that records every event in the log and hands it on to the observer that
// shows the run (and answers the question on a file that cannot be written).
class LoggedInstallObserver : public InstallObserver {
public:
    LoggedInstallObserver(InstallObserver& shown, InstallLog& log) : shown_(shown), log_(log) {}

    void progress(int percent) override { shown_.progress(percent); }
    void showFile(const std::string& relativePath, int64_t fileBytes) override {
        shown_.showFile(relativePath, fileBytes);
    }
    bool askSkip(const std::string& targetPath) override;
    void fileWritten(const std::string& targetPath, int64_t bytes, int32_t fileDate) override;
    void fileKept(const std::string& targetPath) override;
    void fileRemoved(const std::string& targetPath) override;
    void fileFailed(const std::string& targetPath, int attempt, unsigned long systemError) override;
    void patchLevel(const std::string& keyName, const std::string& value, bool recorded,
                    const std::string& problem) override;
    void fileRestored(const std::string& targetPath) override;
    void fileDropped(const std::string& targetPath) override;
    void patchLevelRestored(const std::string& keyName, const std::optional<std::string>& value, bool done) override;
    void linkRefused(const std::string& path, const std::string& resolvedPath) override;
    void looseFileRefused(const std::string& reason) override;
    void rolledBack(bool whole) override;
    void backupRefused(const std::string& reason) override;

private:
    InstallObserver& shown_;
    InstallLog& log_;
};

}  // namespace install
