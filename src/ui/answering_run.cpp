#include "ui/answering_run.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/threads.h"
#include "platform/worker_thread.h"
#include "ui/display_pace.h"

namespace ui {

namespace {

// What the window shows of the run: the latest share and file. The worker reports files
// far faster than a person reads them, and each wake of the window thread to draw one
// costs calls to the system that the copy waits for too: the window is brought up to
// date about as often as the Copying page makes a display round (DisplayPace), at once
// for the first and for a long file, and before a question; what is left is shown when
// the run ends.
struct Display {
    base::Mutex mutex;
    std::optional<int> percent;  // not yet shown
    std::optional<std::pair<std::string, int64_t>> file;
    std::vector<std::pair<std::string, int64_t>> pinned;  // the first and long files: never passed over
    bool queued = false;  // a refresh waits on the window thread
    std::optional<DisplayPace::Clock::time_point> lastQueued;

    // On the window thread: shows what is new.
    void ShowOn(install::InstallObserver& shown) {
        std::optional<int> newPercent;
        std::vector<std::pair<std::string, int64_t>> newPinned;
        std::optional<std::pair<std::string, int64_t>> newFile;
        {
            base::Lock lock(mutex);
            newPercent = std::exchange(percent, std::nullopt);
            newPinned = std::exchange(pinned, {});
            newFile = std::exchange(file, std::nullopt);
            queued = false;
        }
        if (newPercent) shown.progress(*newPercent);
        for (const auto& [path, bytes] : newPinned) shown.showFile(path, bytes);
        if (newFile) shown.showFile(newFile->first, newFile->second);
    }
};

// On the worker: hands each event to shown on the window thread. A posted call copies
// its arguments and refers to shown, not to this object: it may run after the worker is
// done with both.
class WindowThreadObserver final : public install::InstallObserver {
public:
    WindowThreadObserver(platform::WindowThreadCalls& calls, install::InstallObserver& shown,
                         std::shared_ptr<Display> display)
        : calls_(calls), shown_(shown), display_(std::move(display)) {}

    void progress(int percent) override {
        Refresh([&](Display& display) { display.percent = percent; }, false);
    }
    void showFile(const std::string& relativePath, int64_t fileBytes) override {
        // The first name goes up at once, so does a long file's, which stays up a while;
        // neither is passed over for a later one.
        const bool now = !std::exchange(fileShown_, true) || fileBytes >= DisplayPace::kLongFileBytes;
        Refresh(
            [&](Display& display) {
                if (now) {
                    display.pinned.emplace_back(relativePath, fileBytes);
                    display.file.reset();
                } else {
                    display.file.emplace(relativePath, fileBytes);
                }
            },
            now);
    }
    bool askSkip(const std::string& targetPath) override {
        Refresh([](Display&) {}, true);  // the file asked about is on the page first
        bool skip = false;
        calls_.Call([&] { skip = shown_.askSkip(targetPath); });
        return skip;
    }
    void fileWritten(const std::string& targetPath, int64_t bytes, int32_t fileDate) override {
        calls_.PostQuietly([&shown = shown_, targetPath, bytes, fileDate] { shown.fileWritten(targetPath, bytes, fileDate); });
    }
    void fileFailed(const std::string& targetPath, int attempt, unsigned long systemError) override {
        calls_.PostQuietly([&shown = shown_, targetPath, attempt, systemError] { shown.fileFailed(targetPath, attempt, systemError); });
    }
    void patchLevel(const std::string& regRoot, const std::string& value, bool recorded,
                    const std::string& problem) override {
        calls_.PostQuietly([&shown = shown_, regRoot, value, recorded, problem] {
            shown.patchLevel(regRoot, value, recorded, problem);
        });
    }
    void linkRefused(const std::string& path, const std::string& resolvedPath) override {
        calls_.Call([&] { shown_.linkRefused(path, resolvedPath); });
    }
    void looseFileRefused(const std::string& reason) override {
        calls_.Call([&] { shown_.looseFileRefused(reason); });
    }
    void fileKept(const std::string& targetPath) override {
        calls_.PostQuietly([&shown = shown_, targetPath] { shown.fileKept(targetPath); });
    }
    void fileRemoved(const std::string& targetPath) override {
        calls_.PostQuietly([&shown = shown_, targetPath] { shown.fileRemoved(targetPath); });
    }
    void fileRestored(const std::string& targetPath) override {
        calls_.PostQuietly([&shown = shown_, targetPath] { shown.fileRestored(targetPath); });
    }
    void fileDropped(const std::string& targetPath) override {
        calls_.PostQuietly([&shown = shown_, targetPath] { shown.fileDropped(targetPath); });
    }
    void patchLevelRestored(const std::string& keyName, const std::optional<std::string>& value, bool done) override {
        calls_.PostQuietly([&shown = shown_, keyName, value, done] { shown.patchLevelRestored(keyName, value, done); });
    }
    void rolledBack(bool whole) override {
        calls_.Call([&] { shown_.rolledBack(whole); });
    }
    void backupRefused(const std::string& reason) override {
        calls_.Call([&] { shown_.backupRefused(reason); });
    }

private:
    // Changes what the window is to show; queues a refresh when none waits and one is due
    // (now, or a display interval after the last).
    template <typename Change>
    void Refresh(Change change, bool now) {
        const DisplayPace::Clock::time_point time = DisplayPace::Clock::now();
        {
            base::Lock lock(display_->mutex);
            change(*display_);
            if (display_->queued) return;
            if (!now && display_->lastQueued && time - *display_->lastQueued < DisplayPace::kInterval) return;
            display_->queued = true;
            display_->lastQueued = time;
        }
        calls_.Post([&shown = shown_, display = display_] { display->ShowOn(shown); });
    }

    platform::WindowThreadCalls& calls_;
    install::InstallObserver& shown_;
    std::shared_ptr<Display> display_;
    bool fileShown_ = false;
};

}  // namespace

install::InstallOutcome RunAnswering(install::InstallObserver& shown,
                                     const std::function<install::InstallOutcome(install::InstallObserver&)>& run) {
    install::InstallOutcome outcome{};
    const auto display = std::make_shared<Display>();
    platform::RunOnWorker([&](platform::WindowThreadCalls& calls) {
        WindowThreadObserver observer(calls, shown, display);
        outcome = run(observer);
    });
    display->ShowOn(shown);  // the last share and file, when no refresh was due for them
    return outcome;
}

}  // namespace ui
