#pragma once
// Whether the installation can create files in a folder, asked before any file is
// written, so that an unattended run says "folder cannot be written" instead of
// stopping at the first file. Win32.
#include <string>

// True when a new file can be created in folder (with "\" added unless it ends in one).
// The test file has a name nobody can guess and goes when its handle closes.
bool CanCreateFilesIn(const std::string& folder);
