#pragma once
// The Folder page's logic: the prefill of edPath from the product's registry key, the
// shell's folder browser, and the test that a folder holds the installation. Win32.
#include <windows.h>

#include <optional>
#include <string>

#include "package/upd_object.h"

// The text of edPath after the show-time prefill: HKCU\RegRoot, value RegPath, when both
// are set and the key opens for reading (even an empty value replaces currentText);
// then "DefaultPath" when the text is empty. A value of another type than REG_SZ or
// REG_EXPAND_SZ throws "Invalid data type for 'RegPath'", which ends the prefill.
std::string PrefillInstallFolder(const TUpdObject& root, const std::string& currentText);

// True when folder (with "\" added unless it ends in one) holds the file "ExeName" and
// every item of the "Required" list; folders of those names do not count.
bool IsInstallFolderValid(const TUpdObject& root, const std::string& folder);

// The shell's folder browser, modal to owner, with caption as its instruction text:
// file-system folders only, rooted at the desktop, nothing preselected. The chosen
// folder's path (no trailing "\" except at a drive's root), or nothing when the user
// cancels or the browser fails. The thread's other windows are disabled meanwhile.
std::optional<std::string> BrowseForInstallFolder(HWND owner, const std::string& caption);

// The whole Browse step: the new text of edPath (the chosen folder ending in "\"), or
// nothing when edPath keeps its text.
std::optional<std::string> BrowseInstallFolderStep(HWND owner, const TUpdObject& root);
