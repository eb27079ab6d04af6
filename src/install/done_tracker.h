#pragma once
// Which entries of a run's plan were really done, heard from the run's own reports: a
// file written or removed is done, a skipped one is not. The journal's done record is
// made from it at the commit. Win32 (by the observer it hands on to).
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "install/installation.h"
#include "install/journal.h"

namespace install {

// Hands every report on to shown and notes, for each target, which plan entry it was.
class DoneTracker final : public InstallObserver {
public:
    // targets: each plan entry's full target path as the run reports it ("" for one it
    // never reports, a folder), in plan order.
    DoneTracker(InstallObserver& shown, const std::vector<std::string>& targets);

    bool Done(size_t index) const { return done_.at(index); }

    void progress(int percent) override { shown_.progress(percent); }
    void showFile(const std::string& relativePath, int64_t fileBytes) override {
        shown_.showFile(relativePath, fileBytes);
    }
    bool askSkip(const std::string& targetPath) override;
    void fileWritten(const std::string& targetPath, int64_t bytes, int32_t fileDate) override;
    void fileKept(const std::string& targetPath) override { shown_.fileKept(targetPath); }
    void fileRemoved(const std::string& targetPath) override;
    void fileFailed(const std::string& targetPath, int attempt, unsigned long systemError) override {
        shown_.fileFailed(targetPath, attempt, systemError);
    }
    void patchLevel(const std::string& keyName, const std::string& value, bool recorded,
                    const std::string& problem) override {
        shown_.patchLevel(keyName, value, recorded, problem);
    }
    void linkRefused(const std::string& path, const std::string& resolvedPath) override {
        shown_.linkRefused(path, resolvedPath);
    }
    void fileRestored(const std::string& targetPath) override { shown_.fileRestored(targetPath); }
    void fileDropped(const std::string& targetPath) override { shown_.fileDropped(targetPath); }
    void patchLevelRestored(const std::string& keyName, const std::optional<std::string>& value, bool done) override {
        shown_.patchLevelRestored(keyName, value, done);
    }
    void looseFileRefused(const std::string& reason) override { shown_.looseFileRefused(reason); }
    void rolledBack(bool whole) override { shown_.rolledBack(whole); }
    void backupRefused(const std::string& reason) override { shown_.backupRefused(reason); }

private:
    // The plan entry the next report on target is about; it is taken off the queue.
    void Settle(const std::string& targetPath, bool done);

    InstallObserver& shown_;
    std::map<std::u16string, std::deque<size_t>> pending_;  // by folded target path, in plan order
    std::vector<bool> done_;
};

}  // namespace install
