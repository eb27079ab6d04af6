#pragma once
// One update at a time per installation: a named mutex (RunLockName) held from the moment
// a run is about to write until the session ends. Win32.
#include <optional>
#include <string>

#include "platform/win_handles.h"

namespace install {

class RunLock {
public:
    // Takes the lock of folder (an existing folder; its final path names the lock); nothing
    // when another copy holds it. A lock whose holder ended without letting it go
    // (abandoned) is taken over. Throws when the system makes no lock at all.
    static std::optional<RunLock> Take(const std::string& folder);

    RunLock(RunLock&& other) noexcept = default;
    RunLock& operator=(RunLock&& other) noexcept;
    ~RunLock();

private:
    explicit RunLock(platform::KernelHandle mutex) : mutex_(std::move(mutex)) {}
    void Let();

    platform::KernelHandle mutex_;
};

// The path that names folder's lock: its final path after links, else its full path.
std::string RunLockPath(const std::string& folder);

}  // namespace install
