#pragma once
// The installation folder: where the product says it is, and whether a folder holds the
// installation. Win32.
#include <optional>
#include <string>

#include "package/upd_object.h"

namespace install {

// The folder that the product recorded: the key RegRoot names (package::ProductKey,
// per user or per machine), value RegPath, when both are set,
// the key opens for reading and the value is not empty; nothing otherwise. A value of
// another type than REG_SZ or REG_EXPAND_SZ throws "Invalid data type for 'RegPath'".
std::optional<std::string> RecordedInstallFolder(const package::TUpdObject& root);

// The patch level recorded by the last update: RegRoot's key, value "PatchLevel"; nothing
// when the key or the value is missing.
std::optional<std::string> RecordedPatchLevel(const package::TUpdObject& root);

// The first file that folder (with "\" added unless it ends in one) lacks: "ExeName",
// then each item of the "Required" list in its order; folders of those names do not
// count. Nothing when the folder holds them all.
std::optional<std::string> MissingInstallFile(const package::TUpdObject& root, const std::string& folder);

inline bool IsInstallFolderValid(const package::TUpdObject& root, const std::string& folder) {
    return !MissingInstallFile(root, folder);
}

}  // namespace install
