#include "install/install_folder.h"

#include "base/paths.h"
#include "install/required_list.h"
#include "platform/file_system.h"
#include "platform/registry.h"

namespace install {

std::optional<std::string> RecordedInstallFolder(const package::TUpdObject& root) {
    const std::string regRoot = root.GetContentValue("RegRoot");
    const std::string regPath = root.GetContentValue("RegPath");
    if (regRoot.empty() || regPath.empty()) return std::nullopt;
    auto key = platform::RegistryKey::OpenCurrentUserReadOnly(regRoot);
    if (!key) return std::nullopt;
    std::string folder = key->ReadString(regPath);
    if (folder.empty()) return std::nullopt;
    return folder;
}

std::optional<std::string> RecordedPatchLevel(const package::TUpdObject& root) {
    const std::string regRoot = root.GetContentValue("RegRoot");
    if (regRoot.empty()) return std::nullopt;
    auto key = platform::RegistryKey::OpenCurrentUserReadOnly(regRoot);
    if (!key || !key->HasValue("PatchLevel")) return std::nullopt;
    return key->ReadString("PatchLevel");
}

std::optional<std::string> MissingInstallFile(const package::TUpdObject& root, const std::string& folder) {
    const std::string base = base::IncludeTrailingPathDelimiter(folder);
    const std::string exeName = root.GetContentValue("ExeName");
    if (!platform::FileExists(base + exeName)) return exeName;
    // In the list's order, stopping at the first missing file.
    for (const std::string& item : ParseRequiredList(root.GetContentValue("Required")))
        if (!platform::FileExists(base + item)) return item;
    return std::nullopt;
}

}  // namespace install
