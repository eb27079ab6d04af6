#pragma once
// Named points of an installation run where the tests end the process at once, as a
// power cut or Task Manager would, to check that the next start puts the folder back.
// Only in the program built for the tests (updsetup_testhooks.exe, kill_point_armed.cpp)
// does the environment variable UPDSETUP_KILL_AT arm one: "name" ends the process at
// that point's first pass, "name#N" at its N-th. The shipped updsetup.exe links
// kill_point.cpp, where KillPoint does nothing and no variable is read. Win32.
#include <string_view>

namespace install {

// The exit code of a process ended at a kill point.
inline constexpr unsigned kKilledExitCode = 0xDEAD;

void KillPoint(std::string_view name);

}  // namespace install
