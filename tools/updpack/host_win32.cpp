// updpack's host layer on Windows: file names are ANSI, the same single-byte texts
// that packages hold, so they pass through unchanged.
#include <windows.h>
#include <io.h>
#include <ntsecapi.h>  // RtlGenRandom (advapi32's SystemFunction036)

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "base/system_error.h"
#include "base/unicode.h"
#include "updpack/dos_date.h"
#include "updpack/host.h"
#include "updpack/latin1.h"

namespace updpack {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// updpack keeps out of the wizard's Win32 layer, so it owns its two kinds of handle
// itself: files in OutputFile, folder searches here.
struct FindHandle {
    HANDLE handle;
    explicit FindHandle(HANDLE handle) : handle(handle) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
    }
};

void Walk(const std::string& folder, std::vector<std::string>& parts, std::vector<std::vector<std::string>>& found) {
    WIN32_FIND_DATAA entry;
    FindHandle find(FindFirstFileA((folder + "\\*").c_str(), &entry));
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
            // Junctions could lead in a circle; only real folders are walked, links are
            // listed for InspectFolderItem to skip.
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) Walk(folder + "\\" + name, parts, found);
            else found.push_back(parts);
        } else {
            found.push_back(parts);
        }
        parts.pop_back();
    } while (FindNextFileA(find.handle, &entry));
    if (GetLastError() != ERROR_NO_MORE_FILES) base::ThrowLastError("Cannot read the folder '" + folder + "'");
}

// A file or folder opened only to ask where it really is.
struct QueryHandle {
    HANDLE handle;
    explicit QueryHandle(const std::string& path)
        : handle(CreateFileW(base::Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    QueryHandle(const QueryHandle&) = delete;
    QueryHandle& operator=(const QueryHandle&) = delete;
    ~QueryHandle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    // The path the system opened, links resolved; empty when it cannot say.
    std::wstring FinalPath() const {
        if (handle == INVALID_HANDLE_VALUE) return {};
        std::wstring path(MAX_PATH, L'\0');
        DWORD n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
        if (n >= path.size()) {
            path.resize(n);
            n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
        }
        path.resize(n < path.size() ? n : 0);
        return path;
    }
};

}  // namespace

FolderItemKind InspectFolderItem(const std::string& folder, const std::string& path) {
    if (path.find('?') != std::string::npos) return {};  // a lossy name: PackagePath says so
    const DWORD attributes = GetFileAttributesW(base::Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {FolderItemKind::Skipped, "gone while updpack read the folder", ""};
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return {};
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return {FolderItemKind::Skipped, "a link to a folder (a junction or a symbolic link; not walked)", ""};
    const std::wstring target = QueryHandle(path).FinalPath();
    if (target.empty()) return {FolderItemKind::Skipped, "a dangling link", ""};
    const std::wstring root = QueryHandle(folder).FinalPath();
    if (root.empty()) return {FolderItemKind::Skipped, "a link that cannot be resolved", ""};
    const bool inside = target.size() > root.size() + 1 && target[root.size()] == L'\\' &&
                        base::SameName(base::Utf8(std::wstring_view(target).substr(0, root.size())), base::Utf8(root));
    return {inside ? FolderItemKind::LinkInside : FolderItemKind::LinkOutside, "", base::Utf8(target)};
}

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

std::string ConsoleText(std::string_view text) { return EscapeControlBytes(text, false); }

char PathSeparator() { return '\\'; }

std::string ResolvePath(const std::string& base, const std::string& relative) {
    bool absolute = (!relative.empty() && IsSeparator(relative[0])) || relative.find(':') != std::string::npos;
    if (absolute || base.empty()) return relative;
    // "C:" names the current folder of drive C, so "C:" and "a" make "C:a".
    return IsSeparator(base.back()) || base.back() == ':' ? base + relative : base + "\\" + relative;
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

bool NameTaken(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

namespace {

const intptr_t kClosed = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);

HANDLE H(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

HANDLE CreateForWriting(const std::string& path, DWORD disposition) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

OutputFile OutputFile::CreateScratchBeside(const std::string& path) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";  // the file system ignores case
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char random[12];
        if (!RtlGenRandom(random, sizeof random)) base::ThrowLastError("Cannot draw a scratch name for '" + path + "'");
        std::string name = path + ".partial-";
        for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
        HANDLE file = CreateForWriting(name, CREATE_NEW);
        if (file != INVALID_HANDLE_VALUE) return OutputFile(reinterpret_cast<intptr_t>(file), name);
        if (GetLastError() != ERROR_FILE_EXISTS) base::ThrowLastError("Cannot write '" + path + "'");
    }
    throw std::runtime_error("Cannot write '" + path + "': no free scratch name beside it");
}

OutputFile OutputFile::CreateBelow(const std::string& folder, const std::vector<std::string>& parts, bool replace) {
    if (parts.empty()) throw std::invalid_argument("no file name below '" + folder + "'");
    std::string path = folder;
    for (size_t i = 0; i + 1 < parts.size(); ++i) path = ResolvePath(path, parts[i]);
    CreateFolders(path);
    path = ResolvePath(path, parts.back());
    HANDLE file = CreateForWriting(path, replace ? CREATE_ALWAYS : CREATE_NEW);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
        throw std::runtime_error("'" + path + "' exists already (--force replaces it)");
    if (file == INVALID_HANDLE_VALUE) base::ThrowLastError("Cannot create '" + path + "'");
    return OutputFile(reinterpret_cast<intptr_t>(file), path);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)), path_(std::move(other.path_)), written_(other.written_) {}

OutputFile::~OutputFile() {
    if (handle_ != kClosed) CloseHandle(H(handle_));
}

size_t OutputFile::Read(void*, size_t) { throw std::logic_error("an output file is not read"); }

void OutputFile::Seek(int64_t position) {
    if (position != written_) throw std::logic_error("an output file is written from front to back");
}

void OutputFile::Write(const void* buffer, size_t count) {
    const auto* bytes = static_cast<const char*>(buffer);
    while (count > 0) {
        DWORD piece = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
        DWORD done = 0;
        if (!WriteFile(H(handle_), bytes, piece, &done, nullptr) || done != piece)
            base::ThrowLastError("Cannot write '" + path_ + "'");
        bytes += done;
        count -= done;
        written_ += done;
    }
}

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
    if (!CloseHandle(H(std::exchange(handle_, kClosed)))) base::ThrowLastError("Cannot write '" + path_ + "'");
}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace updpack
