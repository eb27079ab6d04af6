#pragma once
// The unattended modes (/quiet and /passive): the session's steps in a row, without
// questions.
#include "app/command_line.h"
#include "install/install_log.h"
#include "install/update_session.h"

namespace app {

// After the package passed its checks: the rest of the checks in their order (the folder
// is /dir, else the Folder page's prefill; nothing waits for the product to close), and
// the installation run, in which a file that cannot be written is tried five times, a
// second apart, and then stops the run. Errors that the run throws pass to the caller
// (exit code 5 there).
install::Outcome RunUnattended(install::UpdateSession& session, const install::CheckRequest& request,
                               const CommandLine& line, install::InstallLog& log);

}  // namespace app
