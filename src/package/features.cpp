#include "package/features.h"

#include <algorithm>

#include "package/applies_to.h"
#include "package/product_key.h"
#include "package/remove_list.h"

namespace package {

namespace {

struct Feature {
    const char* name;
    bool (*used)(const TUpdObject& root);
};

// Whether one of root's file entries (one the installation does not ignore) is such.
bool AnyEntry(const TUpdObject& root, bool (*such)(const TUpdObject& entry)) {
    for (int i = 0; i < FileEntryCount(root); ++i) {
        const TUpdObject& entry = FileEntry(root, i);
        if (!entry.Name.empty() && such(entry)) return true;
    }
    return false;
}

// One row per feature: its name and how a package shows that it uses it.
const Feature kFeatures[] = {
    {"codepage", [](const TUpdObject& root) { return !root.GetContentValue("CodePage").empty(); }},
    // A program without it skips these files without a word.
    {"emptyfiles", [](const TUpdObject& root) { return AnyEntry(root, IsEmptyFileEntry); }},
    // A program without it replaces a file the user has made their own.
    {"keep", [](const TUpdObject& root) { return AnyEntry(root, IsKeepEntry); }},
    // An older program would take "HKLM\..." for a key under HKEY_CURRENT_USER.
    {"machine-wide", [](const TUpdObject& root) { return ProductKey(root).machineWide(); }},
    {"appliesto", [](const TUpdObject& root) { return !AppliesToLevels(root).empty(); }},
    {"remove", [](const TUpdObject& root) { return !RemovePaths(root).empty(); }},
};

}  // namespace

std::vector<std::string> FeaturesUsed(const TUpdObject& root) {
    std::vector<std::string> used;
    for (const Feature& f : kFeatures)
        if (f.used(root)) used.push_back(f.name);
    return used;
}

std::vector<std::string> KnownFeatures() {
    std::vector<std::string> names;
    for (const Feature& f : kFeatures) names.push_back(f.name);
    return names;
}

std::optional<std::string> MissingFeature(const std::vector<std::string>& used,
                                          const std::vector<std::string>& supported) {
    for (const std::string& name : used)
        if (std::find(supported.begin(), supported.end(), name) == supported.end()) return name;
    return std::nullopt;
}

}  // namespace package
