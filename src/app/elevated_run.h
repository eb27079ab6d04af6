#pragma once
// The elevated copy's part of an update (/elevated): the wizard of the copy that started
// it chose the folder; this copy, with an administrator's rights, writes the files with
// a progress window and asks the question on a file that cannot be written. It reads
// and writes no value of the current user's hive, which is the administrator's here,
// not that of the user who runs the update: for a per-user product the starting copy
// records the patch level. A machine-wide product's key in HKEY_LOCAL_MACHINE is the
// same for both and needs this copy's rights: this copy records it.
#include "app/command_line.h"
#include "install/install_log.h"
#include "install/update_session.h"

namespace app {

// Trusts nothing it was handed: the package passed its checks again before this is
// called, and the folder is checked again here before anything is written.
install::Outcome RunElevatedFiles(install::UpdateSession& session, const install::CheckRequest& request,
                                  install::InstallLog& log);

}  // namespace app
