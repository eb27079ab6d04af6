#pragma once
// The space a run needs on the installation folder's volume, worked out before its first
// write, and the figures a refusal names. Portable.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "package/upd_object.h"

namespace install {

// Besides the files, a run writes its journal (a header and a record per file) and
// needs room for the folders it makes, the log and the file system's own records: a
// margin. The old bytes of a replaced file are moved into the backup by a rename, which
// takes no space, so every file's new bytes count in full.
inline constexpr int64_t kJournalBaseBytes = 4 * 1024;
inline constexpr int64_t kJournalBytesPerFile = 1024;
inline constexpr int64_t kSpaceMarginBytes = 1024 * 1024;

// What a file of bytes takes on a volume of that cluster size: whole clusters; an empty
// file takes none.
int64_t ClusterRounded(int64_t bytes, int64_t clusterBytes);

// The size of the loose entry at index (counted among the loose entries, bareName its
// file name); nothing when there is no such file, which the run leaves out.
using LooseSize = std::function<std::optional<int64_t>(size_t index, const std::string& bareName)>;

// The new bytes of every file the run writes, in package order: a packed entry's data, a
// loose entry's file as looseSize tells.
std::vector<int64_t> RunFileBytes(const package::TUpdObject& root, const LooseSize& looseSize);

// The files, each rounded up to whole clusters, the journal and the margin.
int64_t SpaceNeeded(const std::vector<int64_t>& fileBytes, int64_t clusterBytes);

// Megabytes of 1,048,576 bytes with one decimal, as Windows Explorer counts them: "12.3 MB".
// The space needed is rounded up and the space free down, so that a refusal never shows
// two equal figures.
enum class Rounding { Up, Down };
std::string Megabytes(int64_t bytes, Rounding rounding);
// The same with the exact figure after it, as the log gives both: "12.3 MB (12890000 bytes)".
std::string MegabytesAndBytes(int64_t bytes, Rounding rounding);

}  // namespace install
