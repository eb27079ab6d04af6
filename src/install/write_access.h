#pragma once
// Whether this process may create files in the installation folder, asked once before the
// run instead of once per file: a standard user under Program Files is refused every file.
#include <string>

namespace install {

enum class FolderWriteAccess {
    Allowed,       // a file could be created (and is gone again)
    AccessDenied,  // the system refused: no permission, or a write-protected medium
    OtherError,    // anything else (missing folder, network); the run itself reports it
};

// Creates a hidden temporary file with an unpredictable name in folder ("\" added unless
// it ends in one) and lets the system delete it on close: nothing is left behind, and
// no file of the installation is touched.
FolderWriteAccess CanCreateFilesIn(const std::string& folder);

}  // namespace install
