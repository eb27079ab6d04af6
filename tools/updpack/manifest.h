#pragma once
// The TOML manifest from which updpack builds a package:
//
//   bitmap = "wizard.bmp"               # optional wizard picture, a .bmp file
//   [content]                           # the content values
//   ProductType = 0
//   Product = "Demo Writer"
//   ...
//   [[files]]                           # a folder, taken whole
//   folder = "files"
//   path = 'Sub'                        # optional: destination folder in the package
//   exclude = ["*.pdb", "**/.git/**"]   # optional: files left out (updpack/path_pattern.h)
//   keep = ['Settings\User.ini']        # optional: files tagged "[keep]"
//   [[files]]                           # one file
//   source = "extra/a.txt"
//   path = 'Doc\A.txt'
//   tag = "x"                           # optional entry tag, stored as "[x]"
//   date = 2024-05-01 12:00:00          # optional: local date-time, or a packed value (-1: none)
//   [[files]]                           # a loose entry: the file lies beside the program
//   path = 'Media\Intro.avi'
//   loose = true
//
// Source paths are relative to the manifest's folder. docs/building-a-package.md says
// the same for the people who write manifests.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "updpack/path_pattern.h"

namespace updpack {

// The content keys a manifest may give, in the order in which they are stored.
inline constexpr const char* kContentKeys[] = {"ProductType", "Product",  "Title",       "ExeName",   "RegRoot",
                                               "RegPath",     "Version",  "PatchLevel",  "Required",  "DefaultPath",
                                               "AppliesTo",   "Remove",   "KeepBackup"};

struct ManifestEntry {
    enum class Kind { File, Folder, Loose };
    Kind kind = Kind::File;
    std::string source;  // a path of this system, resolved; may be empty for a loose entry
    std::string path;    // package text (UTF-8); for a folder the destination folder, maybe empty
    std::string tag;     // package text (UTF-8) without the brackets; empty: no tag
    std::optional<int32_t> date;  // a packed MS-DOS date-time given by the manifest
    std::vector<PathPattern> exclude;  // a folder's files left out
    std::vector<PathPattern> keep;     // a folder's files installed only where missing
    std::string where;   // names the item in messages, e.g. "[[files]] item 3"
};

struct Manifest {
    std::vector<std::pair<std::string, std::string>> content;  // key, package text (UTF-8); in kContentKeys order
    std::string bitmap;  // a path of this system, resolved; empty: no picture
    std::vector<ManifestEntry> files;
};

// Reads and checks the manifest's form; throws std::runtime_error with a one-line
// message that names the manifest and, for a syntax error, the line and column.
Manifest ReadManifest(const std::string& path);

}  // namespace updpack
