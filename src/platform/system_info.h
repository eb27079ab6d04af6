#pragma once
// Who and where this program runs, for the header of the installation log.
#include <string>

namespace platform {

// "DOMAIN\\name" when the domain is known, else the user's name; "unknown" when the
// system does not say.
std::string UserName();
std::string ComputerName();
// "10.0.19045 (x64)": the real version, whatever the program's manifest claims.
std::string WindowsVersion();

}  // namespace platform
