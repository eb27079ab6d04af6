/*
 * Keeps an installation's file work inside its folder by asking the system where an open handle
 * really lies, so a link on the way can't lead a write elsewhere. The constructor records once
 * where the folder lies, and the checks compare each handle with that record. Payload files need
 * only lie somewhere inside; the run's own files must lie exactly where their path says and, in a
 * privileged run, have no less privileged writer. A refusal is thrown as an exception that carries
 * the path.
 */
#include "install/folder_guard.h"

#include <windows.h>

#include "base/long_paths.h"
#include "base/paths.h"
#include "base/system_error.h"
#include "base/unicode.h"
#include "platform/final_path.h"
#include "platform/object_security.h"

namespace install {

namespace {

std::string Shown(const std::string& path) { return base::WithoutExtendedPrefix(path); }

}  // namespace

// The base class is initialised before the members, so the message is built from the path before
// it is moved away.
LinkLeadsOutside::LinkLeadsOutside(std::string path, std::string resolvedPath)
    : std::runtime_error("'" + path + "' leads outside the installation folder, to '" + resolvedPath + "'"),
      path_(std::move(path)),
      resolvedPath_(std::move(resolvedPath)) {}

BackupOpenToOthers::BackupOpenToOthers(std::string path, std::string account)
    : std::runtime_error("'" + path + "' in the updates' backup may have been written by " + account +
                         ", who has fewer rights than this run"),
      path_(std::move(path)),
      account_(std::move(account)) {}

// The volume path is looked up only when the final path can't be had, so its presence tells the
// checks which form to compare. With followed links, both may stay empty without a throw here.
FolderGuard::FolderGuard(const std::string& folder, LinksOutside links)
    : folder_(base::IncludeTrailingPathDelimiter(platform::LongPathOf(folder))),
      links_(links),
      privileged_(platform::RunsPrivileged()) {
    const platform::FileHandle handle = platform::OpenToQuery(folder_);
    resolved_ = platform::ResolvedPathOf(handle);
    if (resolved_.empty()) volumePath_ = platform::VolumePathOf(handle);
    // Followed links need no place to compare with; the run's own files then refuse.
    if (resolved_.empty() && !volumePath_ && links_ == LinksOutside::Refuse)
        base::ThrowLastError("Cannot tell where the installation folder '" + Shown(folder_) + "' lies");
}

void FolderGuard::Check(const platform::FileHandle& handle, const std::string& path) const {
    if (links_ == LinksOutside::Follow) return;
    if (volumePath_) {
        // Below a folder too long for its final path, each is told by its volume and its
        // path from the volume's root.
        const std::optional<platform::VolumePath> at = platform::VolumePathOf(handle);
        if (!at) throw LinkLeadsOutside(Shown(path), "a place the system cannot name");
        // The volume must match as well, since a path counted from the root of another volume
        // could read the same.
        if (at->volume != volumePath_->volume || !base::IsWithinFolder(at->path, volumePath_->path))
            throw LinkLeadsOutside(Shown(path), at->path);
        return;
    }
    const std::string resolved = platform::ResolvedPathOf(handle);
    // A place the system cannot name may be anywhere.
    if (resolved.empty()) throw LinkLeadsOutside(Shown(path), "a place the system cannot name");
    if (!base::IsWithinFolder(resolved, resolved_)) throw LinkLeadsOutside(Shown(path), Shown(resolved));
}

// Stricter than Check and not switched off by followed links: with "a" a link to "c" in the same
// folder, "a\x" resolves to "c\x", which Check accepts and this refuses.
void FolderGuard::CheckOwn(const platform::FileHandle& handle, const std::string& path) const {
    if (path.size() < folder_.size() || !base::SameName(path.substr(0, folder_.size()), folder_))
        throw std::logic_error("'" + Shown(path) + "' is not below the installation folder");
    std::string relative = path.substr(folder_.size());
    // A folder may be passed with or without its final backslash: "a\b\" and "a\b" both compare as
    // "a\b".
    if (!relative.empty() && relative.back() == '\\') relative.pop_back();
    if (volumePath_) {
        const std::optional<platform::VolumePath> at = platform::VolumePathOf(handle);
        if (!at) throw LinkLeadsOutside(Shown(path), "a place the system cannot name");
        if (at->volume != volumePath_->volume ||
            !base::SameName(at->path, base::IncludeTrailingPathDelimiter(volumePath_->path) + relative))
            throw LinkLeadsOutside(Shown(path), at->path);
        CheckPermissions(handle, path);
        return;
    }
    const std::string resolved = platform::ResolvedPathOf(handle);
    // The folder's own place can be unknown here, because the constructor lets that pass when
    // links are followed.
    if (resolved_.empty() || resolved.empty()) throw LinkLeadsOutside(Shown(path), "a place the system cannot name");
    if (!base::SameName(resolved, base::IncludeTrailingPathDelimiter(resolved_) + relative))
        throw LinkLeadsOutside(Shown(path), Shown(resolved));
    CheckPermissions(handle, path);
}

void FolderGuard::CheckPermissions(const platform::FileHandle& handle, const std::string& path) const {
    if (!privileged_) return;
    if (std::optional<std::string> account = platform::LessPrivilegedWriter(handle)) {
        std::string shown = Shown(path);
        if (shown.ends_with('\\')) shown.pop_back();  // a folder is named as the user sees it
        throw BackupOpenToOthers(shown, *account);
    }
}

// A path that can't be opened passes without a check.
void FolderGuard::CheckOwn(const std::string& path) const {
    if (const platform::FileHandle handle = platform::OpenToInspect(path)) CheckOwn(handle, path);
}

// Walks down one level at a time: "bin\x.dll" checks "bin", then the file. Folders are remembered
// under their folded name, so many files below one folder cost one look-up of it; the last part is
// opened on every call.
void FolderGuard::CheckExisting(const std::string& relativePath) {
    if (links_ == LinksOutside::Follow) return;
    std::string path = folder_;
    size_t start = 0;
    for (;;) {
        const size_t end = relativePath.find('\\', start);
        // For the last part, end is npos and the count is huge; substr cuts it at the end of the
        // string.
        path += relativePath.substr(start, end - start);
        const bool folder = end != std::string::npos;
        const std::u16string folded = folder ? base::FoldedName(path) : std::u16string();
        // Nothing below a missing folder exists; the writer checks what it makes.
        if (folder && missingFolders_.contains(folded)) return;
        if (!folder || !checkedFolders_.contains(folded)) {
            const platform::FileHandle handle = platform::OpenToQuery(path);
            if (!handle) {
                if (folder) missingFolders_.insert(folded);
                return;
            }
            Check(handle, path);
            if (folder) checkedFolders_.insert(folded);
        }
        if (!folder) return;
        path += '\\';
        start = end + 1;
    }
}

// Each level is checked before the next is made, so nothing is created below a folder that leads
// outside. The path must start with the installation folder, which is itself not created here;
// false leaves the system's refusal to the caller.
bool FolderGuard::MakeFolders(const std::string& path) const {
    if (path.size() < folder_.size() || !base::SameName(path.substr(0, folder_.size()), folder_))
        throw std::logic_error("'" + Shown(path) + "' is not below the installation folder");
    std::string made = folder_;
    size_t start = folder_.size();
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        made += path.substr(start, end - start);
        start = end + 1;
        const std::wstring wide = base::Wide(made);
        const bool created = CreateDirectoryW(wide.c_str(), nullptr);
        if (!created && GetLastError() != ERROR_ALREADY_EXISTS) return false;
        platform::FileHandle handle = platform::OpenToQuery(made);
        if (!handle) return false;
        try {
            Check(handle, made);
        } catch (const LinkLeadsOutside&) {
            // Made through a link: it is empty and ours, so it goes again.
            handle.Reset();
            // A folder that was there before this call stays.
            if (created) RemoveDirectoryW(wide.c_str());
            throw;
        }
        made += '\\';
    }
    return true;
}

}  // namespace install
