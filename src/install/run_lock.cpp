#include "install/run_lock.h"

#include <windows.h>

#include "base/system_error.h"
#include "base/unicode.h"
#include "install/run_lock_name.h"
#include "platform/final_path.h"

namespace install {

std::string RunLockPath(const std::string& folder) {
    std::string path;
    if (platform::FileHandle opened = platform::OpenToQuery(folder)) path = platform::ResolvedPathOf(opened);
    return path.empty() ? platform::LongPathOf(folder) : path;
}

std::optional<RunLock> RunLock::Take(const std::string& folder) {
    const std::wstring name = base::Wide(RunLockName(RunLockPath(folder)));
    platform::KernelHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!mutex) {
        // A copy run by another user (an administrator, SYSTEM) made it with a DACL of
        // its own: held all the same.
        if (GetLastError() == ERROR_ACCESS_DENIED) return std::nullopt;
        base::ThrowLastError("The lock of one update at a time cannot be made");
    }
    // WAIT_ABANDONED: the holder ended without letting go; the lock is ours now.
    const DWORD wait = WaitForSingleObject(mutex.Get(), 0);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return std::nullopt;
    return RunLock(std::move(mutex));
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        Let();
        mutex_ = std::move(other.mutex_);
    }
    return *this;
}

RunLock::~RunLock() { Let(); }

void RunLock::Let() {
    if (mutex_) ReleaseMutex(mutex_.Get());
    mutex_.Reset();
}

}  // namespace install
