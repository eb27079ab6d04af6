#pragma once
// The files of a release folder, as build, diff, --since and init walk it.
#include <string>
#include <vector>

#include "updpack/path_pattern.h"

namespace updpack {

struct FolderFile {
    std::string source;              // the file's path on this system
    std::vector<std::string> parts;  // its path components below the folder
};

// An item below the folder that is not packed, and why ("a FIFO (named pipe)").
struct SkippedItem {
    std::string source;
    std::string why;
};

struct FolderListing {
    std::vector<FolderFile> files;
    std::vector<SkippedItem> skipped;
    std::vector<int> excluded;  // per pattern of exclude: the items it left out
};

// Every file below folder, recursively, sorted by components: plain files, and links to
// plain files that lie inside the folder (read through the link: the target's bytes).
// A link to a file outside the folder is packed only when followOutsideLinks; otherwise
// it throws a one-line std::runtime_error naming it and its target. Dangling links,
// links to folders (not walked: no loops, and nothing from outside), pipes, sockets and
// devices are skipped and listed. An item that a pattern of exclude matches is counted
// for the first such pattern and not looked at further (a link in it is not followed).
// Throws when the folder cannot be read.
FolderListing ListFolder(const std::string& folder, bool followOutsideLinks,
                         const std::vector<PathPattern>& exclude = {});
// The files alone, links outside the folder followed: what diff and init compare.
std::vector<FolderFile> FolderFiles(const std::string& folder);

// The file's path below folder as a package names it ("\" between folders). Throws a
// one-line std::runtime_error naming the file (or its folder) whose name a package text
// cannot hold.
std::string PackagePath(const std::string& folder, const FolderFile& file);

}  // namespace updpack
