// updpack's host layer on Windows: file names are ANSI, the same single-byte texts
// that packages hold, so they pass through unchanged.
#include <windows.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "base/system_error.h"
#include "updpack/dos_date.h"
#include "updpack/host.h"

namespace updpack {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Closes a find handle on every path.
struct FindHandle {
    HANDLE handle;
    ~FindHandle() {
        if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
    }
};

void Walk(const std::string& folder, std::vector<std::string>& parts, std::vector<std::vector<std::string>>& found) {
    WIN32_FIND_DATAA entry;
    FindHandle find{FindFirstFileA((folder + "\\*").c_str(), &entry)};
    if (find.handle == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return;
        base::ThrowLastError("Cannot read the folder '" + folder + "'");
    }
    do {
        std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        parts.push_back(name);
        if (name.find('?') != std::string::npos) {
            found.push_back(parts);  // cannot be opened by this name; the caller reports it
        } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Junctions could lead in a circle; only real folders are walked.
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) Walk(folder + "\\" + name, parts, found);
        } else {
            found.push_back(parts);
        }
        parts.pop_back();
    } while (FindNextFileA(find.handle, &entry));
    if (GetLastError() != ERROR_NO_MORE_FILES) base::ThrowLastError("Cannot read the folder '" + folder + "'");
}

}  // namespace

std::string PathFromUtf8(std::string_view utf8) {
    if (utf8.empty()) return {};
    int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (wide <= 0) throw std::invalid_argument("the path is not valid UTF-8");
    std::wstring w(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), wide);
    BOOL lossy = FALSE;
    int narrow = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), wide, nullptr, 0, nullptr, &lossy);
    std::string out(static_cast<size_t>(std::max(narrow, 0)), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), wide, out.data(), narrow, nullptr, &lossy);
    if (narrow <= 0 || lossy)
        throw std::invalid_argument("the path holds a character that this system's code page cannot name");
    return out;
}

std::string PackageTextFromFileName(std::string_view name) {
    // "?" cannot be part of a Windows file name: the A functions put it for a character
    // of the real (Unicode) name that the ANSI code page lacks.
    if (name.find('?') != std::string_view::npos)
        throw std::invalid_argument("the name holds a character that the ANSI code page lacks: a package text cannot hold it");
    return std::string(name);
}

std::string FileNameFromPackageText(std::string_view text) { return std::string(text); }

std::string ConsoleText(std::string_view text) { return std::string(text); }

char PathSeparator() { return '\\'; }

std::string ResolvePath(const std::string& base, const std::string& relative) {
    bool absolute = (!relative.empty() && IsSeparator(relative[0])) || relative.find(':') != std::string::npos;
    if (absolute || base.empty()) return relative;
    return IsSeparator(base.back()) ? base + relative : base + "\\" + relative;
}

std::string FolderOf(const std::string& path) {
    size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool IsFile(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

std::vector<std::vector<std::string>> FilesBelow(const std::string& folder) {
    if (!IsFolder(folder)) throw std::runtime_error("Cannot read the folder '" + folder + "'");
    std::vector<std::vector<std::string>> found;
    std::vector<std::string> parts;
    Walk(folder, parts, found);
    std::sort(found.begin(), found.end());
    return found;
}

int32_t FileDosDate(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    FILETIME local;
    WORD date, time;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        !FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToDosDateTime(&local, &date, &time))
        return kNoDosDate;  // also before 1980, which FileTimeToDosDateTime refuses
    // From 2044 the year sets bit 31, which readers take as "no date".
    auto packed = static_cast<int32_t>(static_cast<uint32_t>(date) << 16 | time);
    return packed < 0 ? kNoDosDate : packed;
}

void SetFileDosDate(const std::string& path, int32_t dosDate) {
    FILETIME local, utc;
    auto v = static_cast<uint32_t>(dosDate);
    if (dosDate < 0 || !DosDateTimeToFileTime(static_cast<WORD>(v >> 16), static_cast<WORD>(v), &local) ||
        !LocalFileTimeToFileTime(&local, &utc))
        throw std::invalid_argument("no valid date to set on '" + path + "'");
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) base::ThrowLastError("Cannot set the date of '" + path + "'");
    BOOL ok = SetFileTime(file, nullptr, nullptr, &utc);
    DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) {
        SetLastError(error);
        base::ThrowLastError("Cannot set the date of '" + path + "'");
    }
}

void CreateFolders(const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
    if (folder.empty() || IsFolder(folder)) return;
    std::string parent = FolderOf(folder);
    // A drive ("C:") or the root has no parent to make.
    if (!parent.empty() && parent.size() < folder.size() && parent.back() != ':') CreateFolders(parent);
    if (!CreateDirectoryA(folder.c_str(), nullptr) && !IsFolder(folder))
        base::ThrowLastError("Cannot create the folder '" + folder + "'");
}

void RenameOnto(const std::string& from, const std::string& to) {
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        base::ThrowLastError("Cannot write '" + to + "'");
}

void RemoveFileQuietly(const std::string& path) { DeleteFileA(path.c_str()); }

std::string ScratchNameBeside(const std::string& path) {
    return path + ".partial-" + std::to_string(GetCurrentProcessId());
}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace updpack
