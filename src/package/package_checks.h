#pragma once
// The checks a package must pass before the wizard opens; portable, so updpack verify
// applies exactly the same ones.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/long_paths.h"
#include "package/upd_object.h"

namespace package {

// The mandatory content values, in the order in which they are tested after "ProductType".
inline constexpr const char* kMandatoryValues[] = {"Product", "Title", "ExeName", "RegRoot",
                                                   "RegPath", "Version", "PatchLevel"};

// Lengths in UTF-16 units, as Windows counts them. The wizard writes through the "\\?\"
// form, in which a path may be up to kMaxPathUnits long; a name (one component) may be
// kMaxComponentUnits long on every Windows file system.
inline constexpr size_t kMaxPathUnits = base::kMaxExtendedPathUnits;
inline constexpr size_t kMaxComponentUnits = 255;
// An entry path alone may take all but this: room for the "\\?\" prefix, an
// installation folder of up to MAX_PATH and the "\" between them. Longer folders are
// the Folder page's to judge against the longest entry (LongestEntryPathUnits).
inline constexpr size_t kFolderRoom = 260;
inline constexpr size_t kMaxEntryPathUnits = kMaxPathUnits - kFolderRoom;  // 32,507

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
//   instead of a file of that name;
// - per component: more than kMaxComponentUnits UTF-16 units;
// - the names a run makes in the folder (reserved_names.h), in any case: the backup
//   folder ".update-backup" as the first component, and a temporary file's name
//   ("~upd<16 hex digits>-<index>.tmp") as any component;
// - more than kMaxEntryPathUnits UTF-16 units in all.
std::optional<std::string> EntryPathProblem(std::string_view path);

// Two entries of which one installs a file where the other needs a folder: "a" and
// "a\b", compared as the Windows file system compares names ("A" and "a\b" too).
struct FileFolderClash {
    size_t file;    // the index of the entry whose path is also a folder
    size_t folder;  // the index of an entry below it
};
// One such pair among the entry names (tags and all, as the entries carry them; empty
// paths are ignored), or none. Takes time n log n in the entries, however deep.
std::optional<FileFolderClash> FindFileFolderClash(const std::vector<std::string_view>& entryNames);
// "the file entries "a" and "a\b" ...": why the pair cannot both be installed.
std::string FileFolderClashText(std::string_view fileEntry, std::string_view folderEntry);

// The longest entry path of the package in UTF-16 units (0 without entries).
size_t LongestEntryPathUnits(const TUpdObject& root);

// Why the wizard would refuse the package, or nothing when it accepts it.
std::optional<std::string> FindPackageProblem(const TUpdObject& root);

}  // namespace package
