#pragma once
// What updpack needs of the file system and the console. Paths are byte strings in the
// system's own narrow encoding: UTF-8 on POSIX, the ANSI code page on Windows (where the
// A forms of the API take them, as everywhere in this project).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace updpack {

// A path from a manifest (UTF-8) as the system names it. Throws std::invalid_argument
// for a character the system's narrow encoding cannot hold.
std::string PathFromUtf8(std::string_view utf8);
// A file name read from the file system as a package text, and back. Throws
// std::invalid_argument for a name that a package text cannot hold.
std::string PackageTextFromFileName(std::string_view name);
std::string FileNameFromPackageText(std::string_view text);
// A package text (a path, a value) for a human reader on this console.
std::string ConsoleText(std::string_view text);

char PathSeparator();
// relative below base; an absolute relative path stands on its own.
std::string ResolvePath(const std::string& base, const std::string& relative);
// The folder part of path, with its separator; empty when path names no folder.
std::string FolderOf(const std::string& path);

bool IsFile(const std::string& path);
bool IsFolder(const std::string& path);
// Size in bytes of an existing file; -1 when it cannot be found.
int64_t FileSize(const std::string& path);
// Every file below folder, recursively, as its path components relative to folder,
// sorted. Throws when the folder cannot be read.
std::vector<std::vector<std::string>> FilesBelow(const std::string& folder);

// The last-write time as a packed MS-DOS date-time in local time; -1 when it lies
// outside 1980..2043 or cannot be read.
int32_t FileDosDate(const std::string& path);
// Sets the last-write time from a packed MS-DOS local date-time. Throws on failure.
void SetFileDosDate(const std::string& path, int32_t dosDate);

// Creates the folder and its missing parents. Throws on failure.
void CreateFolders(const std::string& path);
// Moves from onto to, replacing to when it exists. Throws on failure.
void RenameOnto(const std::string& from, const std::string& to);
// Removes the file if it is there; a failure is ignored.
void RemoveFileQuietly(const std::string& path);
// A name for a scratch file beside path that no other updpack run picks.
std::string ScratchNameBeside(const std::string& path);

bool StderrIsTerminal();

}  // namespace updpack
