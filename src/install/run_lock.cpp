#include "install/run_lock.h"

#include <windows.h>

#include "base/system_error.h"
#include "base/unicode.h"
#include "install/folder_guard.h"
#include "install/transaction.h"
#include "platform/file_system.h"

namespace install {

std::optional<RunLock> RunLock::Take(const std::string& folder) {
    // The lock is the runs' own, like the backup it lies in: never reached through a link.
    const FolderGuard guard(folder, LinksOutside::Refuse);
    const std::string backupFolder = MakeBackupFolder(guard);
    const std::string path = backupFolder + "\\" + kRunLockName;
    // New, or one a power cut left behind; never made where a dangling link leads.
    const std::wstring wide = base::Wide(path);
    platform::FileHandle file(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL, 0,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!file && GetLastError() == ERROR_FILE_EXISTS)
        file.Reset(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!file) {
        // Held without sharing, or already let go by a holder whose handle is closing.
        const DWORD error = GetLastError();
        // Denied with no lock there: the backup folder takes no file from this user (one
        // that a run as an administrator made its own), which is no other run.
        if (error == ERROR_SHARING_VIOLATION ||
            (error == ERROR_ACCESS_DENIED && platform::AttributesAt(path)))
            return std::nullopt;
        base::ThrowLastError("The lock of one update at a time cannot be made");
    }
    guard.CheckOwn(file, path);
    // Gone when the handle closes, however this process ends.
    if (!platform::DeleteOnClose(file))
        base::ThrowLastError("The lock of one update at a time cannot be made");
    return RunLock(std::move(file), backupFolder);
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        Let();
        file_ = std::move(other.file_);
        backupFolder_ = std::move(other.backupFolder_);
    }
    return *this;
}

RunLock::~RunLock() { Let(); }

void RunLock::Let() {
    if (!file_) return;
    file_.Reset();
    // The backup folder made only for the lock goes with it; one that holds a backup stays.
    platform::RemoveEmptyFolder(backupFolder_);
}

}  // namespace install
