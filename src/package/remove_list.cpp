/*
 * Splits the text of a "Remove" value into distinct, checked paths and joins such paths back into
 * that text. Parsing stops at the first refusal. RemovePaths drops the reason, so a caller that
 * must tell a refused list from an empty one needs ParseRemoveList.
 */
#include "package/remove_list.h"

#include <unordered_set>

#include "base/text.h"
#include "base/unicode.h"
#include "package/package_checks.h"

namespace package {

RemoveList ParseRemoveList(std::string_view text) {
    RemoveList list;
    std::unordered_set<std::u16string> listed;  // folded
    size_t items = 0;
    auto refuse = [&](std::string why) {
        list.paths.clear();
        list.problem = "the content value \"Remove\" " + std::move(why);
        return list;
    };
    for (;;) {
        const size_t end = text.find(';');
        // Without a ";" left, end is npos and item is the whole trimmed rest, so trailing blanks
        // pass but trailing text is refused.
        const std::string_view item = base::Trim(text.substr(0, end));
        if (end == std::string_view::npos) {
            if (!item.empty())
                return refuse("ends in \"" + std::string(item) + "\" without a \";\" after it; end every path with \";\"");
            return list;
        }
        if (!item.empty()) {
            if (++items > kMaxRemovePaths)
                return refuse("lists more than " + std::to_string(kMaxRemovePaths) +
                              " paths; no package holds more files than that");
            if (std::optional<std::string> problem = EntryPathProblem(item))
                return refuse("names \"" + std::string(item) + "\", which " + *problem);
            // insert reports false for a folded name already held: "a.txt;A.TXT;" gives only
            // "a.txt", the first spelling.
            if (listed.insert(base::FoldedName(item)).second) list.paths.emplace_back(item);
        }
        text.remove_prefix(end + 1);
    }
}

std::vector<std::string> RemovePaths(const TUpdObject& root) {
    return ParseRemoveList(root.GetContentValue(kRemoveValue)).paths;
}

std::string RemoveListText(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) text += path + ";";
    return text;
}

}  // namespace package
