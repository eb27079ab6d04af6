#pragma once
// Keeps an installation run's writes inside its folder. A folder or file below it may be
// a link or junction to anywhere (anybody who can make a folder there can make one), and
// an elevated run would write through it: every folder the run makes or enters and every
// file it opens is checked by its handle, where the system has resolved every link.
// Win32.
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/final_path.h"
#include "platform/win_handles.h"

namespace install {

// Links below the folder that lead outside it: refused, or followed because an
// administrator moved a subfolder elsewhere on purpose (/follow-links).
enum class LinksOutside { Refuse, Follow };

// path (below the installation folder) resolves to resolvedPath, outside it.
class LinkLeadsOutside : public std::runtime_error {
public:
    LinkLeadsOutside(std::string path, std::string resolvedPath);
    const std::string& Path() const { return path_; }
    const std::string& ResolvedPath() const { return resolvedPath_; }

private:
    std::string path_;
    std::string resolvedPath_;
};

// path, in the backup an administrator's or the system's run acts on, is owned by or may be
// changed by account, which has fewer rights than the run: what it holds may be anyone's.
class BackupOpenToOthers : public std::runtime_error {
public:
    BackupOpenToOthers(std::string path, std::string account);
    const std::string& Path() const { return path_; }
    const std::string& Account() const { return account_; }

private:
    std::string path_;
    std::string account_;
};

class FolderGuard {
public:
    // The installation folder, which exists; throws std::runtime_error when it cannot be
    // opened to learn where it is. A privileged process (elevated, or the system) trusts
    // the runs' own files only as far as their permissions show them its own.
    FolderGuard(const std::string& folder, LinksOutside links);

    // The folder's full path in the extended-length form, ending in "\".
    const std::string& Folder() const { return folder_; }
    // This process is elevated or the system: see CheckOwn.
    bool Privileged() const { return privileged_; }

    // Throws LinkLeadsOutside when the open file or folder lies outside the folder; path is
    // the name it was opened by. Nothing to check when links are followed.
    void Check(const platform::FileHandle& handle, const std::string& path) const;
    // Throws LinkLeadsOutside unless the open file or folder is exactly where path (below
    // the folder) names it: no link on the way to it and none at its end. For what the
    // runs keep in the folder (the backup, journals, old files), whatever the links rule:
    // a link there would send a rollback's deletes and moves anywhere. In a privileged
    // process it also throws BackupOpenToOthers when a less privileged account owns it or
    // may change it; the handle then needs READ_CONTROL.
    void CheckOwn(const platform::FileHandle& handle, const std::string& path) const;
    // The same for path, opened here; nothing to check when nothing is there.
    void CheckOwn(const std::string& path) const;
    // Checks the file or folder at relativePath below the folder and each folder on the
    // way, as far as they exist. Folders are checked once per guard, and one found missing
    // is not looked for again: checks come before the run makes anything.
    void CheckExisting(const std::string& relativePath);
    // Makes the folder path (below Folder()) and its missing parents, one at a time, each
    // checked right after it was made or found; one made outside is removed again. False
    // with the system's error when a folder cannot be made.
    bool MakeFolders(const std::string& path) const;

private:
    void CheckPermissions(const platform::FileHandle& handle, const std::string& path) const;

    std::string folder_;
    std::string resolved_;  // where the folder itself is
    std::optional<platform::VolumePath> volumePath_;  // the same, when resolved_ is too long to be had
    LinksOutside links_;
    bool privileged_;
    std::set<std::u16string> checkedFolders_;
    std::set<std::u16string> missingFolders_;
};

}  // namespace install
