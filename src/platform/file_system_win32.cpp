/*
 * Wraps Win32 file calls for callers that hold UTF-8 paths or open handles. FileExists and
 * DirectoryExists first turn the path into the extended-length form; the functions that list,
 * move, delete or set attributes by path pass it as given. Plain queries and changes report
 * failure in their result and leave the reason in GetLastError, while WriteFlushed and ReadWhole
 * throw. IsReachedDirectly builds on FullPathOf and FinalPathOf to compare where a name should
 * lead with where a handle did.
 */
#include <windows.h>

#include "platform/file_system.h"
#include "base/long_paths.h"
#include "base/paths.h"
#include "base/system_error.h"
#include "base/unicode.h"
#include "platform/final_path.h"

namespace platform {
namespace {

// The text a Win32 call writes into a buffer it is given, with the buffer grown while the
// call answers that it needs more (its answer is then the size with the terminator).
// Empty when the call fails.
template <class Call>
std::wstring WideResult(Call call) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A length that fits leaves out the terminator, so it is below the buffer size; a larger
        // answer is the size needed. A path of 300 characters answers 301 to the first buffer of
        // 260, the buffer grows to 302, and the second call answers 300.
        if (length < buffer.size()) return buffer.substr(0, length);
        buffer.assign(length + 1, L'\0');
    }
}

}  // namespace


// In the "\\?\" form, so that a folder beyond MAX_PATH is seen as the writer sees it.
bool FileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesW(base::Wide(LongPathOf(path)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
    DWORD attributes = GetFileAttributesW(base::Wide(LongPathOf(path)).c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the first test
    // a missing path would pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Works from the leaf up: it calls itself for the parent until it meets a folder that exists, then
// creates the missing ones on the way back. For C:\a\b with neither folder there, C:\a is made
// before b. Folders already made stay when a later one fails, and an empty path counts as done.
bool ForceDirectories(const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
    if (folder.empty() || DirectoryExists(folder)) return true;
    std::string parent = base::ExtractFilePath(folder);
    // A drive ("C:") or a share root has no parent to make.
    if (!parent.empty() && parent != folder && parent.back() != ':' && !ForceDirectories(parent)) return false;
    return CreateDirectoryW(base::Wide(folder).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::optional<FileIdentity> IdentityOf(const FileHandle& file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.Get(), &info)) return std::nullopt;
    // The index is unique only within its volume, so the serial number belongs to the identity.
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined; halves 1 and 2 give 0x100000002.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. When the open fails, the
// overload for handles turns the empty handle into nothing.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
    // No access asked: a file held open without sharing can still be told apart.
    FileHandle file(CreateFileW(base::Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return IdentityOf(file);
}

std::string FullPathOf(const std::string& path) {
    const std::wstring wide = base::Wide(path);
    const std::wstring buffer = WideResult([&](wchar_t* into, DWORD size) {
        return GetFullPathNameW(wide.c_str(), size, into, nullptr);
    });
    // When the system cannot complete the path, the caller gets its own text back, not an empty
    // string.
    return buffer.empty() ? path : base::Utf8(buffer);
}

std::string FinalPathOf(const FileHandle& file) {
    const std::string path = ResolvedPathOf(file);
    // The prefix tested is 8 characters long, and the cut at 7 keeps its last backslash:
    // \\?\UNC\server\share\f becomes \server\share\f, and the one put in front makes it
    // \\server\share\f.
    if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\" + path.substr(7);
    return base::WithoutExtendedPrefix(path);
}

// Resolves the folder and the file separately, then compares. Links above the last component are
// accepted, since both sides go through them: with C:\link leading to D:\real, C:\link\a.txt is
// expected at D:\real\a.txt. If a.txt is itself a link to D:\other\b.txt, the handle's final path
// differs and the answer is false.
bool IsReachedDirectly(const FileHandle& file, const std::string& path) {
    std::string full = FullPathOf(path);
    const std::wstring wideFull = base::Wide(full);
    const std::wstring longPath = WideResult([&](wchar_t* into, DWORD size) {
        return GetLongPathNameW(wideFull.c_str(), into, size);
    });
    // The final path carries long names, so a short form such as PROGRA~1 must be expanded before
    // the comparison. If the expansion fails, the completed path is used as it is.
    if (!longPath.empty()) full = base::Utf8(longPath);
    const std::string folder = base::ExtractFilePath(full);
    FileHandle parent(CreateFileW(base::Wide(folder).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const std::string finalFolder = FinalPathOf(parent);
    const std::string finalFile = FinalPathOf(file);
    // An unresolved side means no, so a failed query never counts as a match.
    if (finalFolder.empty() || finalFile.empty()) return false;
    const std::string expected = base::IncludeTrailingPathDelimiter(finalFolder) + base::ExtractFileName(full);
    return base::SameName(finalFile, expected);
}

std::optional<uint32_t> AttributesAt(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(base::Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return attributes;
}

bool SetAttributesAt(const std::string& path, uint32_t attributes) {
    return SetFileAttributesW(base::Wide(path).c_str(), attributes);
}

std::optional<uint32_t> AttributesOf(const FileHandle& file) {
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(file.Get(), FileBasicInfo, &info, sizeof info)) return std::nullopt;
    return info.FileAttributes;
}

bool SetAttributesOf(const FileHandle& file, uint32_t attributes) {
    FILE_BASIC_INFO info{};  // zero times: each stays as it is
    // Windows takes a zero here as "leave the attributes alone", so passing 0 clears nothing;
    // FILE_ATTRIBUTE_NORMAL is the value that does.
    info.FileAttributes = attributes;
    return SetFileInformationByHandle(file.Get(), FileBasicInfo, &info, sizeof info);
}

std::vector<std::string> NamesIn(const std::string& folder, Listing listing, const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    // The pattern is appended directly, so a folder without its trailing backslash would search
    // its parent for names starting with the folder's name. A search that cannot start gives the
    // same empty list as one that matches nothing.
    FindHandle find(FindFirstFileW(base::Wide(folder + pattern).c_str(), &entry));
    if (!find) return names;
    do {
        const std::string name = base::Utf8(std::wstring_view(entry.cFileName));
        const bool isFolder = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        if (name != "." && name != ".." && (listing == Listing::Everything || isFolder)) names.push_back(name);
    } while (FindNextFileW(find.Get(), &entry));
    return names;
}

bool DeleteOnClose(const FileHandle& file) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition, sizeof disposition);
}

bool MoveReplacing(const std::string& from, const std::string& to) {
    // MOVEFILE_COPY_ALLOWED is left out, so a move to another volume fails and does not turn into
    // a copy and a delete.
    return MoveFileExW(base::Wide(from).c_str(), base::Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool MoveTo(const std::string& from, const std::string& to) {
    return MoveFileExW(base::Wide(from).c_str(), base::Wide(to).c_str(), MOVEFILE_WRITE_THROUGH);
}

bool IsNotFound(unsigned long error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The temporary wide string lives until the whole expression ends, so freeing it cannot disturb
// the error code before IsNotFound gets it.
bool DeleteAt(const std::string& path) { return DeleteFileW(base::Wide(path).c_str()) || IsNotFound(GetLastError()); }

bool RemoveEmptyFolder(const std::string& path) {
    return RemoveDirectoryW(base::Wide(path).c_str()) || IsNotFound(GetLastError());
}

void WriteFlushed(const FileHandle& file, const std::vector<uint8_t>& bytes, const std::string& what) {
    DWORD written = 0;
    // The flush comes last and runs only after a complete write. The count is compared with the
    // full size because the cast to DWORD cuts larger ones: 4294967297 bytes would ask for 1, and
    // the mismatch throws.
    if (!WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !FlushFileBuffers(file.Get()))
        base::ThrowLastError(what);
}

std::vector<uint8_t> ReadWhole(const FileHandle& file, int64_t limit) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) base::ThrowLastError("Cannot read the file's size");
    // Checked before the buffer is allocated, so an oversized file costs no memory; a file of
    // exactly limit bytes passes.
    if (size.QuadPart > limit) throw base::SystemError("The file is larger than expected", ERROR_FILE_TOO_LARGE);
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    LARGE_INTEGER start{};
    DWORD read = 0;
    // Rewinds first, so earlier reads through the handle do not matter, and leaves the position at
    // the end of what was read. An empty file skips the read. A file that shrank after its size
    // was taken gives a short count and throws.
    if (!SetFilePointerEx(file.Get(), start, nullptr, FILE_BEGIN) ||
        (!bytes.empty() && (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                            read != bytes.size())))
        base::ThrowLastError("Cannot read the file");
    return bytes;
}

}  // namespace platform
