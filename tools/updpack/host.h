#pragma once
// What updpack needs of the file system and the console. Paths and texts are UTF-8 on
// every system; on Windows they reach the wide (W) forms of the API as UTF-16.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/stream.h"

namespace updpack {

// The command line's arguments after the program's name, as UTF-8. On Windows, also
// sets the console to show the UTF-8 that updpack writes.
std::vector<std::string> CommandArguments(int argc, char** argv);
// A file name read from the file system as a package text (UTF-8; the build writes it
// in the package's code page). Throws std::invalid_argument for a name that a package
// text cannot hold.
std::string PackageTextFromFileName(std::string_view name);

char PathSeparator();
// relative below base; an absolute relative path stands on its own.
std::string ResolvePath(const std::string& base, const std::string& relative);
// The folder part of path, with its separator; empty when path names no folder.
std::string FolderOf(const std::string& path);

bool IsFile(const std::string& path);
bool IsFolder(const std::string& path);
// Size in bytes of an existing file; -1 when it cannot be found.
int64_t FileSize(const std::string& path);
// Everything below folder that is not a folder walked into (files, links of every kind,
// pipes, sockets, devices), recursively, as its path components relative to folder,
// sorted. Links to folders are listed, not walked. Throws when the folder cannot be read.
std::vector<std::vector<std::string>> FilesBelow(const std::string& folder);

// What an item that FilesBelow listed is, for a folder walk to pack it or say why not.
struct FolderItemKind {
    enum Kind {
        File,         // a plain file
        LinkInside,   // a link to a plain file inside the folder: packed as that file
        LinkOutside,  // a link to a plain file outside the folder
        Skipped,      // anything else: described by what
    } kind = File;
    std::string what;    // Skipped: "a FIFO", "a dangling symbolic link", ...
    std::string target;  // LinkInside/LinkOutside: the file the link leads to
};
FolderItemKind InspectFolderItem(const std::string& folder, const std::string& path);

// The last-write time as a packed MS-DOS date-time in local time; -1 when it lies
// outside 1980..2043 or cannot be read.
int32_t FileDosDate(const std::string& path);

// Creates the folder and its missing parents. Throws on failure.
void CreateFolders(const std::string& path);
// Moves from onto to, replacing to when it exists. Throws on failure.
void RenameOnto(const std::string& from, const std::string& to);
// Removes the file if it is there; a failure is ignored.
void RemoveFileQuietly(const std::string& path);
// Whether anything (a file, a folder, a link, even a dangling one) has this name.
bool NameTaken(const std::string& path);

// A file updpack makes, written from front to back; Read and moving back throw. The
// handle is owned and closed by the destructor.
class OutputFile final : public base::Stream {
public:
    // A new scratch file beside path (path + ".partial-" + random letters), created
    // exclusively as mkstemp does: no other program can predict or prepare it.
    static OutputFile CreateScratchBeside(const std::string& path);
    // The file parts.back() in the folders parts below folder (which exists). Folders on
    // the way are made when missing; none of them, nor the file, is followed when it is
    // a symbolic link (POSIX: that fails). An existing file is refused unless replace;
    // then it is removed first (a link itself, not what it points to).
    static OutputFile CreateBelow(const std::string& folder, const std::vector<std::string>& parts, bool replace);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    ~OutputFile() override;

    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    int64_t Size() const override { return written_; }
    int64_t Position() const override { return written_; }
    void Seek(int64_t position) override;

    // Sets the last-write time from a packed MS-DOS local date-time, on the open file.
    void SetDosDate(int32_t dosDate);
    // Closes now and reports a failure to write or close (the destructor cannot).
    void Close();
    const std::string& Path() const { return path_; }

private:
    OutputFile(intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    intptr_t handle_;  // a file descriptor, or a HANDLE on Windows; kClosed when none
    std::string path_;
    int64_t written_ = 0;
};

// Writes path whole or not at all: write fills a scratch file beside it, which then
// replaces path; on any failure the scratch file goes and path stays as it was. Gives
// the number of bytes written.
int64_t WriteWholeFile(const std::string& path, const std::function<void(OutputFile&)>& write);

bool StderrIsTerminal();

}  // namespace updpack
