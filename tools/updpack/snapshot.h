#pragma once
// What a package or a release folder holds, file by file, in one comparable form: the
// basis of `updpack diff` and of delta builds (`updpack build --since`).
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace updpack {

struct SnapshotFile {
    int64_t size = 0;      // 0 for a loose entry
    std::string sha256;    // hex; empty for a loose entry
    int32_t date = -1;     // packed MS-DOS date-time; -1: none
    bool loose = false;    // a package entry without data (the file lies beside the program)
};

struct Snapshot {
    bool isPackage = false;
    // By destination path as a package names it ("\" between folders, no entry tag). Of
    // two package entries with one path the later counts, as the installation writes it.
    std::map<std::string, SnapshotFile> files;
    // Packages only: the content values, and "Bitmap" as "<size> bytes, sha256 <hex>".
    std::map<std::string, std::string> content;
};

// Reads a package file or a folder (every file below it, recursively). Throws a
// one-line std::runtime_error naming the path when it is neither or cannot be read.
// label names the work on the progress bar.
Snapshot TakeSnapshot(const std::string& path, const char* label);

}  // namespace updpack
