/*
 * Writes the command line for an elevated copy of the program and turns that copy's exit code back
 * into an outcome. Both sides of the exchange rest on one question, whether the product's key is
 * machine-wide: if so, the elevated copy records the patch level, otherwise this copy does so
 * after the other has succeeded.
 */
#include "install/elevated_handoff.h"

#include "base/paths.h"
#include "base/unicode.h"
#include "package/product_key.h"
#include "platform/application.h"
#include "platform/elevation.h"
#include "platform/file_system.h"
#include "platform/registry.h"

namespace install {

std::string HandOffParameters(const HandOff& handOff) {
    // Drive letters mapped by the user may not exist for an elevated process; a path with no other
    // form is passed as it is.
    auto reachable = [](const std::string& path) { return platform::PathWithoutMappedDrive(path).value_or(path); };
    // A bundled program's package is the program itself, which takes no package argument.
    std::string parameters;
    if (!base::SameName(handOff.packageFileName, platform::App().ExeName()))
        parameters = platform::QuoteArgument(reachable(handOff.packageFileName)) + " ";
    parameters += std::string("/") + kElevatedSwitch + "=" + handOff.proof + " /dir=" + platform::QuoteArgument(handOff.folder);
    // An unknown level and an empty one are both left out.
    if (handOff.level && !handOff.level->empty())
        parameters += std::string(" /") + kInstalledLevelSwitch + "=" + platform::QuoteArgument(*handOff.level);
    if (handOff.links == LinksOutside::Follow) parameters += " /follow-links";
    if (handOff.backup == BackupAfterRun::Discard) parameters += " /nobackup";
    // Made a full path first, so that it does not depend on the other process's current folder.
    if (!handOff.logFileName.empty())
        parameters += " /log=" + platform::QuoteArgument(reachable(platform::FullPathOf(handOff.logFileName)));
    return parameters;
}

bool ElevatedCopyRecordsLevel(const package::TUpdObject& root) { return package::ProductKey(root).machineWide(); }

bool FirstCopyCanRecordLevel(const package::TUpdObject& root) {
    // With no RegRoot or with a machine-wide key the answer is yes, and TryCreate is not reached.
    if (root.GetContentValue("RegRoot").empty() || ElevatedCopyRecordsLevel(root)) return true;
    return platform::RegistryKey::TryCreate(package::ProductKey(root)).has_value();
}

Outcome OutcomeOfElevatedCopy(unsigned long exitCode, const package::TUpdObject& root, InstallObserver& observer) {
    // An exit code that stands for no known outcome counts as an unexpected error.
    const Outcome outcome = OutcomeOfExitCode(static_cast<int>(exitCode)).value_or(Outcome::UnexpectedError);
    if (outcome != Outcome::Installed || ElevatedCopyRecordsLevel(root)) return outcome;
    // The administrator's copy has committed its files; only the level is missing.
    return RecordPatchLevel(root, observer) ? Outcome::Installed : Outcome::LevelNotRecorded;
}

}  // namespace install
