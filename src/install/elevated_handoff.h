#pragma once
// The hand-off between the copy that asks for an administrator's rights and the elevated
// copy it starts, both sides in one place: the elevated copy's command line (written here,
// its switches read by the command line parser under these names), who records the patch
// level, and what the first copy makes of the code the elevated copy ends with. Win32.
#include <optional>
#include <string>

#include "install/installation.h"
#include "install/outcome.h"
#include "package/upd_object.h"

namespace install {

// The elevated copy's own switches; given by hand, /elevated without its starter's proof
// ends with 87.
inline constexpr char kElevatedSwitch[] = "elevated";
inline constexpr char kInstalledLevelSwitch[] = "installed-level";

struct HandOff {
    std::string packageFileName;  // the package's full path; the program itself when bundled
    std::string folder;           // the folder the wizard checked
    std::optional<std::string> level;  // the patch level the first copy read
    std::string logFileName;      // the log both copies write; empty: none
    LinksOutside links = LinksOutside::Refuse;
    BackupAfterRun backup = BackupAfterRun::Keep;
    std::string proof;            // the token of the first copy's ElevationProof
};

// The elevated copy's parameters: the package (unless it is the program itself), the proof,
// the folder, the level the first copy read (the elevated copy checks AppliesTo against
// it, as it reads nothing of the user's hive), the log to append to, /follow-links and
// /nobackup as this run has them. The elevated copy runs in the administrator's logon
// session, which sees no drive letter the user mapped: paths on one go as network paths.
std::string HandOffParameters(const HandOff& handOff);

// A machine-wide product's key is the same for every user, and the elevated copy has the
// rights it needs: it records the level. A per-user product's is the user's: the first
// copy records it.
bool ElevatedCopyRecordsLevel(const package::TUpdObject& root);

// Before asking for elevation: whether this copy will be able to record a per-user patch
// level once the elevated copy has installed the files (always true when the elevated copy
// records it). The key is created when missing.
bool FirstCopyCanRecordLevel(const package::TUpdObject& root);

// What the elevated copy's exit code means for the first copy, which records a per-user
// patch level itself once the files are in (observer hears it). Files installed but a level
// that cannot be recorded all the same is LevelNotRecorded: not "nothing was changed".
Outcome OutcomeOfElevatedCopy(unsigned long exitCode, const package::TUpdObject& root, InstallObserver& observer);

}  // namespace install
