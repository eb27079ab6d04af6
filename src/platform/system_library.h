#pragma once
// A DLL of the system, loaded from the system folder only: never from the program's own
// folder, where anybody may have put one beside a downloaded program.
#include <windows.h>

namespace platform {

// Loaded once per call site is the caller's choice; nothing when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* name);

}  // namespace platform
