/*
 * Turns the reports of a run into a done flag for each plan entry, while passing them on to the
 * shown observer. The constructor queues entry numbers under their folded paths, and Settle takes
 * one off for each report, so an entry never reported stays not done.
 */
#include "install/done_tracker.h"

#include "base/unicode.h"

namespace install {

DoneTracker::DoneTracker(InstallObserver& shown, const std::vector<std::string>& targets)
    : shown_(shown), done_(targets.size(), false) {
    for (size_t i = 0; i < targets.size(); ++i)
        if (!targets[i].empty()) pending_[base::FoldedName(targets[i])].push_back(i);
}

void DoneTracker::Settle(const std::string& targetPath, bool done) {
    const auto found = pending_.find(base::FoldedName(targetPath));
    // Paths outside the plan, or reported more often than planned, change nothing.
    if (found == pending_.end() || found->second.empty()) return;
    // If entries 2 and 5 share a target, the first report settles 2 and the second 5.
    done_[found->second.front()] = done;
    found->second.pop_front();
}

bool DoneTracker::askSkip(const std::string& targetPath) {
    const bool skip = shown_.askSkip(targetPath);
    Settle(targetPath, false);
    return skip;
}

void DoneTracker::fileWritten(const std::string& targetPath, int64_t bytes, int32_t fileDate) {
    Settle(targetPath, true);
    shown_.fileWritten(targetPath, bytes, fileDate);
}

void DoneTracker::fileRemoved(const std::string& targetPath) {
    Settle(targetPath, true);
    shown_.fileRemoved(targetPath);
}

}  // namespace install
