#pragma once
// The Browse button of the Folder page: the shell's folder browser.
#include <windows.h>

#include <optional>
#include <string>

#include "package/upd_object.h"

namespace ui {

// The shell's folder browser, modal to owner, with caption as its instruction text:
// file-system folders only, rooted at the desktop, nothing preselected. The chosen
// folder's path (no trailing "\" except at a drive's root), or nothing when the user
// cancels or the browser fails. The thread's other windows are disabled meanwhile.
std::optional<std::string> BrowseForInstallFolder(HWND owner, const std::string& caption);

// The whole Browse step: the new text of edPath (the chosen folder ending in "\"), or
// nothing when edPath keeps its text.
std::optional<std::string> BrowseInstallFolderStep(HWND owner, const package::TUpdObject& root);

}  // namespace ui
