#pragma once
// Who could have written a file or folder, for what a privileged run keeps in a folder
// that less privileged accounts may write too, and folders only the privileged may change.
// Win32.
#include <windows.h>

#include <optional>
#include <string>

#include "platform/win_handles.h"

namespace platform {

// True when this process runs with more rights than its user's everyday programs:
// elevated by User Account Control, or as LocalSystem.
bool RunsPrivileged();

// The account that owns the open file or folder, or that may change it (write it, add to
// it, delete it or below it, change its permissions or owner), when that is anyone but
// the system, the administrators, TrustedInstaller and this process's own user; nothing
// when there is none. The handle needs READ_CONTROL. Throws base::SystemError when the
// security descriptor cannot be read.
std::optional<std::string> LessPrivilegedWriter(const FileHandle& file);

// The security of a folder only the system, the administrators and this process's user
// may change (everyone may read it), passed on to everything made inside.
class PrivateFolderSecurity {
public:
    // Throws base::SystemError when the system cannot build it.
    PrivateFolderSecurity();
    SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }

private:
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor_;
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace platform
