#pragma once
// The installation log (/log=FILE): UTF-8 text, one time-stamped line per event, each
// line handed to the system as it happens, so that a crash leaves what went before.
// A log that cannot be opened or written is dropped silently: it never stops the update.
// Win32.
#include <cstdint>
#include <string>

#include "install/installation.h"
#include "platform/win_handles.h"

class InstallLog {
public:
    // No file: every line is dropped.
    InstallLog() = default;
    // Creates or replaces fileName (relative to the current folder, as usual for a
    // command-line file). Others may read it while the run goes on.
    explicit InstallLog(const std::string& fileName);

    bool Active() const { return static_cast<bool>(file_); }
    // Adds one line; text is in the ANSI code page.
    void Line(const std::string& text);

private:
    platform::FileHandle file_;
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
    void fileFailed(const std::string& targetPath, int attempt, unsigned long systemError) override;
    void patchLevel(const std::string& regRoot, const std::string& value, bool recorded) override;

private:
    InstallObserver& shown_;
    InstallLog& log_;
};
