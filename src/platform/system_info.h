#pragma once
// Who and where this program runs: the header of the installation log, the environment.
#include <string>

namespace platform {

// "DOMAIN\\name" when the domain is known, else the user's name; "unknown" when the
// system does not say.
std::string UserName();
std::string ComputerName();
// "10.0.19045 (x64)": the real version, whatever the program's manifest claims.
std::string WindowsVersion();
// text with each %NAME% of a set environment variable replaced by its value
// (ExpandEnvironmentStringsW); unset names stay as written.
std::string ExpandEnvironment(const std::string& text);

// True when a person can see this process's windows: its window station is the visible
// one and it does not run in session 0, where services run and nobody sees a window.
bool DesktopSeen();

// The folder for temporary files, ending in "\": the user's, or for a privileged process
// the system's own (%SystemRoot%\Temp), which no less privileged program can change.
std::string TemporaryFolder(bool privileged);

}  // namespace platform
