#include "app/unattended.h"

#include <memory>

#include "install/exit_codes.h"
#include "install/write_access.h"
#include "install/install_folder.h"
#include "install/installation.h"
#include "install/running_window.h"
#include "platform/application.h"
#include "base/text.h"
#include "ui/progress_form.h"

namespace {

// /quiet: nothing to show, and nobody to ask.
class QuietRun : public InstallObserver {
public:
    void progress(int) override {}
    void showFile(const std::string&, int64_t) override {}
    bool askSkip(const std::string&) override { return false; }
};

constexpr FileRetry kUnattendedRetry{5, std::chrono::seconds(1)};

}  // namespace

int RunUnattended(const TUpdObject& root, const CommandLine& line, InstallLog& log) {
    if (IsProductRunning(base::StrToIntDef(root.GetContentValue("ProductType"), 0))) {
        log.Line("Check: the product is running");
        return exit_codes::kProductRunning;
    }
    log.Line("Check: the product is not running");

    std::string folder;
    if (line.folder) {
        folder = *line.folder;
        log.Line("Folder: " + folder + " (from /dir)");
    } else {
        // The prefill keeps a text it was given unless the registry names a folder.
        const std::string kNone = "\n";
        folder = PrefillInstallFolder(root, kNone);
        if (folder == kNone || folder.empty()) {
            folder = root.GetContentValue("DefaultPath");
            log.Line("Folder: " + folder + " (from the package's DefaultPath)");
        } else {
            log.Line("Folder: " + folder + " (from the registry, HKEY_CURRENT_USER\\" + root.GetContentValue("RegRoot") +
                     ", " + root.GetContentValue("RegPath") + ")");
        }
    }
    if (!IsInstallFolderValid(root, folder)) {
        log.Line("Check: the folder is not a valid installation of " + root.GetContentValue("Product"));
        return exit_codes::kFolderNotValid;
    }
    log.Line("Check: the folder is a valid installation");
    // Only a refusal is final here; any other failure the run meets and reports per file.
    if (CanCreateFilesIn(folder) == FolderWriteAccess::AccessDenied) {
        log.Line("Check: the folder cannot be written to");
        return exit_codes::kFolderNotWritable;
    }
    log.Line("Check: the folder can be written to");

    QuietRun quiet;
    std::unique_ptr<PassiveProgress> passive;
    if (line.mode == RunMode::Passive) passive = std::make_unique<PassiveProgress>(root.GetContentValue("Title"));
    InstallObserver& shown = passive ? static_cast<InstallObserver&>(*passive) : quiet;
    LoggedInstallObserver observer(shown, log);
    log.Line("Installation started");
    switch (RunInstallation(root, folder, platform::App().ProgramFolder(), observer, kUnattendedRetry)) {
    case InstallOutcome::Completed:
        return exit_codes::kInstalled;
    case InstallOutcome::CompletedPatchLevelNotRecorded:
        return exit_codes::kPatchLevelNotRecorded;
    case InstallOutcome::CompletedFilesSkipped:
        return exit_codes::kFilesSkipped;
    case InstallOutcome::Stopped:
        break;
    }
    return exit_codes::kFileNotWritten;
}
