// updpack diff: what changed between two releases, each a package or a folder. The
// exit code follows diff and cmp: 0 equal, 1 different (2, an error, comes from main).
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "package/applies_to.h"
#include "package/remove_list.h"
#include "updpack/commands.h"
#include "updpack/dos_date.h"
#include "updpack/host.h"
#include "updpack/json.h"
#include "updpack/package_text.h"
#include "updpack/snapshot.h"

namespace updpack {
namespace {

// The JSON object for one side of a file. A loose file gets null for sha256 instead of whatever
// text the snapshot holds there, so a reader of the JSON cannot take it for a digest.
Json FileJson(const SnapshotFile& f) {
    return {{"size", f.size},
            {"sha256", f.loose ? Json(nullptr) : Json(f.sha256)},
            {"date", FormatDosDateTime(f.date)},
            {"loose", f.loose}};
}

// A null pointer means the key does not exist on that side and becomes JSON null, which keeps it
// apart from a key that exists with an empty value.
Json OptionalJson(const std::string* text) { return text ? JsonText(*text) : Json(nullptr); }

// The lists of added or removed files.
Json FilesJson(const std::vector<std::pair<std::string, const SnapshotFile*>>& files) {
    // Starting from an explicit array makes an empty list print as [] and not as null.
    Json list = Json::array();
    for (const auto& [path, file] : files) list.push_back({{"path", JsonText(path)}, {"file", FileJson(*file)}});
    return list;
}

// The short form for the text output: a loose file shows only that word, a 10 byte packed one
// shows "10 bytes".
std::string Shown(const SnapshotFile& f) {
    return f.loose ? "loose" : std::to_string(f.size) + " bytes";
}

// One path found in both releases with at least one difference. before and after point into the
// snapshots' file maps, so both snapshots must outlive it and stay unmodified.
struct Change {
    std::string path;
    const SnapshotFile* before;
    const SnapshotFile* after;
    // Holds pointers to string literals, so nothing here is owned or freed. The same words serve
    // as the JSON "differs" values and as the field names the text output branches on: a new one
    // needs its own branch there, or it is printed like "loose".
    std::vector<const char*> differs;  // "size", "sha256", "date", "loose"
};

// A content value that differs. At most one of before and after is null: null before means the key
// is new, null after means it is gone. Both point into the snapshots' content.
struct ContentChange {
    std::string key;
    const std::string* before;
    const std::string* after;
};

// A package's AppliesTo and Remove, read from its content values as the wizard reads
// them; a folder has neither.
struct Lists {
    std::optional<std::vector<std::string>> appliesTo;  // none: the package has no list
    std::vector<std::string> remove;
};

// Walks all entries because keys are matched with base::SameText and not with the map's own
// lookup. A missing key and an empty value both come back as an empty string.
std::string ContentValue(const Snapshot& snapshot, std::string_view key) {
    for (const auto& [k, v] : snapshot.content)
        if (base::SameText(k, key)) return v;
    return {};
}

Lists ListsOf(const Snapshot& snapshot) {
    Lists lists;
    std::vector<std::string> levels = package::ParseAppliesTo(ContentValue(snapshot, package::kAppliesToValue)).levels;
    // An AppliesTo value that yields no levels is treated like a missing one, so callers never see
    // a present but empty list. In JSON this gives null for appliesTo, while an empty Remove gives
    // [].
    if (!levels.empty()) lists.appliesTo = std::move(levels);
    lists.remove = package::ParseRemoveList(ContentValue(snapshot, package::kRemoveValue)).paths;
    return lists;
}

Json ListJson(const std::vector<std::string>& items) {
    Json list = Json::array();
    for (const std::string& item : items) list.push_back(JsonText(item));
    return list;
}

Json ListsJson(const Snapshot& snapshot) {
    // A folder gives null for the whole object, so it differs visibly from a package whose lists
    // are empty.
    if (!snapshot.isPackage) return nullptr;
    const Lists lists = ListsOf(snapshot);
    return {{"appliesTo", lists.appliesTo ? ListJson(*lists.appliesTo) : Json(nullptr)},
            {"remove", ListJson(lists.remove)}};
}

// "AppliesTo (new): 1.0; 1.1" and the Remove paths of one side. For the new package
// against an old one, whether the old one's patch level is among the levels: whether the
// update installs over that release.
void PrintLists(const char* side, const Snapshot& snapshot, const Snapshot* old) {
    if (!snapshot.isPackage) return;
    const Lists lists = ListsOf(snapshot);
    if (lists.appliesTo) {
        std::string line = "AppliesTo (" + std::string(side) + "): " + package::LevelsText(*lists.appliesTo);
        // old is null when the old side itself is printed, and a folder records no patch level, so
        // in both cases the line ends after the levels.
        if (old && old->isPackage) {
            const std::string level = ContentValue(*old, "PatchLevel");
            line += package::AppliesToLevel(*lists.appliesTo, level)
                        ? "; installs over the old package's patch level " + package::LevelText(level)
                        : "; NOT over the old package's patch level " + package::LevelText(level);
        }
        std::printf("%s\n", ConsoleText(line).c_str());
    }
    for (const std::string& path : lists.remove) std::printf("Remove (%s): %s\n", side, ConsoleText(path).c_str());
}

}  // namespace

int RunDiff(const std::string& oldPath, const std::string& newPath, bool json) {
    // Both snapshots stay alive until the function returns, since every list below refers to their
    // entries by pointer.
    Snapshot before = TakeSnapshot(oldPath, "read old");
    Snapshot after = TakeSnapshot(newPath, "read new");

    std::vector<std::pair<std::string, const SnapshotFile*>> added, removed;
    std::vector<Change> changed;
    std::vector<std::string> unchanged;
    // Removed files need a pass of their own over the old side; the pass over the new side then
    // sorts each of its paths into added, changed or unchanged.
    for (const auto& [path, file] : before.files)
        if (!after.files.count(path)) removed.emplace_back(path, &file);
    for (const auto& [path, file] : after.files) {
        auto old = before.files.find(path);
        if (old == before.files.end()) {
            added.emplace_back(path, &file);
            continue;
        }
        Change c{path, &old->second, &file, {}};
        // "loose" is tested first so that it also comes first in the output. A file of 10 bytes
        // that becomes loose with 12 bytes reads "loose 10 bytes -> loose, size 10 -> 12".
        if (c.before->loose != c.after->loose) c.differs.push_back("loose");
        if (c.before->size != c.after->size) c.differs.push_back("size");
        if (c.before->sha256 != c.after->sha256) c.differs.push_back("sha256");
        if (c.before->date != c.after->date) c.differs.push_back("date");
        if (c.differs.empty()) unchanged.push_back(path);
        else changed.push_back(std::move(c));
    }
    // Content values are compared when both sides are packages; a folder has none.
    std::vector<ContentChange> content;
    // With a folder on either side the content list stays empty, so a package and a folder holding
    // the same files count as equal.
    if (before.isPackage && after.isPackage) {
        for (const auto& [key, value] : before.content) {
            auto other = after.content.find(key);
            if (other == after.content.end()) content.push_back({key, &value, nullptr});
            else if (other->second != value) content.push_back({key, &value, &other->second});
        }
        // Keys on both sides were settled by the loop above, so only those the old package lacks
        // are added here and no key is listed twice.
        for (const auto& [key, value] : after.content)
            if (!before.content.count(key)) content.push_back({key, nullptr, &value});
    }
    // This decides the exit code in both output forms. The AppliesTo and Remove lists printed
    // later have no say of their own; they count only through the content values.
    bool equal = added.empty() && removed.empty() && changed.empty() && content.empty();

    if (json) {
        Json changedJson = Json::array(), unchangedJson = Json::array(), contentJson = Json::array();
        for (const Change& c : changed) {
            Json differs = Json::array();
            for (const char* d : c.differs) differs.push_back(d);
            changedJson.push_back({{"path", JsonText(c.path)},
                                   {"differs", differs},
                                   {"old", FileJson(*c.before)},
                                   {"new", FileJson(*c.after)}});
        }
        for (const std::string& path : unchanged) unchangedJson.push_back(JsonText(path));
        for (const ContentChange& c : content)
            contentJson.push_back({{"key", JsonText(c.key)}, {"old", OptionalJson(c.before)}, {"new", OptionalJson(c.after)}});
        const Json document = {{"old", JsonText(oldPath)},
                               {"new", JsonText(newPath)},
                               {"equal", equal},
                               {"added", FilesJson(added)},
                               {"removed", FilesJson(removed)},
                               {"changed", changedJson},
                               {"unchanged", unchangedJson},
                               {"content", contentJson},
                               {"oldLists", ListsJson(before)},
                               {"newLists", ListsJson(after)}};
        // One line for each file and each content value, with all it holds.
        const std::string out = JsonDocument(document, 2);
        // Written by length and not through a format string, so a percent sign in a path is
        // harmless.
        std::fwrite(out.data(), 1, out.size(), stdout);
        return equal ? 0 : 1;
    }

    for (const auto& [path, file] : added) std::printf("added      %s (%s)\n", ConsoleText(path).c_str(), Shown(*file).c_str());
    for (const auto& [path, file] : removed)
        std::printf("removed    %s (%s)\n", ConsoleText(path).c_str(), Shown(*file).c_str());
    for (const Change& c : changed) {
        std::string what;
        for (const char* d : c.differs) {
            std::string field = d;
            std::string from, to;
            // Sizes and dates are shown whole, hashes by their first 12 characters to keep the
            // line short; the JSON form carries them in full.
            if (field == "size") from = std::to_string(c.before->size), to = std::to_string(c.after->size);
            else if (field == "sha256") from = c.before->sha256.substr(0, 12), to = c.after->sha256.substr(0, 12);
            else if (field == "date") from = FormatDosDateTime(c.before->date), to = FormatDosDateTime(c.after->date);
            else from = Shown(*c.before), to = Shown(*c.after);
            if (field == "sha256" && (from.empty() || to.empty())) continue;  // shown by "loose"
            what += (what.empty() ? "" : ", ") + field + " " + (from.empty() ? "-" : from) + " -> " +
                    (to.empty() ? "-" : to);
        }
        std::printf("changed    %s: %s\n", ConsoleText(c.path).c_str(), what.c_str());
    }
    // The quotes keep an empty value, shown as '', apart from a missing one, shown as (none).
    auto shown = [](const std::string* v) { return v ? "'" + ConsoleText(*v) + "'" : std::string("(none)"); };
    for (const ContentChange& c : content)
        std::printf("content    %s: %s -> %s\n", ConsoleText(c.key).c_str(), shown(c.before).c_str(),
                    shown(c.after).c_str());
    PrintLists("old", before, nullptr);
    PrintLists("new", after, &before);
    // The two endings work against each other: 1 gives "1 content value differs", 0 or 2 gives
    // "content values differ".
    std::printf("%zu added, %zu removed, %zu changed, %zu unchanged; %zu content value%s differ%s\n", added.size(),
                removed.size(), changed.size(), unchanged.size(), content.size(), content.size() == 1 ? "" : "s",
                content.size() == 1 ? "s" : "");
    return equal ? 0 : 1;
}

}  // namespace updpack
