/*
 * Looks up what the product left in the registry and tests a folder for the files the package
 * names; whatever is missing comes back as an optional rather than as an error.
 */
#include "install/install_folder.h"

#include "base/paths.h"
#include "package/product_key.h"
#include "package/required_list.h"
#include "platform/file_system.h"
#include "platform/registry.h"

namespace install {

std::optional<std::string> RecordedInstallFolder(const package::TUpdObject& root) {
    const std::string regPath = root.GetContentValue("RegPath");
    // Both names are tested before the registry is touched: without them there is no key to open
    // and no value to read.
    if (root.GetContentValue("RegRoot").empty() || regPath.empty()) return std::nullopt;
    auto key = platform::RegistryKey::OpenReadOnly(package::ProductKey(root));
    if (!key) return std::nullopt;
    std::string folder = key->ReadString(regPath);
    if (folder.empty()) return std::nullopt;
    return folder;
}

std::optional<std::string> RecordedPatchLevel(const package::TUpdObject& root) {
    if (root.GetContentValue("RegRoot").empty()) return std::nullopt;
    auto key = platform::RegistryKey::OpenReadOnly(package::ProductKey(root));
    // HasValue is asked first so that a level recorded as an empty string stays distinct from no
    // level at all.
    if (!key || !key->HasValue("PatchLevel")) return std::nullopt;
    return key->ReadString("PatchLevel");
}

std::optional<std::string> MissingInstallFile(const package::TUpdObject& root, const std::string& folder) {
    const std::string base = base::IncludeTrailingPathDelimiter(folder);
    // In the wizard's order, stopping at the first missing file.
    for (const std::string& file : package::InstallationFiles(root))
        if (!platform::FileExists(base + file)) return file;
    return std::nullopt;
}

}  // namespace install
