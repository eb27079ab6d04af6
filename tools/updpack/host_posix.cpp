// updpack's host layer on POSIX: file names are UTF-8 bytes, package texts Latin-1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "updpack/dos_date.h"
#include "updpack/host.h"
#include "updpack/latin1.h"

namespace fs = std::filesystem;

namespace updpack {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " '" + path + "': " + std::strerror(errno));
}

}  // namespace

std::string PathFromUtf8(std::string_view utf8) { return std::string(utf8); }

std::string PackageTextFromFileName(std::string_view name) {
    // "\" separates folders inside a package, so a POSIX name holding one would land
    // in a subfolder on Windows.
    if (name.find('\\') != std::string_view::npos)
        throw std::invalid_argument("the name holds a \"\\\", which separates folders in a package");
    return Utf8ToLatin1(name);
}

std::string FileNameFromPackageText(std::string_view text) { return Latin1ToUtf8(text); }

std::string ConsoleText(std::string_view text) { return Latin1ToUtf8(text); }

char PathSeparator() { return '/'; }

std::string ResolvePath(const std::string& base, const std::string& relative) {
    if (relative.starts_with('/') || base.empty()) return relative;
    return base.ends_with('/') ? base + relative : base + "/" + relative;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

std::vector<std::vector<std::string>> FilesBelow(const std::string& folder) {
    std::vector<std::vector<std::string>> found;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error), end;
    if (error) throw std::runtime_error("cannot read the folder '" + folder + "': " + error.message());
    for (; it != end; it.increment(error)) {
        if (error) throw std::runtime_error("cannot read the folder '" + folder + "': " + error.message());
        if (!it->is_regular_file()) continue;  // follows links to files; skips sockets and the like
        std::vector<std::string> parts;
        for (const fs::path& part : it->path().lexically_relative(folder)) parts.push_back(part.string());
        found.push_back(std::move(parts));
    }
    if (error) throw std::runtime_error("cannot read the folder '" + folder + "': " + error.message());
    std::sort(found.begin(), found.end());
    return found;
}

int32_t FileDosDate(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return kNoDosDate;
    std::tm local{};
    if (!localtime_r(&st.st_mtime, &local)) return kNoDosDate;
    return PackDosDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                            local.tm_sec});
}

void SetFileDosDate(const std::string& path, int32_t dosDate) {
    std::optional<DosDateTime> when = UnpackDosDateTime(dosDate);
    if (!when) throw std::invalid_argument("no valid date to set on '" + path + "'");
    std::tm local{};
    local.tm_year = when->year - 1900;
    local.tm_mon = when->month - 1;
    local.tm_mday = when->day;
    local.tm_hour = when->hour;
    local.tm_min = when->minute;
    local.tm_sec = when->second;
    local.tm_isdst = -1;  // let the zone rules say whether summer time applies
    errno = 0;
    std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1) && errno != 0) Fail("Cannot convert the date of", path);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) Fail("Cannot set the date of", path);
}

void CreateFolders(const std::string& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error || !IsFolder(path))
        throw std::runtime_error("Cannot create the folder '" + path + "': " +
                                 (error ? error.message() : "a file of that name is in the way"));
}

void RenameOnto(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) Fail("Cannot write", to);
}

void RemoveFileQuietly(const std::string& path) { ::unlink(path.c_str()); }

std::string ScratchNameBeside(const std::string& path) {
    return path + ".partial-" + std::to_string(::getpid());
}

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace updpack
