#pragma once
// The "Required" content value: further files that a valid installation folder holds.
#include <string>
#include <string_view>
#include <vector>

#include "package/upd_object.h"

namespace package {

// The items of a Required list in their order. Each item is ended by ";" and trimmed;
// empty items are skipped, and text after the last ";" is no item.
std::vector<std::string> ParseRequiredList(std::string_view list);

// The files whose presence marks a valid installation folder, in the order the wizard
// tests them: "ExeName", then the items of "Required".
std::vector<std::string> InstallationFiles(const TUpdObject& root);

}  // namespace package
