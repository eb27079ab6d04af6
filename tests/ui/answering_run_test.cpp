// The run on a worker thread hands every event of its observer to the window thread's: a
// report that does not arrive is lost to the log and to the window that shows the run.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/gui_test.h"
#include "ui/answering_run.h"

namespace {

// Runs a scripted job through ui::RunAnswering and checks what reaches the observer that stays on
// the calling thread. The job gets an observer of its own on another thread and calls it with
// fixed arguments; the Recorder turns what arrives into lines of text and notes the thread of each
// call. After RunAnswering returns, the test compares the lines, their order, the threads, the
// answer to askSkip and the outcome.
class AnsweringRun : public GuiTest {};

// Every event, with its thread and its arguments, as the window thread saw it.
class Recorder final : public install::InstallObserver {
public:
    // Entry i here and entry i of threads belong to the same call, as Note alone appends to both.
    std::vector<std::string> seen;
    std::vector<DWORD> threads;

    void progress(int percent) override { Note("progress " + std::to_string(percent)); }
    void showFile(const std::string& path, int64_t bytes) override { Note("showFile " + path + " " + std::to_string(bytes)); }
    // The answer is true because the test starts with skip as false: only an answer that really
    // came back across the threads can change it.
    bool askSkip(const std::string& path) override {
        Note("askSkip " + path);
        return true;
    }
    void fileWritten(const std::string& path, int64_t bytes, int32_t date) override {
        Note("fileWritten " + path + " " + std::to_string(bytes) + " " + std::to_string(date));
    }
    void fileKept(const std::string& path) override { Note("fileKept " + path); }
    void fileRemoved(const std::string& path) override { Note("fileRemoved " + path); }
    void fileRestored(const std::string& path) override { Note("fileRestored " + path); }
    void fileDropped(const std::string& path) override { Note("fileDropped " + path); }
    void patchLevelRestored(const std::string& key, const std::optional<std::string>& value, bool done) override {
        // "(none)" keeps a missing value apart from an empty one, and to_string writes a bool as 1
        // or 0.
        Note("patchLevelRestored " + key + " " + value.value_or("(none)") + " " + std::to_string(done));
    }
    void fileFailed(const std::string& path, int attempt, unsigned long error) override {
        Note("fileFailed " + path + " " + std::to_string(attempt) + " " + std::to_string(error));
    }
    void patchLevel(const std::string& key, const std::string& value, bool recorded, const std::string& problem) override {
        Note("patchLevel " + key + " " + value + " " + std::to_string(recorded) + " " + problem);
    }
    void linkRefused(const std::string& path, const std::string& resolved) override {
        Note("linkRefused " + path + " " + resolved);
    }
    void looseFileRefused(const std::string& reason) override { Note("looseFileRefused " + reason); }
    void rolledBack(bool whole) override { Note("rolledBack " + std::to_string(whole)); }
    void backupRefused(const std::string& reason) override { Note("backupRefused " + reason); }

private:
    // Runs on whichever thread made the call, so the id it stores shows where the event was
    // delivered. There is no lock, which relies on the calls arriving on one thread.
    void Note(std::string event) {
        seen.push_back(std::move(event));
        threads.push_back(GetCurrentThreadId());
    }
};

}  // namespace

TEST_F(AnsweringRun, EveryEventReachesTheWindowThreadInOrder) {
    Recorder shown;
    DWORD worker = 0;
    bool skip = false;
    // The lambda captures by reference, so it may set worker and skip from the other thread; the
    // test reads them only once RunAnswering has returned.
    const install::InstallOutcome outcome = ui::RunAnswering(shown, [&](install::InstallObserver& observer) {
        worker = GetCurrentThreadId();
        observer.fileWritten("a", 1, 2);
        observer.fileKept("b");
        observer.fileRemoved("c");
        observer.fileRestored("d");
        observer.fileDropped("e");
        // Sent once with a value and once with nullopt, as the optional must cross the threads in
        // both states.
        observer.patchLevelRestored("K", std::string("6"), true);
        observer.patchLevelRestored("K", std::nullopt, false);
        observer.fileFailed("f", 3, 32);
        observer.patchLevel("K", "7", false, "Access is denied.");
        // The one call here that returns a value, so the worker has to wait for the window thread.
        // It stands in the middle to show that events before and after it keep their places.
        skip = observer.askSkip("g");
        observer.linkRefused("h", "i");
        observer.looseFileRefused("j");
        observer.rolledBack(true);
        observer.backupRefused("k");
        return install::InstallOutcome::Stopped;
    });
    EXPECT_EQ(outcome, install::InstallOutcome::Stopped);
    EXPECT_TRUE(skip) << "the window thread's answer";
    // Each argument appears in the text, so a swapped or dropped one fails as clearly as a missing
    // event. The list follows the order of the calls above.
    const std::vector<std::string> expected = {
        "fileWritten a 1 2", "fileKept b", "fileRemoved c", "fileRestored d", "fileDropped e",
        "patchLevelRestored K 6 1", "patchLevelRestored K (none) 0", "fileFailed f 3 32", "patchLevel K 7 0 Access is denied.",
        "askSkip g", "linkRefused h i", "looseFileRefused j", "rolledBack 1", "backupRefused k"};
    EXPECT_EQ(shown.seen, expected);
    for (DWORD thread : shown.threads) EXPECT_EQ(thread, GetCurrentThreadId()) << "on the window thread";
    // Shows that the job really ran on another thread; otherwise the thread check above would hold
    // without any handing over.
    EXPECT_NE(worker, GetCurrentThreadId());
}
