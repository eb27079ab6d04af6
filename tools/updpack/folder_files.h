#pragma once
// The files of a release folder, as build, diff, --since and init walk it.
#include <string>
#include <vector>

namespace updpack {

struct FolderFile {
    std::string source;              // the file's path on this system
    std::vector<std::string> parts;  // its path components below the folder
};

// Every file below folder, recursively, sorted by components. Throws when the folder
// cannot be read.
std::vector<FolderFile> FolderFiles(const std::string& folder);

// The file's path below folder as a package names it ("\" between folders). Throws a
// one-line std::runtime_error naming the file (or its folder) whose name a package text
// cannot hold.
std::string PackagePath(const std::string& folder, const FolderFile& file);

}  // namespace updpack
