/*
 * Builds the messages that depend on a run's outcome: the list of skipped files and what was found
 * of an interrupted run. Both fill templates from the header, so the arguments must keep the order
 * of each template's %s.
 */
#include "ui/wizard_texts.h"

#include "base/text.h"

namespace ui {

namespace wizard_texts {

std::string SkippedFilesMessage(const std::vector<std::string>& targetPaths, const std::string& product) {
    constexpr size_t kNamed = 10;
    std::string list;
    for (size_t i = 0; i < targetPaths.size() && i < kNamed; ++i) list += targetPaths[i] + "\r\n";
    // With 12 paths the list names ten and ends in "and 2 more"; with exactly 10 this line is left
    // out.
    if (targetPaths.size() > kNamed) list += "and " + std::to_string(targetPaths.size() - kNamed) + " more\r\n";
    return base::Format(kFilesSkipped, {list, product});
}

std::string RecoveryMessage(const install::Recovery& recovery, const std::string& product) {
    switch (recovery.result) {
    case install::Recovery::Result::Nothing: break;
    case install::Recovery::Result::RolledBack: return base::Format(kInterruptedRunRolledBack, {product});
    case install::Recovery::Result::Incomplete: return base::Format(kInterruptedRunNotRolledBack, {product});
    case install::Recovery::Result::Untrusted:
        return base::Format(kInterruptedRunJournalDamaged, {product, recovery.journal, recovery.problem});
    case install::Recovery::Result::LinkRefused:
        return base::Format(kRecoveryLinkRefused, {recovery.path, recovery.linkTarget});
    case install::Recovery::Result::OpenToOthers:
        return base::Format(kRecoveryOpenToOthers, {recovery.path, recovery.account});
    case install::Recovery::Result::CompleteKept: break;  // the log tells; nothing changed
    }
    // Nothing and CompleteKept end here: an empty string means there is no message to show.
    return {};
}

}  // namespace wizard_texts

}  // namespace ui
