#pragma once
// The checks a package must pass before the wizard opens; portable, so updpack verify
// applies exactly the same ones.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "package/upd_object.h"

namespace package {

// The mandatory content values, in the order in which they are tested after "ProductType".
inline constexpr const char* kMandatoryValues[] = {"Product", "Title", "ExeName", "RegRoot",
                                                   "RegPath", "Version", "PatchLevel"};

// "ProductType" as start-up reads it: -1 when it is no integer.
int32_t PackageProductType(const TUpdObject& root);
// 0 to 15 and 100 up.
bool IsProductTypeValid(int32_t productType);
// Why path (UTF-8: the package's texts are decoded before any check) cannot be a
// destination inside the installation folder, or nothing when it can. The one check of
// entry names: the wizard at start-up and again before each run, updpack when it
// builds, verifies and extracts. An empty path is ignored by the
// installation and passes here. Refused:
// - "/" anywhere: a package separates folders with "\" only, and the wizard's folder
//   creation and loose-file lookup know no other;
// - a leading "\", a drive or any ":" (absolute paths, alternate data streams);
// - the bytes 0x00-0x1F and 0x7F, and < > " | ? * (not allowed in Windows names);
// - per component: an empty one, or one made only of dots and blanks (".", "..", "...",
//   ".. "), or one ending in a dot or a blank (Windows drops those and would write a
//   different name);
// - per component: a device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, COM/LPT with the
//   superscript digits U+00B9 U+00B2 U+00B3, CONIN$, CONOUT$) in any case and with any
//   extension, trailing blanks before the extension ignored: Windows opens the device
//   instead of a file of that name.
std::optional<std::string> EntryPathProblem(std::string_view path);

// Why the wizard would refuse the package, or nothing when it accepts it.
std::optional<std::string> FindPackageProblem(const TUpdObject& root);

}  // namespace package
