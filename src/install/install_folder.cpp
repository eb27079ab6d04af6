#include "install/install_folder.h"

#include "install/install_texts.h"
#include "install/required_list.h"
#include "platform/file_system.h"
#include "base/paths.h"
#include "platform/registry.h"
#include "platform/shell_api.h"
#include "platform/thread_windows.h"
#include "platform/win_handles.h"
#include "base/text.h"

namespace {

// COM for the shell's browser, released only when this call initialised it.
class ComInitialization {
public:
    ComInitialization() : initialized_(SUCCEEDED(platform::shell::InitializeCom(COINIT_APARTMENTTHREADED))) {}
    ~ComInitialization() {
        if (initialized_) platform::shell::UninitializeCom();
    }
    ComInitialization(const ComInitialization&) = delete;
    ComInitialization& operator=(const ComInitialization&) = delete;

private:
    bool initialized_;
};

}  // namespace

std::string PrefillInstallFolder(const TUpdObject& root, const std::string& currentText) {
    std::string text = currentText;
    std::string regRoot = root.GetContentValue("RegRoot");
    std::string regPath = root.GetContentValue("RegPath");
    if (!regRoot.empty() && !regPath.empty()) {
        if (auto key = platform::RegistryKey::OpenCurrentUserReadOnly(regRoot)) text = key->ReadString(regPath);
    }
    if (text.empty()) text = root.GetContentValue("DefaultPath");
    return text;
}

bool IsInstallFolderValid(const TUpdObject& root, const std::string& folder) {
    std::string base = base::IncludeTrailingPathDelimiter(folder);
    if (!platform::FileExists(base + root.GetContentValue("ExeName"))) return false;
    // In the list's order, stopping at the first missing file.
    for (const std::string& item : ParseRequiredList(root.GetContentValue("Required")))
        if (!platform::FileExists(base + item)) return false;
    return true;
}

std::optional<std::string> BrowseForInstallFolder(HWND owner, const std::string& caption) {
    ComInitialization com;
    platform::DisableThreadWindows others(owner);

    char displayName[MAX_PATH] = {};
    BROWSEINFOA info{};
    info.hwndOwner = owner;
    info.pidlRoot = nullptr;  // the desktop
    info.pszDisplayName = displayName;
    info.lpszTitle = caption.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;

    PIDLIST_ABSOLUTE chosen = platform::shell::BrowseForFolder(&info);
    if (!chosen) return std::nullopt;
    platform::CoTaskMemory<PIDLIST_ABSOLUTE> list(chosen);
    char path[MAX_PATH] = {};
    if (!platform::shell::PathFromIdList(list.Get(), path) || path[0] == '\0') return std::nullopt;
    return std::string(path);
}

std::optional<std::string> BrowseInstallFolderStep(HWND owner, const TUpdObject& root) {
    std::string caption = base::Format(install_texts::kBrowseCaption, {root.GetContentValue("Product")});
    std::optional<std::string> folder = BrowseForInstallFolder(owner, caption);
    if (!folder) return std::nullopt;
    return base::IncludeTrailingPathDelimiter(*folder);
}
