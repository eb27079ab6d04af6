/*
 * Splits a package's AppliesTo text into patch levels, decides whether an installation's recorded
 * level is among them, and words both for display. The match sees only the levels, not the
 * parser's problem text.
 */
#include "package/applies_to.h"

#include <algorithm>

#include "base/text.h"

namespace package {

namespace {

bool IsNoLevel(std::string_view item) { return base::SameText(item, kNoPatchLevel); }

}  // namespace

AppliesToList ParseAppliesTo(std::string_view whole) {
    AppliesToList list;
    if (base::Trim(whole).empty()) return list;
    std::string_view text = whole;
    for (size_t number = 1;; ++number) {
        const size_t end = text.find(';');
        const std::string_view item = base::Trim(text.substr(0, end));
        // "1.0;" passes: its item 2 is empty but last. "1.0;;1.1" stops at item 2, and ";" at item
        // 1.
        const bool last = end == std::string_view::npos;
        // Only the text after a final ";" may be empty.
        if (item.empty() && !(last && number > 1)) {
            list.levels.clear();
            list.problem = "the content value \"AppliesTo\" (\"" + std::string(whole) + "\") has an empty item (item " +
                           std::to_string(number) + "); separate the patch levels by single \";\"";
            return list;
        }
        if (!item.empty()) list.levels.emplace_back(item);
        if (last) return list;
        // A ";" was found, so end + 1 is at most the text's length; after a final ";" the rest is
        // empty and the next round returns.
        text.remove_prefix(end + 1);
    }
}

// Drops the problem, so a malformed text looks like "any level" to AppliesToLevel; the package
// must have been checked before.
std::vector<std::string> AppliesToLevels(const TUpdObject& root) {
    return ParseAppliesTo(root.GetContentValue(kAppliesToValue)).levels;
}

bool AppliesToLevel(const std::vector<std::string>& levels, const std::optional<std::string>& level) {
    if (levels.empty()) return true;
    // Only a missing level matches "(none)" in any case.
    const bool none = !level || level->empty();
    return std::any_of(levels.begin(), levels.end(),
                       [&](const std::string& item) { return none ? IsNoLevel(item) : item == *level; });
}

std::string LevelsText(const std::vector<std::string>& levels) {
    std::string text;
    for (const std::string& level : levels) text += (text.empty() ? "" : "; ") + level;
    return text;
}

std::string LevelText(const std::optional<std::string>& level) {
    return level && !level->empty() ? *level : std::string(kNoPatchLevel);
}

}  // namespace package
