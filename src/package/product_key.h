#pragma once
// The "RegRoot" content value: the product's registry key, where the installation folder
// is read and the patch level recorded, per user or per machine.
#include <optional>
#include <string>
#include <string_view>

#include "base/registry_path.h"
#include "package/upd_object.h"

namespace package {

// "HKLM\" or "HKEY_LOCAL_MACHINE\" (in any case) leads into HKEY_LOCAL_MACHINE's 64-bit
// view, "HKLM32\" into its 32-bit view, and the rest is the key there; any other text is
// the whole key under HKEY_CURRENT_USER.
base::RegistryPath ParseRegRoot(std::string_view regRoot);
// The key "RegRoot" of root names.
base::RegistryPath ProductKey(const TUpdObject& root);

// True when both texts name one key: the same hive and view, and the same path below it
// in any letter case. A journal left in a folder restores a patch level only into the
// key of the package that reads it.
bool SameProductKey(std::string_view a, std::string_view b);

// Why regRoot names no key to use, or nothing: a machine-wide prefix with no key after
// it would put the values into the hive's root.
std::optional<std::string> RegRootProblem(std::string_view regRoot);

}  // namespace package
