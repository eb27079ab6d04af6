#pragma once
// One update at a time per installation: a lock file in the folder's backup folder
// (.update-backup\lock), held open without sharing from the moment a run is about to
// write until the session ends, and gone once let go (or once its holder ends, killed or
// not). Only someone who can write the installation can make it, so nobody else can make
// its updates wait; every spelling and link of the folder leads to the same file. Win32.
#include <optional>
#include <string>

#include "platform/win_handles.h"

namespace install {

class RunLock {
public:
    // Takes the lock of folder (an existing folder); nothing when another copy holds it.
    // One left behind by a power cut is taken over. Throws LinkLeadsOutside when the
    // backup folder or the lock is a link, std::runtime_error when it cannot be made.
    static std::optional<RunLock> Take(const std::string& folder);

    RunLock(RunLock&& other) noexcept = default;
    RunLock& operator=(RunLock&& other) noexcept;
    ~RunLock();

private:
    RunLock(platform::FileHandle file, std::string backupFolder)
        : file_(std::move(file)), backupFolder_(std::move(backupFolder)) {}
    void Let();

    platform::FileHandle file_;
    std::string backupFolder_;
};

inline constexpr char kRunLockName[] = "lock";

}  // namespace install
