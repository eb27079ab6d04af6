#pragma once
// The installation run without its window: every file entry written under the folder,
// with progress, the question on a file that cannot be written, and the patch level
// recorded in the registry. Win32.
#include <string>

#include "package/upd_object.h"

// What the wizard's Copying page does while the run goes on.
class InstallObserver {
public:
    virtual ~InstallObserver() = default;
    // Before each file is written: the share of all bytes handled so far, this file's
    // included (0 to 100).
    virtual void progress(int percent) = 0;
    // The entry's path relative to the installation folder and the size of the file about
    // to be written, right after progress.
    virtual void showFile(const std::string& relativePath, int64_t fileBytes) = 0;
    // targetPath could not be written: true skips it and goes on, false stops the run.
    virtual bool askSkip(const std::string& targetPath) = 0;
};

enum class InstallOutcome {
    Completed,                       // every entry handled, "PatchLevel" written (or no RegRoot)
    CompletedPatchLevelNotRecorded,  // every entry handled, but the registry refused the write
    Stopped,                         // the user chose to stop; nothing more was written
};

// Installs the file entries of root under folder. Entries without data come from their
// loose file: the bare file name in programFolder. Errors other than a file that cannot
// be written (a loose file that cannot be read, an entry that leads out of the folder)
// are thrown; files written before stay.
InstallOutcome RunInstallation(const TUpdObject& root, const std::string& folder, const std::string& programFolder,
                               InstallObserver& observer);
