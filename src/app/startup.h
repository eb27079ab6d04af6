#pragma once
// Start-up: where the update package is, loading it once for the whole process, the
// checks it must pass, and the program's start and stop sequence.
#include <memory>
#include <string>

#include "package/upd_object.h"

// The message for every kind of package failure; "%s" is the package's full path.
inline constexpr const char* kPackageErrorMessage = "Unable to install update. The file '%s' is missing or corrupt.";

// The full path of the update package: the first command-line parameter that is not a
// switch, as given when it is absolute, else under the program's folder; "Data.upd" there
// when there is none or it is empty.
std::string GetPackageFileName();
// The same from a given command line (Windows' quoting rules, CommandLineToArgvW) and
// program folder (ending in "\").
std::string PackageFileName(const wchar_t* commandLine, const std::string& programFolder);

// The package root, loaded on the first call that finds the file and kept for the life
// of the process; nullptr while no load has succeeded. Later calls return the same root
// without touching the file or showing the loading window. showLoadWindow false (/quiet)
// loads without any window.
TUpdContent* GetUpdContent(bool showLoadWindow = true);
// Makes root the package root, for tests of the windows that read it.
void ReplaceUpdContent(std::unique_ptr<TUpdContent> root);
// Loads fileName with the loading window up and its bar moving, under the busy cursor,
// letting waiting messages run after each piece; hides the window again whatever happens.
// A sealed program gives none for any package but the one it is sealed to, and none at
// all when its seal is damaged.
std::unique_ptr<TUpdContent> LoadPackageShowingProgress(const std::string& fileName);

// True when the package is loaded and passes the start-up checks; otherwise the user has
// been told, with kPackageErrorMessage naming the package's full path.
bool CheckPackage();
// The checks and the message for a given root (nullptr: none was loaded) and file name;
// tell false checks without any message.
bool CheckPackageRoot(const TUpdObject* root, const std::string& fileName, bool tell = true);

// The start and stop sequence: the command line, CheckPackage, then the wizard as the
// main window and the message loop, or an unattended run. Returns the exit code
// (install/exit_codes.h).
int RunUpdateSetup();
