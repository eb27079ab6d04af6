#pragma once
// The order of the checks before an update's first write, in one table: every way of
// running the program (the wizard page by page, /quiet and /passive, the elevated copy,
// /undo) asks the same rows in the same order, and the first refusal ends it with the
// row's outcome. UpdateSession::RunChecks is the one driver. Portable.
#include <cstdint>
#include <vector>

#include "install/outcome.h"

namespace install {

enum class CheckStep {
    CommandLine,       // every switch known, no value missing (87)
    Package,           // loaded and checked (1)
    Folder,            // holds the product, and its paths fit (3)
    AlreadyInstalled,  // the recorded patch level is not the package's, or /force (10)
    ProductRunning,    // no window of the product (2)
    AppliesTo,         // the recorded patch level is one the package applies to (11)
    WriteAccess,       // the folder, and a machine-wide product's key, take what the run writes (8)
    Claim,             // the run lock (12; 15, 18 or 8 when the backup folder is not the runs' own)
    Recovery,          // an interrupted run rolled back (16; 15 or 18 when its backup is not trusted)
    AlreadyInstalledAfterRecovery,  // 10 on the patch level the recovery left
    AppliesToAfterRecovery,         // 11 on the same
    FreeSpace,                      // the drive takes the run (13)
};

// Who runs the checks; a flag each, so that a row names the modes it runs in.
enum class CheckMode : uint8_t { Wizard = 1, Unattended = 2, Elevated = 4, Undo = 8 };

// Where the wizard asks a row: on start-up (before any page), or on a page's Next.
enum class WizardPage : uint8_t { Start = 1, Welcome = 2, Folder = 4, Ready = 8 };

struct CheckRow {
    CheckStep step;
    uint8_t modes;  // CheckMode flags
    uint8_t pages;  // WizardPage flags: the Next of each asks it again
    Outcome outcome;  // of a refusal (a claim and a recovery say their own)
};

// The rows in their order.
const std::vector<CheckRow>& CheckOrder();
// A row's step in words, for the docs and a test's trace.
const char* CheckStepName(CheckStep step);

}  // namespace install
