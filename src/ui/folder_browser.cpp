/*
 * Lets the user pick a folder in the shell's dialog and turns the choice into UTF-8 text ending in
 * a path delimiter; an empty optional passes up through both functions when there is no choice.
 */
#include "ui/folder_browser.h"

#include "base/paths.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/shell_api.h"
#include "platform/thread_windows.h"
#include "platform/win_handles.h"
#include "ui/wizard_texts.h"

namespace ui {

std::optional<std::string> BrowseForInstallFolder(HWND owner, const std::string& caption) {
    platform::ComApartment com;
    platform::DisableThreadWindows others(owner);

    wchar_t displayName[MAX_PATH] = {};
    // BROWSEINFOW holds only a pointer to this text, so it must live until the dialog returns.
    const std::wstring title = base::Wide(caption);
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.pidlRoot = nullptr;  // the desktop
    info.pszDisplayName = displayName;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;

    PIDLIST_ABSOLUTE chosen = platform::shell::BrowseForFolder(&info);
    if (!chosen) return std::nullopt;
    // The caller owns the item list the shell returns, so a holder takes it before the next early
    // return.
    platform::CoTaskMemory<PIDLIST_ABSOLUTE> list(chosen);
    const std::wstring path = platform::shell::PathFromIdList(list.Get());
    // An empty path gives the same result as a cancelled dialog.
    if (path.empty()) return std::nullopt;
    return base::Utf8(path);
}

std::optional<std::string> BrowseInstallFolderStep(HWND owner, const package::TUpdObject& root) {
    std::string caption = base::Format(wizard_texts::kBrowseCaption, {root.GetContentValue("Product")});
    std::optional<std::string> folder = BrowseForInstallFolder(owner, caption);
    if (!folder) return std::nullopt;
    return base::IncludeTrailingPathDelimiter(*folder);
}

}  // namespace ui
