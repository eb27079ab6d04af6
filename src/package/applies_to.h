#pragma once
// The "AppliesTo" content value: the patch levels an update may be installed on.
// Patch levels are free texts with no order, so a package without it installs over any
// level; this is how a maker pins what a package may replace.
//
//   AppliesTo = LEVEL { ";" LEVEL } [ ";" ]
//
// Blanks around a level are dropped; the level "(none)" (in any case) stands for an
// installation on which no patch level is recorded. An empty level between two ";" (or
// before the first) makes the list malformed, and the package is refused.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/upd_object.h"

namespace package {

inline constexpr const char* kAppliesToValue = "AppliesTo";
// The item for "no patch level recorded", and how such an installation is named.
inline constexpr const char* kNoPatchLevel = "(none)";

struct AppliesToList {
    std::vector<std::string> levels;     // as written, trimmed; empty: any level
    std::optional<std::string> problem;  // why the text is no list; levels then empty
};

// A blank text is no list: any level.
AppliesToList ParseAppliesTo(std::string_view text);

// The levels of root's AppliesTo; empty when the package has none or a malformed one
// (which FindPackageProblem refuses first).
std::vector<std::string> AppliesToLevels(const TUpdObject& root);

// Whether an installation at level (none: no level recorded; an empty text counts as
// none, since an update never records one) is among levels. Levels compare exactly, as
// the already-installed check compares them. An empty list takes every level.
bool AppliesToLevel(const std::vector<std::string>& levels, const std::optional<std::string>& level);

// "1.0; 1.1" for messages and the log.
std::string LevelsText(const std::vector<std::string>& levels);
// The level, or "(none)".
std::string LevelText(const std::optional<std::string>& level);

}  // namespace package
