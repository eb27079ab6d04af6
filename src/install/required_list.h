#pragma once
// The "Required" content value: further files that a valid installation folder holds.
#include <string>
#include <string_view>
#include <vector>

namespace install {

// The items of a Required list in their order. Each item is ended by ";" and trimmed;
// empty items are skipped, and text after the last ";" is no item.
std::vector<std::string> ParseRequiredList(std::string_view list);

}  // namespace install
