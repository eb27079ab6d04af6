// updpack's host layer on Windows: paths are UTF-8 here and UTF-16 for the system's
// wide functions.
#include <windows.h>
#include <io.h>
#include <ntsecapi.h>  // RtlGenRandom (advapi32's SystemFunction036)
#include <shellapi.h>  // CommandLineToArgvW

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "base/long_paths.h"
#include "base/system_error.h"
#include "base/unicode.h"
#include "base/unique_handle.h"
#include "updpack/dos_date.h"
#include "updpack/host.h"

namespace updpack {
namespace {

// Win32 takes both characters as separators, so a path typed with "/" is split and joined like one
// typed with "\".
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// updpack keeps out of the wizard's Win32 layer; its handles have the same owner.
template <BOOL(WINAPI* CloseCall)(HANDLE)>
struct HandleTraits {
    using Handle = HANDLE;
    // CreateFileW and FindFirstFileW both report failure with this value and not with null, so an
    // owner built from a failed call tests as empty.
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) { CloseCall(handle); }
};
using FindHandle = base::UniqueHandle<HandleTraits<FindClose>>;
using QueryHandle = base::UniqueHandle<HandleTraits<CloseHandle>>;
// CommandLineToArgvW reports failure with null and its block is freed with LocalFree, so it cannot
// share HandleTraits.
struct LocalMemoryTraits {
    using Handle = HLOCAL;
    static HLOCAL Invalid() { return nullptr; }
    static void Close(HLOCAL memory) { LocalFree(memory); }
};
using LocalMemory = base::UniqueHandle<LocalMemoryTraits>;

// An existing file or folder, opened only to ask where it is (links followed).
HANDLE OpenToQuery(const std::string& path) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all. On failure the
    // result is INVALID_HANDLE_VALUE; the caller owns the handle and must wrap it.
    return CreateFileW(base::Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Where an open file or folder really is, every link and junction resolved; empty when
// the system cannot say.
std::string ResolvedPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    // On success the call returns the length without the final null, and for a short buffer the
    // size needed with it. A path of 300 characters gives 301 against the first 260, then 300
    // against 301, which ends the loop. The tries are limited because a rename between two calls
    // can lengthen the path again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return std::string();
        if (length < path.size()) {
            path.resize(length);
            return base::Utf8(path);
        }
        path.resize(length);
    }
    return std::string();
}

// Throws when the open file or folder shown as path lies outside the folder that
// resolves to root.
void CheckInside(HANDLE handle, const std::string& root, const std::string& path) {
    const std::string resolved = ResolvedPath(handle);
    // A path the system cannot resolve counts as outside, so the check fails closed; only a path
    // known to lie below root passes.
    if (!resolved.empty() && base::IsWithinFolder(resolved, root)) return;
    throw std::runtime_error("Cannot write '" + path + "': a link there leads outside the output folder" +
                             (resolved.empty() ? std::string() : ", to '" + base::WithoutExtendedPrefix(resolved) + "'"));
}

// Walks depth first. parts is one stack shared by the whole recursion and holds the names from the
// top folder down to the current item; found gets a copy of it per file, so "a\b.txt" is stored as
// {"a", "b.txt"}.
void Walk(const std::string& folder, std::vector<std::string>& parts, std::vector<std::vector<std::string>>& found) {
    WIN32_FIND_DATAW entry;
    FindHandle find(FindFirstFileW(base::Wide(folder + "\\*").c_str(), &entry));
    if (!find) {
        // The root of an empty drive has not even "." and "..", so finding nothing there is an
        // empty folder and no failure.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return;
        base::ThrowLastError("Cannot read the folder '" + folder + "'");
    }
    do {
        std::string name = base::Utf8(std::wstring_view(entry.cFileName));
        // In a do-while loop, continue jumps to the condition, so FindNextFileW still moves on to
        // the next entry.
        if (name == "." || name == "..") continue;
        parts.push_back(name);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Junctions could lead in a circle; only real folders are walked, links are
            // listed for InspectFolderItem to skip.
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) Walk(folder + "\\" + name, parts, found);
            else found.push_back(parts);
        } else {
            found.push_back(parts);
        }
        // Each push is undone here, or the next item would appear to lie below this one.
        parts.pop_back();
    } while (FindNextFileW(find.Get(), &entry));
    // FindNextFileW returns false both at the end and on a failure; only the last error tells a
    // complete listing from one cut short. It is read before find closes, since closing could
    // change it.
    if (GetLastError() != ERROR_NO_MORE_FILES) base::ThrowLastError("Cannot read the folder '" + folder + "'");
}

}  // namespace

// Sorts one item found by the walk: a plain file or folder gives the default result, a link either
// a reason to skip it or its resolved target. GetFileAttributesW describes the link itself, not
// what it leads to.
FolderItemKind InspectFolderItem(const std::string& folder, const std::string& path) {
    const DWORD attributes = GetFileAttributesW(base::Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {FolderItemKind::Skipped, "gone while updpack read the folder", ""};
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return {};
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return {FolderItemKind::Skipped, "a link to a folder (a junction or a symbolic link; not walked)", ""};
    // Opening follows the link, so the handle stands for the target; when the target is missing
    // the open fails and the link is reported as dangling.
    QueryHandle link(OpenToQuery(path));
    const std::string target = !link ? std::string() : ResolvedPath(link.Get());
    if (target.empty()) return {FolderItemKind::Skipped, "a dangling link", ""};
    // The folder is resolved too, so that both paths have the same form. If C:\rel is a junction
    // to D:\build, a link to D:\build\a.txt is inside, though its text does not begin with C:\rel.
    QueryHandle source(OpenToQuery(folder));
    const std::string root = !source ? std::string() : ResolvedPath(source.Get());
    if (root.empty()) return {FolderItemKind::Skipped, "a link that cannot be resolved", ""};
    const bool inside = base::IsWithinFolder(target, root);
    return {inside ? FolderItemKind::LinkInside : FolderItemKind::LinkOutside, "", base::WithoutExtendedPrefix(target)};
}

// The parameters are ignored because main's narrow arguments come in the process code page, which
// can lose characters; the UTF-16 command line holds them all.
std::vector<std::string> CommandArguments(int, char**) {
    // updpack writes UTF-8; a console shows it as such only when told so.
    SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) base::ThrowLastError("Cannot read the command line");
    // Owned before the first conversion, so the array is freed even when building the result
    // throws.
    const LocalMemory owned(arguments);  // CommandLineToArgvW's array
    std::vector<std::string> out;
    // Argument 0 is the program's own name and is left out.
    for (int i = 1; i < count; ++i) out.push_back(base::Utf8(std::wstring_view(arguments[i])));
    return out;
}

// Walk has already turned file names into UTF-8, so the bytes pass through unchanged here.
std::string PackageTextFromFileName(std::string_view name) { return std::string(name); }

char PathSeparator() { return '\\'; }

// A leading separator, or a colon anywhere, makes the second path stand alone: "D:x" stays "D:x"
// whatever the base. Otherwise one separator is added when needed, so "out" and "out\" both give
// "out\a.txt" for "a.txt".
std::string ResolvePath(const std::string& base, const std::string& relative) {
    bool absolute = (!relative.empty() && IsSeparator(relative[0])) || relative.find(':') != std::string::npos;
    if (absolute || base.empty()) return relative;
    // "C:" names the current folder of drive C, so "C:" and "a" make "C:a".
    return IsSeparator(base.back()) || base.back() == ':' ? base + relative : base + "\\" + relative;
}

// The separator stays on the result, so the folder plus the rest of the string is the path again;
// callers cut off the file name by this length. "C:\a\b.txt" gives "C:\a\", "C:b.txt" gives "C:",
// and "b.txt" gives an empty string.
std::string FolderOf(const std::string& path) {
    size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool IsFile(const std::string& path) {
    DWORD attributes = GetFileAttributesW(base::Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::string& path) {
    DWORD attributes = GetFileAttributesW(base::Wide(path).c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit among them, so without the
    // first test a missing path would pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Returns -1 when the attributes cannot be read, which keeps a failure apart from an empty file's
// 0.
int64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(base::Wide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

std::vector<std::vector<std::string>> FilesBelow(const std::string& folder) {
    if (!IsFolder(folder)) throw std::runtime_error("Cannot read the folder '" + folder + "'");
    std::vector<std::vector<std::string>> found;
    std::vector<std::string> parts;
    Walk(folder, parts, found);
    // The system lists in an order of the file system's own; sorting makes the result repeatable.
    // Vectors compare name by name, so {"a", "z"} comes before {"a-b"}, although the joined text
    // "a\z" would sort after "a-b".
    std::sort(found.begin(), found.end());
    return found;
}

// Gives the last write time as local time in DOS form, the date in the upper 16 bits and the time
// in the lower. DOS times count in steps of two seconds, so the exact second can be lost.
int32_t FileDosDate(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    FILETIME local;
    WORD date, time;
    if (!GetFileAttributesExW(base::Wide(path).c_str(), GetFileExInfoStandard, &data) ||
        !FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToDosDateTime(&local, &date, &time))
        return kNoDosDate;  // also before 1980, which FileTimeToDosDateTime refuses
    // From 2044 the year sets bit 31, which readers take as "no date".
    auto packed = static_cast<int32_t>(static_cast<uint32_t>(date) << 16 | time);
    // The year is stored as years since 1980 in the top seven bits. 2043 gives 63 and leaves the
    // sign bit clear; 2044 gives 64, which sets it and makes the value negative.
    return packed < 0 ? kNoDosDate : packed;
}

void CreateFolders(const std::string& path) {
    // Trailing separators go first, or FolderOf would return the same folder as its own parent. A
    // lone "\" is kept, as it names the root.
    std::string folder = path;
    while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
    // Ends the recursion at the first ancestor that exists. An empty path means the current
    // folder, which needs no making.
    if (folder.empty() || IsFolder(folder)) return;
    std::string parent = FolderOf(folder);
    // A drive ("C:") or the root has no parent to make.
    if (!parent.empty() && parent.size() < folder.size() && parent.back() != ':') CreateFolders(parent);
    // Another process may create the folder after the test above, so a failed call is accepted
    // when the folder is there now.
    if (!CreateDirectoryW(base::Wide(folder).c_str(), nullptr) && !IsFolder(folder))
        base::ThrowLastError("Cannot create the folder '" + folder + "'");
}

// Replaces an existing file and returns only once the move has reached the disk. Copying is not
// allowed, so both names must be on one volume, as they are for a scratch file made beside its
// target.
void RenameOnto(const std::string& from, const std::string& to) {
    if (!MoveFileExW(base::Wide(from).c_str(), base::Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        base::ThrowLastError("Cannot write '" + to + "'");
}

// The result is dropped, so the caller gets no sign when the file was missing or could not be
// deleted.
void RemoveFileQuietly(const std::string& path) { DeleteFileW(base::Wide(path).c_str()); }

// Files, folders and links all count, even a dangling link, because the attributes read are those
// of the name itself.
bool NameTaken(const std::string& path) { return GetFileAttributesW(base::Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

namespace {

// Marks an OutputFile that owns nothing, because it was closed or moved from; the destructor and
// Close both test for it.
const intptr_t kClosed = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);

HANDLE H(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Share mode 0 keeps everyone else from opening the file until it is closed. A failure leaves the
// last error for the caller to judge.
HANDLE CreateForWriting(const std::string& path, DWORD disposition) {
    return CreateFileW(base::Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

OutputFile OutputFile::CreateScratchBeside(const std::string& path) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";  // the file system ignores case
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char random[12];
        if (!RtlGenRandom(random, sizeof random)) base::ThrowLastError("Cannot draw a scratch name for '" + path + "'");
        std::string name = path + ".partial-";
        // sizeof counts the final null, hence 37 - 1 = 36 characters. A byte of 200 gives 200 % 36
        // = 20, the letter "u". Since 256 is no multiple of 36, "a" to "d" come up slightly more
        // often, which does not matter for a name.
        for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
        // CREATE_NEW tests and creates in one step, so an existing file is never opened or
        // overwritten, even when two processes draw the same name.
        HANDLE file = CreateForWriting(name, CREATE_NEW);
        if (file != INVALID_HANDLE_VALUE) return OutputFile(reinterpret_cast<intptr_t>(file), name);
        // Only a name already in use is worth another draw; a missing folder or denied access
        // would fail the same way each time.
        if (GetLastError() != ERROR_FILE_EXISTS) base::ThrowLastError("Cannot write '" + path + "'");
    }
    throw std::runtime_error("Cannot write '" + path + "': no free scratch name beside it");
}

// Creates the file named by the last part, making the folders before it as needed. The folder
// itself must exist already. Without replace an existing file is an error; with it the file is
// emptied, but only after its place has been checked.
OutputFile OutputFile::CreateBelow(const std::string& folder, const std::vector<std::string>& parts, bool replace) {
    if (parts.empty()) throw std::invalid_argument("no file name below '" + folder + "'");
    // The folder the user named is taken as it is; below it, each folder made or entered
    // and the file are checked to lie inside it, where the system resolved every link
    // (Windows follows a junction as a folder: no flag refuses one at open).
    const QueryHandle top(OpenToQuery(folder));
    const std::string root = ResolvedPath(top.Get());
    if (root.empty()) base::ThrowLastError("Cannot open the folder '" + folder + "'");
    std::string path = folder;
    // Written as i + 1 < size so that only the folders are visited; the last part is the file's
    // name.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        path = ResolvePath(path, parts[i]);
        const std::wstring wide = base::Wide(path);
        // Remembers whether this call made the folder, so that a failed check removes only that
        // and never a folder that was there before.
        const bool made = CreateDirectoryW(wide.c_str(), nullptr);
        if (!made && GetLastError() != ERROR_ALREADY_EXISTS)
            base::ThrowLastError("Cannot create the folder '" + path + "'");
        // An existing name passes the test above whether it is new or old, so what it leads to is
        // opened and checked before anything is created below it.
        const QueryHandle entered(OpenToQuery(path));
        if (!entered) base::ThrowLastError("Cannot open the folder '" + path + "'");
        try {
            CheckInside(entered.Get(), root, path);
        } catch (...) {
            if (made) RemoveDirectoryW(wide.c_str());
            throw;
        }
    }
    path = ResolvePath(path, parts.back());
    // Opened without truncating, so that a file a link leads to loses nothing before the
    // check; DELETE, so that a file this call made through a link goes again by its handle.
    HANDLE file = CreateFileW(base::Wide(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                              replace ? OPEN_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // OPEN_ALWAYS succeeds for old and new files alike and tells them apart only by the last
    // error, so it must be read before another call changes it.
    const bool existed = replace && GetLastError() == ERROR_ALREADY_EXISTS;
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
        throw std::runtime_error("'" + path + "' exists already (--force replaces it)");
    if (file == INVALID_HANDLE_VALUE) base::ThrowLastError("Cannot create '" + path + "'");
    // From here out owns the handle, so each throw below closes it.
    OutputFile out(reinterpret_cast<intptr_t>(file), path);
    try {
        CheckInside(file, root, path);
    } catch (...) {
        // A file this call made is marked for deletion and disappears when out closes it during
        // the throw. One that existed keeps its contents, since nothing has been cut or written
        // yet.
        if (!existed) {
            FILE_DISPOSITION_INFO disposition{TRUE};
            SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
        }
        throw;
    }
    // Nothing has been written, so the file position is 0 and the old contents are cut off
    // completely. Without this, a shorter new file would keep the old one's tail.
    if (existed && !SetEndOfFile(file)) base::ThrowLastError("Cannot replace '" + path + "'");
    return out;
}

// The source is left marked closed; otherwise both objects would close the same handle.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)), path_(std::move(other.path_)), written_(other.written_) {}

// A destructor has no way to report a failed close, so code that must know that its file is
// complete calls Close first.
OutputFile::~OutputFile() {
    if (handle_ != kClosed) CloseHandle(H(handle_));
}

size_t OutputFile::Read(void*, size_t) { throw std::logic_error("an output file is not read"); }

void OutputFile::Seek(int64_t position) {
    // Seeking is accepted only to where the next byte goes anyway: after 100 bytes, Seek(100) does
    // nothing and Seek(0) throws.
    if (position != written_) throw std::logic_error("an output file is written from front to back");
}

void OutputFile::Write(const void* buffer, size_t count) {
    const auto* bytes = static_cast<const char*>(buffer);
    while (count > 0) {
        // WriteFile takes a 32-bit count, so large buffers go out in pieces of at most 1 GiB; 2.5
        // GiB takes three calls.
        DWORD piece = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
        DWORD done = 0;
        // A short write counts as a failure too, since the rest of the piece would be missing from
        // the file.
        if (!WriteFile(H(handle_), bytes, piece, &done, nullptr) || done != piece)
            base::ThrowLastError("Cannot write '" + path_ + "'");
        bytes += done;
        count -= done;
        written_ += done;
    }
}

// Reverses FileDosDate: the upper half is the date, the lower the time, both local, turned into
// UTC for the system. Only the last write time changes. The "no date" value -1 is refused, so
// callers test first, and the file must still be open.
void OutputFile::SetDosDate(int32_t dosDate) {
    FILETIME local, utc;
    auto v = static_cast<uint32_t>(dosDate);
    if (dosDate < 0 || !DosDateTimeToFileTime(static_cast<WORD>(v >> 16), static_cast<WORD>(v), &local) ||
        !LocalFileTimeToFileTime(&local, &utc))
        throw std::invalid_argument("no valid date to set on '" + path_ + "'");
    if (!SetFileTime(H(handle_), nullptr, nullptr, &utc)) base::ThrowLastError("Cannot set the date of '" + path_ + "'");
}

void OutputFile::Close() {
    if (handle_ == kClosed) return;
    // The handle is marked closed before the result is known, so after a failure the destructor
    // does not close it a second time. Calling Close again does nothing.
    if (!CloseHandle(H(std::exchange(handle_, kClosed)))) base::ThrowLastError("Cannot write '" + path_ + "'");
}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace updpack
