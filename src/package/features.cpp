#include "package/features.h"

#include <algorithm>

#include "package/applies_to.h"
#include "package/remove_list.h"

namespace package {

namespace {

struct Feature {
    const char* name;
    bool (*used)(const TUpdObject& root);
};

// One row per feature: its name and how a package shows that it uses it.
const Feature kFeatures[] = {
    {"codepage", [](const TUpdObject& root) { return !root.GetContentValue("CodePage").empty(); }},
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

std::optional<std::string> MissingFeature(const std::vector<std::string>& used,
                                          const std::vector<std::string>& supported) {
    for (const std::string& name : used)
        if (std::find(supported.begin(), supported.end(), name) == supported.end()) return name;
    return std::nullopt;
}

}  // namespace package
