#pragma once
// /undo: the session's steps for undoing the last update, in every mode (the wizard's
// own progress window and a final message, /passive's window, /quiet without any).
#include "app/command_line.h"
#include "install/install_log.h"
#include "install/update_session.h"

namespace app {

install::Outcome RunUndoMode(install::UpdateSession& session, const install::CheckRequest& request,
                             const CommandLine& line, install::InstallLog& log);

}  // namespace app
