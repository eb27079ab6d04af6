#pragma once
// The Unix side of Wine, for tests that need what only it can make: a symbolic link, which
// Wine follows as Windows follows a junction. Windows tests only.
#include <string>

// The Unix path of a Windows path, by Wine's own conversion; empty on Windows itself.
std::string UnixPath(const std::string& path);
// Runs a Unix shell command (Wine starts ELF programs too) and waits until it is done.
// Wine may signal the handle of a Unix program before the program has run, so the
// command leaves a mark when it succeeds and the wait is for the mark; false without it.
bool RunUnixShell(const std::string& command);
