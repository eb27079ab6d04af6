#pragma once
// The checks a package must pass before the wizard opens; portable, so updpack verify
// applies exactly the same ones.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "package/upd_object.h"

// The mandatory content values, in the order in which they are tested after "ProductType".
inline constexpr const char* kMandatoryValues[] = {"Product", "Title", "ExeName", "RegRoot",
                                                   "RegPath", "Version", "PatchLevel"};

// "ProductType" as start-up reads it: -1 when it is no integer.
int32_t PackageProductType(const TUpdObject& root);
// 0 to 15 and 100 up.
bool IsProductTypeValid(int32_t productType);
// A destination path that stays inside the installation folder: relative, no drive or
// ":", no ".." component, not starting with "\". An empty path is ignored by the
// installation and counts as safe here.
bool IsSafeEntryPath(std::string_view path);

// Why the wizard would refuse the package, or nothing when it accepts it.
std::optional<std::string> FindPackageProblem(const TUpdObject& root);
