// updpack's host layer on POSIX: file names are bytes, taken as UTF-8.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "base/unicode.h"
#include "updpack/dos_date.h"
#include "updpack/host.h"

namespace fs = std::filesystem;

namespace updpack {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    // The text comes from errno, so call this straight after the system call that failed.
    throw std::runtime_error(what + " '" + path + "': " + std::strerror(errno));
}

}  // namespace

std::vector<std::string> CommandArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

std::string PackageTextFromFileName(std::string_view name) {
    // "\" separates folders inside a package, so a POSIX name holding one would land
    // in a subfolder on Windows.
    if (name.find('\\') != std::string_view::npos)
        throw std::invalid_argument("the name holds a \"\\\", which separates folders in a package");
    // A name in another encoding than UTF-8 would be some other text on Windows.
    if (!base::IsUtf8(name)) throw std::invalid_argument("the name is not UTF-8, so it is no text updpack can write");
    return std::string(name);
}

char PathSeparator() { return '/'; }

std::string ResolvePath(const std::string& base, const std::string& relative) {
    // An empty base must leave relative as it is; adding the separator would turn "b" into "/b", a
    // path from the root.
    if (relative.starts_with('/') || base.empty()) return relative;
    return base.ends_with('/') ? base + relative : base + "/" + relative;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // "a/b.txt" gives "a/", and "b.txt" gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsFile(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a plain file counts as a file here.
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
        // is_directory follows links, so without the is_symlink test a link to a folder would be
        // dropped here and never be listed as skipped.
        if (!it->is_symlink() && it->is_directory()) continue;  // walked; links to folders are not
        std::vector<std::string> parts;
        // lexically_relative compares only the path texts and resolves nothing, so a link keeps
        // its own name and place.
        for (const fs::path& part : it->path().lexically_relative(folder)) parts.push_back(part.string());
        found.push_back(std::move(parts));
    }
    // A failed increment turns the iterator into the end iterator, so the loop can stop with error
    // set. Without this check a partial list would pass for the whole folder.
    if (error) throw std::runtime_error("cannot read the folder '" + folder + "': " + error.message());
    // The file system gives no order of its own to rely on. Sorting compares component by
    // component, so a/z comes before a-b, although as plain strings "a-b" is the smaller.
    std::sort(found.begin(), found.end());
    return found;
}

FolderItemKind InspectFolderItem(const std::string& folder, const std::string& path) {
    struct stat own, st;
    // lstat looks at the item itself; stat would already show a link's target and hide that it is
    // a link.
    if (::lstat(path.c_str(), &own) != 0) return {FolderItemKind::Skipped, "gone while updpack read the folder", ""};
    if (S_ISREG(own.st_mode)) return {};
    if (S_ISLNK(own.st_mode)) {
        if (::stat(path.c_str(), &st) != 0) return {FolderItemKind::Skipped, "a dangling symbolic link", ""};
        if (S_ISDIR(st.st_mode)) return {FolderItemKind::Skipped, "a symbolic link to a folder (not walked)", ""};
        if (!S_ISREG(st.st_mode)) return {FolderItemKind::Skipped, "a symbolic link to something not a file", ""};
        std::error_code error;
        const fs::path target = fs::canonical(path, error);
        const fs::path root = fs::canonical(folder, error);
        if (error) return {FolderItemKind::Skipped, "a symbolic link that cannot be resolved", ""};
        // Inside when the target's path runs on below the folder's, component by component.
        auto [rootEnd, targetAt] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
        // For the folder /r/a, the target /r/a/x/f uses up all of the root's components and is
        // inside. The target /r/ab/f differs at "ab" and is outside, where a comparison of string
        // prefixes would have let it in.
        const bool inside = rootEnd == root.end() && targetAt != target.end();
        return {inside ? FolderItemKind::LinkInside : FolderItemKind::LinkOutside, "", target.string()};
    }
    if (S_ISFIFO(own.st_mode)) return {FolderItemKind::Skipped, "a FIFO (named pipe)", ""};
    if (S_ISSOCK(own.st_mode)) return {FolderItemKind::Skipped, "a socket", ""};
    if (S_ISCHR(own.st_mode) || S_ISBLK(own.st_mode)) return {FolderItemKind::Skipped, "a device", ""};
    return {FolderItemKind::Skipped, "not a file", ""};
}

int32_t FileDosDate(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return kNoDosDate;
    std::tm local{};
    if (!localtime_r(&st.st_mtime, &local)) return kNoDosDate;
    // std::tm counts years from 1900 and months from 0, so May 2024 arrives as 124 and 4. Years
    // that do not fit are left to PackDosDateTime, which answers kNoDosDate.
    return PackDosDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                            local.tm_sec});
}

void CreateFolders(const std::string& path) {
    std::error_code error;
    fs::create_directories(path, error);
    // The second test runs even when no error was reported, so a normal return means that path
    // leads to a folder.
    if (error || !IsFolder(path))
        throw std::runtime_error("Cannot create the folder '" + path + "': " +
                                 (error ? error.message() : "a file of that name is in the way"));
}

void RenameOnto(const std::string& from, const std::string& to) {
    // Within one file system rename replaces the target in a single step, so a reader finds the
    // old file or the new one. It fails across file systems, which is why a scratch file has to
    // lie beside its target.
    if (std::rename(from.c_str(), to.c_str()) != 0) Fail("Cannot write", to);
}

void RemoveFileQuietly(const std::string& path) { ::unlink(path.c_str()); }

bool NameTaken(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

namespace {

// 0 is a valid descriptor, so it cannot mark a closed file.
constexpr intptr_t kClosed = -1;

// Descriptors of the folders walked on the way to a file.
struct Descriptor {
    int fd;
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        // A failed open leaves a negative fd here, and there is nothing to close.
        if (fd >= 0) ::close(fd);
    }
};

// Opens the folder name inside the folder at, making it when missing; a link there is
// refused rather than followed.
int OpenOrMakeFolder(int at, const std::string& name, const std::string& shown) {
    // O_NOFOLLOW refuses a link in the last component and O_DIRECTORY refuses whatever is not a
    // folder, so the open itself does the check and no gap lies between checking and using.
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(at, name.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
        // EEXIST is no failure: another process may have made the folder since the first open. The
        // second open uses the same flags, so a link that appeared meanwhile is still refused.
        if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) Fail("Cannot create the folder", shown);
        fd = ::openat(at, name.c_str(), flags);
    }
    // Which of the two codes a link yields depends on the system, so both lead to the same
    // message.
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR))
        throw std::runtime_error("Cannot write below '" + shown + "': it is a symbolic link or not a folder");
    if (fd < 0) Fail("Cannot open the folder", shown);
    return fd;
}

}  // namespace

OutputFile OutputFile::CreateScratchBeside(const std::string& path) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char random[12];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            Fail("Cannot draw a scratch name for", path);
        std::string name = path + ".partial-";
        // sizeof counts the closing zero byte, hence - 1, which leaves 62 letters. A random byte
        // of 200 gives 200 % 62 = 14, the letter "o".
        for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
        // O_EXCL makes the open fail when the name exists, so a file already there is never
        // written to. Mode 0666 is narrowed by the umask, so the file has ordinary permissions
        // once it is renamed into place.
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return OutputFile(fd, name);
        // Only a taken name is worth another draw; other errors, such as a missing folder, would
        // come back each time.
        if (errno != EEXIST) Fail("Cannot write", path);
    }
    throw std::runtime_error("Cannot write '" + path + "': no free scratch name beside it");
}

OutputFile OutputFile::CreateBelow(const std::string& folder, const std::vector<std::string>& parts, bool replace) {
    if (parts.empty()) throw std::invalid_argument("no file name below '" + folder + "'");
    // The folder the user named is taken as it is; below it, nothing is followed.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) Fail("Cannot open the folder", folder);
    std::string shown = folder;
    // Stops before the last part, which is the file: for {"a", "b", "f.txt"} it opens a, then b
    // inside a. Each step starts from an open descriptor and not from a path, so renaming a folder
    // already passed cannot redirect the rest.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        shown = ResolvePath(shown, parts[i]);
        Descriptor next(OpenOrMakeFolder(dir.fd, parts[i], shown));
        // After the swap next holds the parent folder and closes it at the end of this round, so
        // the depth of the path does not use up descriptors.
        std::swap(dir.fd, next.fd);
    }
    const std::string& name = parts.back();
    shown = ResolvePath(shown, name);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dir.fd, name.c_str(), flags, 0666);
    if (fd < 0 && errno == EEXIST && replace) {
        // Removing the old file, rather than truncating it, leaves its other hard links with their
        // content. The second open keeps O_EXCL, so a file that appears in between is reported as
        // existing and not overwritten.
        if (::unlinkat(dir.fd, name.c_str(), 0) != 0) Fail("Cannot replace", shown);
        fd = ::openat(dir.fd, name.c_str(), flags, 0666);
    }
    if (fd < 0 && errno == EEXIST)
        throw std::runtime_error("'" + shown + "' exists already (--force replaces it)");
    if (fd < 0) Fail("Cannot create", shown);
    return OutputFile(fd, shown);
}

// The source is left with kClosed; otherwise both destructors would close the same descriptor.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)), path_(std::move(other.path_)), written_(other.written_) {}

OutputFile::~OutputFile() {
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

size_t OutputFile::Read(void*, size_t) { throw std::logic_error("an output file is not read"); }

void OutputFile::Seek(int64_t position) {
    // Moving to the current position is allowed and does nothing.
    if (position != written_) throw std::logic_error("an output file is written from front to back");
}

void OutputFile::Write(const void* buffer, size_t count) {
    const auto* bytes = static_cast<const char*>(buffer);
    while (count > 0) {
        // write may take fewer bytes than asked: if it takes 4096 of 10000, the next round offers
        // the remaining 5904.
        ssize_t n = ::write(static_cast<int>(handle_), bytes, count);
        // The signal came before any byte was written, so the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("Cannot write", path_);
        bytes += n;
        count -= static_cast<size_t>(n);
        written_ += n;
    }
}

// Call this after the last Write and before Close: a later write would set the time to the present
// again, and a closed handle has no file to stamp.
void OutputFile::SetDosDate(int32_t dosDate) {
    std::optional<DosDateTime> when = UnpackDosDateTime(dosDate);
    if (!when) throw std::invalid_argument("no valid date to set on '" + path_ + "'");
    std::tm local{};
    local.tm_year = when->year - 1900;
    local.tm_mon = when->month - 1;
    local.tm_mday = when->day;
    local.tm_hour = when->hour;
    local.tm_min = when->minute;
    local.tm_sec = when->second;
    local.tm_isdst = -1;  // let the zone rules say whether summer time applies
    // -1 can also stand for a real time, so errno is cleared first and then tells a failure apart.
    errno = 0;
    std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1) && errno != 0) Fail("Cannot convert the date of", path_);
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; only the second entry, the last-write time, is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    if (::futimens(static_cast<int>(handle_), times) != 0) Fail("Cannot set the date of", path_);
}

void OutputFile::Close() {
    if (handle_ == kClosed) return;
    // The handle is marked closed before the result is known. Even when this throws, the
    // destructor will not close that number again, which by then may belong to another file.
    if (::close(static_cast<int>(std::exchange(handle_, kClosed))) != 0) Fail("Cannot write", path_);
}

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace updpack
