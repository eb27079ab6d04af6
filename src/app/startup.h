#pragma once
// Start-up: the command line read once, the update package loaded once for the whole
// process and checked, and the program's start and stop sequence around one update
// session.
#include <memory>
#include <string>

#include "app/command_line.h"
#include "package/seal.h"
#include "package/upd_object.h"

namespace app {

// The message for every kind of package failure; "%s" is the package's full path.
inline constexpr const char* kPackageErrorMessage = "Unable to install update. The file '%s' is missing or corrupt.";
// A signed setup program changed since it was signed; %s: the program.
inline constexpr const char* kBrokenSignatureMessage =
    "Unable to install update. The setup program '%s' has been changed since it was signed; get it again from "
    "its maker.";

// The full path of the update package named on the command line: as given when absolute,
// else under the program's folder; "Data.upd" there when there is none.
std::string GetPackageFileName(const CommandLine& line);

// The package root, loaded from fileName by the first call and kept for the life of the
// process; later calls return the same root without touching the file. nullptr while
// no load has succeeded, and failure then says why ("is not there", "cannot be read:
// ...", "is refused: ..."). A sealed program takes only the package it is sealed to.
// showLoadWindow false (/quiet) loads without any window.
const package::TUpdContent* GetUpdContent(const std::string& fileName, const package::seal::Seal& seal,
                                          bool showLoadWindow, std::string& failure);

// Loads fileName with the loading window up and its bar moving, under the busy cursor,
// letting waiting messages run after each piece; hides the window again whatever happens.
std::unique_ptr<package::TUpdContent> LoadPackageShowingProgress(const std::string& fileName,
                                                                 const package::seal::Seal& seal, std::string& failure);

// The start and stop sequence: the command line, the package and its checks, then the
// wizard as the main window and the message loop, an unattended run or the elevated
// copy's file run. Returns the exit code.
int RunUpdateSetup();

}  // namespace app
