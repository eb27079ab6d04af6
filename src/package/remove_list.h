#pragma once
// The "Remove" content value: files of the previous release that the new one no longer
// has, to be removed from the installation folder. Written like "Required": each entry
// path (as a file entry names it, without a tag) followed by ";", blanks around it
// dropped, empty items skipped. Each path must pass the entry-name check
// (EntryPathProblem), and text after the last ";" is refused rather than ignored, so
// that no listed file is silently left in place. A path listed again (in any letter
// case, as the file system compares names) is dropped: each file is removed once.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/format.h"
#include "package/upd_object.h"

namespace package {

inline constexpr const char* kRemoveValue = "Remove";
// A list of more paths is refused: as many as the load takes records, so a small
// package cannot make the run check millions of paths (repeated ones too) before it writes.
inline constexpr size_t kMaxRemovePaths = format::kMaxRecords;

struct RemoveList {
    std::vector<std::string> paths;      // in order, each once; empty when problem is set
    std::optional<std::string> problem;  // why the text cannot be taken
};

RemoveList ParseRemoveList(std::string_view text);

// The paths of root's Remove; empty when it has none or a refused one (which
// FindPackageProblem refuses first).
std::vector<std::string> RemovePaths(const TUpdObject& root);

// The value that lists paths: each followed by ";".
std::string RemoveListText(const std::vector<std::string>& paths);

}  // namespace package
