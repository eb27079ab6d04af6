#pragma once
// The wizard's own texts of the folder choice, the running-product check and the
// installation run. Each "%s" is filled with base::Format.
#include <string>
#include <vector>

#include "install/recovery.h"

namespace ui {

namespace wizard_texts {

// Caption of the folder browser; %s: the content value "Product".
inline constexpr const char kBrowseCaption[] = "Select %s installation folder:";

// Refusal on the Folder page; %s: the content value "Product".
inline constexpr const char kInvalidInstallFolder[] =
    "Invalid installation path. Please select a folder that contains a valid installation of %s.";

// Refusal on the Welcome page; %s: the content value "Product".
inline constexpr const char kProductStillRunning[] =
    "%s is still running. The application must be closed before you can install this update.";

// The question on Welcome's Next when the installation is at the package's patch level
// already; Yes installs it again. %s: the content value "Title", then the patch level.
inline constexpr const char kAlreadyInstalled[] =
    "%s is already installed: the installation is at patch level %s.\r\n\r\n"
    "Do you want to install it again?";

// Refusal on the Ready page (or before the administrator's copy starts) while another copy
// updates the same installation; %s: the content value "Product".
inline constexpr const char kAnotherRunActive[] =
    "Another update of %s is running on this installation. Wait until it has finished, then run this update "
    "again.";

// The question on a file that cannot be written; %s: the full target path.
inline constexpr const char kFileLocked[] =
    "File '%s' cannot be copied because it is either locked or currently in use. You should ensure that "
    "the software is not running and then restart this update for correct installation.\r\n\r\n"
    "Do you want to skip this file and continue with the update?";

// The Done page after a run that skipped files; %s: the content value "Title", then "Product".
inline constexpr const char kDoneSkipped[] =
    "%s could not be installed completely: some files were skipped. Close %s and run this update again.";

// A run that stopped (Cancel at the question on a file, or an error) and was rolled back;
// %s: the content value "Product".
inline constexpr const char kRunRolledBack[] =
    "The update was stopped. Nothing was changed: the files of %s are as they were before the update.";

// The run could not make its backup folder in the installation folder; %s: the system's
// reason.
inline constexpr const char kBackupRefused[] =
    "The update was not installed: it keeps a backup of the files it replaces in the installation folder, and "
    "that backup cannot be made (%s). Nothing was changed.";

// A run whose patch level the registry refused, rolled back; %s: the key "RegRoot" names,
// with its hive (base::RegistryPath::Name).
inline constexpr const char kPatchLevelRolledBack[] =
    "The update's patch level could not be recorded in the registry key %s, so the update "
    "was undone. Nothing was changed.";

// A run that stopped, but whose rollback could not finish; %s: the content value "Product".
inline constexpr const char kRollbackIncomplete[] =
    "The update was stopped, but not every file of %s could be put back as it was. Close any program that uses "
    "these files and start this update again: it finishes putting them back first.";

// Found on the Folder page's Next (or before an unattended run): an earlier update of this
// installation was interrupted, by a crash or a power cut, and has now been undone;
// %s: the content value "Product".
inline constexpr const char kInterruptedRunRolledBack[] =
    "An earlier update of %s was interrupted before it finished. Its changes have been undone: the files are "
    "as they were before it.";

// The same, but the undoing could not finish; %s: the content value "Product".
inline constexpr const char kInterruptedRunNotRolledBack[] =
    "An earlier update of %s was interrupted before it finished, and not all of its changes could be undone. "
    "Nothing more is written. Close any program that uses these files and start this update again.";

// The same, with a journal that cannot be read whole; %s: the content value "Product",
// the journal's path, what is wrong with it.
inline constexpr const char kInterruptedRunJournalDamaged[] =
    "An earlier update of %s was interrupted before it finished, but its journal '%s' is damaged (%s), so its "
    "changes cannot be undone safely. Nothing is written. Ask your administrator to check the installation.";

// Shown before the Done page when the files are in place but the registry write failed;
// %s: the key "RegRoot" names, with its hive (base::RegistryPath::Name).
inline constexpr const char kPatchLevelNotRecorded[] =
    "The update was installed, but its patch level could not be recorded in the registry key %s.";

// The drive filled up during the run, which was rolled back; %s: the product.
inline constexpr const char kDiskFullRolledBack[] =
    "The drive filled up while %s was being updated. Every file was put back as it was; free some space on the "
    "drive and run the update again.";

// The start refused to roll back or undo through a link; %s: the link, where it leads.
inline constexpr const char kRecoveryLinkRefused[] =
    "'%s' leads to '%s', outside what an update may touch. Nothing was changed.\r\n\r\nIf an administrator "
    "moved a folder there on purpose, run the update with /follow-links; a link in the folder of the updates' "
    "backups (.update-backup) must be removed first.";

// An administrator's start refused a backup that others may change; %s: what, and who.
inline constexpr const char kRecoveryOpenToOthers[] =
    "'%s', in the folder of the updates' backups, may have been changed by %s, who has fewer rights than this "
    "update. Nothing was changed.\r\n\r\nAsk your administrator to check the folder .update-backup and to "
    "remove it if nobody needs its backup.";

// Refusal on the Folder page when the folder takes no new file; %s: the folder.
inline constexpr const char kNoWritePermission[] =
    "You do not have permission to change the files in '%s'. Run this update as an administrator, or ask your "
    "administrator to install it.";

// Refusal on the Folder page when a machine-wide product's key takes no value from this
// user; %s: the key, with its hive (base::RegistryPath::Name).
inline constexpr const char kNoKeyPermission[] =
    "You do not have permission to record the update in the registry key %s. Run this update as an "
    "administrator, or ask your administrator to install it.";

// Shown before the Done page when files were skipped; %s: the skipped target paths, one
// per line (each line ends in \r\n), then the content value "Product".
inline constexpr const char kFilesSkipped[] =
    "The update was installed, but these files were skipped and are still the old ones:\r\n\r\n%s\r\n"
    "The patch level was not recorded. Close %s and run the update again.";

// Refusal on the Folder page when the folder lies on a mapped network drive whose network
// path cannot be found: the administrator's copy would not see the drive letter.
// %s: the folder.
inline constexpr const char kMappedDriveNotResolved[] =
    "The folder '%s' is on a network drive that an administrator's copy of this update cannot see. Enter the "
    "folder's network path (\\\\server\\share\\...) instead of the drive letter.";

// The administrator's copy could not be started; %s: the system's reason.
inline constexpr const char kElevatedStartFailed[] = "The update could not be started as an administrator: %s";

// The Copying page's line while the administrator's copy writes the files and shows
// their progress in its own window.
inline constexpr const char kElevatedRunning[] =
    "The files are being installed with an administrator's rights; their progress is shown in a window of its own.";

// The run refused a link; %s: the path below the installation folder, then where it
// leads. Shown by whoever asks questions in the run (the wizard, the administrator's copy).
inline constexpr const char kLinkOutsideFolder[] =
    "'%s' leads outside the installation folder, to '%s'. The update was stopped before it wrote anything "
    "there.\r\n\r\nIf an administrator moved this folder there on purpose, run the update with /follow-links.";

// Refusal on the Folder page when a file of the package would get a longer path than
// Windows writes; %s: the folder, the length, the limit.
inline constexpr const char kFolderPathTooLong[] =
    "The folder '%s' is too long a path for this update: with the package's longest file name, a path would "
    "have %s characters, more than the %s that Windows can write. Choose a folder with a shorter path.";

// Refusal on the Folder page when the installation's patch level is not one the package's
// AppliesTo names; %s: the content value "Title", the content value "Product", the
// package's levels ("1.0; 1.1"), the installation's level ("(none)" when none is recorded).
inline constexpr const char kWrongBase[] =
    "%s cannot be installed on this installation of %s.\r\n\r\n"
    "The update applies to patch level %s only; the installation is at patch level %s.";

// Refusal on the Folder page's Next and again right before the copy when the folder's
// drive has too little free space; %s: the folder, the space needed, the space free
// (install::Megabytes).
inline constexpr const char kNotEnoughSpace[] =
    "There is not enough free space on the drive of '%s' to install this update: it needs %s, and %s is free. "
    "Nothing was changed.\r\n\r\nFree some space on that drive, or choose another folder.";

// The administrator's copy ended without installing; %s: what it came to.
inline constexpr const char kElevatedRunRefused[] = "The update was not installed: %s.";

// The message shown before the Done page when files were skipped: the first ten target
// paths, then "and N more"; product is the content value "Product".
std::string SkippedFilesMessage(const std::vector<std::string>& targetPaths, const std::string& product);

// The message on what the start found of an interrupted run (empty when there was none);
// product is the content value "Product".
std::string RecoveryMessage(const install::Recovery& recovery, const std::string& product);

}  // namespace wizard_texts

}  // namespace ui
