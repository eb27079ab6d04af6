#pragma once
// The exit codes of updsetup.exe, the same in every mode, so that a script or a
// deployment tool can act on the outcome. README.md has the same table.
namespace exit_codes {

inline constexpr int kInstalled = 0;                // installed, patch level recorded (also /?)
inline constexpr int kPackageMissingOrCorrupt = 1;  // the package is missing or corrupt
inline constexpr int kProductRunning = 2;           // the product is running
inline constexpr int kFolderNotValid = 3;           // the folder is not an installation of the product
inline constexpr int kFileNotWritten = 4;           // a file could not be written; the run stopped
inline constexpr int kUnexpectedError = 5;          // an unexpected error ended the run
inline constexpr int kPatchLevelNotRecorded = 6;    // installed, but the registry refused the patch level
inline constexpr int kCancelled = 7;                // the user cancelled before the installation began
inline constexpr int kFolderNotWritable = 8;        // the folder cannot be written to
inline constexpr int kFilesSkipped = 9;             // installed, but files were skipped; no patch level
inline constexpr int kBadCommandLine = 87;          // ERROR_INVALID_PARAMETER: the command line is not valid

// The meaning of a code in words, for the log.
inline const char* Meaning(int code) {
    switch (code) {
    case kInstalled: return "the update was installed and its patch level recorded";
    case kPackageMissingOrCorrupt: return "the package is missing or corrupt";
    case kProductRunning: return "the product is running";
    case kFolderNotValid: return "the folder is not a valid installation of the product";
    case kFileNotWritten: return "a file could not be written; the run stopped";
    case kUnexpectedError: return "an unexpected error ended the run";
    case kPatchLevelNotRecorded: return "installed, but the patch level could not be recorded";
    case kCancelled: return "the user cancelled before the installation began";
    case kFolderNotWritable: return "the folder cannot be written to";
    case kFilesSkipped: return "installed, but some files were skipped (patch level not recorded)";
    case kBadCommandLine: return "the command line is not valid";
    }
    return "unknown";
}

}  // namespace exit_codes
