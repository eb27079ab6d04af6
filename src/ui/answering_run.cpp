#include "ui/answering_run.h"

#include <cstdint>
#include <string>

#include "platform/worker_thread.h"

namespace ui {

namespace {

// On the worker: hands each event to shown on the window thread. A posted call copies
// its arguments and refers to shown, not to this object: it may run after the worker is
// done with both.
class WindowThreadObserver final : public install::InstallObserver {
public:
    WindowThreadObserver(platform::WindowThreadCalls& calls, install::InstallObserver& shown)
        : calls_(calls), shown_(shown) {}

    void progress(int percent) override {
        calls_.Post([&shown = shown_, percent] { shown.progress(percent); });
    }
    void showFile(const std::string& relativePath, int64_t fileBytes) override {
        calls_.Post([&shown = shown_, relativePath, fileBytes] { shown.showFile(relativePath, fileBytes); });
    }
    bool askSkip(const std::string& targetPath) override {
        bool skip = false;
        calls_.Call([&] { skip = shown_.askSkip(targetPath); });
        return skip;
    }
    void fileWritten(const std::string& targetPath, int64_t bytes, int32_t fileDate) override {
        calls_.Post([&shown = shown_, targetPath, bytes, fileDate] { shown.fileWritten(targetPath, bytes, fileDate); });
    }
    void fileFailed(const std::string& targetPath, int attempt, unsigned long systemError) override {
        calls_.Post([&shown = shown_, targetPath, attempt, systemError] { shown.fileFailed(targetPath, attempt, systemError); });
    }
    void patchLevel(const std::string& regRoot, const std::string& value, bool recorded) override {
        calls_.Post([&shown = shown_, regRoot, value, recorded] { shown.patchLevel(regRoot, value, recorded); });
    }
    void linkRefused(const std::string& path, const std::string& resolvedPath) override {
        calls_.Call([&] { shown_.linkRefused(path, resolvedPath); });
    }
    void looseFileRefused(const std::string& reason) override {
        calls_.Call([&] { shown_.looseFileRefused(reason); });
    }
    void fileKept(const std::string& targetPath) override {
        calls_.Post([&shown = shown_, targetPath] { shown.fileKept(targetPath); });
    }
    void fileRemoved(const std::string& targetPath) override {
        calls_.Post([&shown = shown_, targetPath] { shown.fileRemoved(targetPath); });
    }
    void rolledBack(bool whole) override {
        calls_.Call([&] { shown_.rolledBack(whole); });
    }
    void backupRefused(const std::string& reason) override {
        calls_.Call([&] { shown_.backupRefused(reason); });
    }

private:
    platform::WindowThreadCalls& calls_;
    install::InstallObserver& shown_;
};

}  // namespace

install::InstallOutcome RunAnswering(install::InstallObserver& shown,
                                     const std::function<install::InstallOutcome(install::InstallObserver&)>& run) {
    install::InstallOutcome outcome{};
    platform::RunOnWorker([&](platform::WindowThreadCalls& calls) {
        WindowThreadObserver observer(calls, shown);
        outcome = run(observer);
    });
    return outcome;
}

}  // namespace ui
