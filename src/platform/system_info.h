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

}  // namespace platform
