#pragma once
// Where the process may load DLLs from. The programs are started from wherever they
// were downloaded, next to files nobody checked, so the first thing each does is take
// its own folder and the current folder out of the DLL search.

namespace base {

// Windows: later LoadLibrary calls (also those made by the system for us: theming,
// COM, the shell) look in System32 only. Elsewhere it does nothing.
void RestrictDllSearchToSystem();

}  // namespace base
