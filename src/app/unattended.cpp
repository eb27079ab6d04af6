#include "app/unattended.h"

#include <memory>

#include "install/installation.h"
#include "platform/application.h"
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

install::Outcome RunUnattended(install::UpdateSession& session, const CommandLine& line, InstallLog& log) {
    if (session.CheckProductRunning()) return install::Outcome::ProductRunning;
    const std::string folder = session.ChooseFolder(line.folder).folder;
    if (!session.CheckFolder(folder).valid()) return install::Outcome::FolderNotValid;
    // Only a refusal is final here; any other failure the run meets and reports per file.
    if (session.CheckWriteAccess(folder) == FolderWriteAccess::AccessDenied)
        return install::Outcome::FolderNotWritable;

    QuietRun quiet;
    std::unique_ptr<PassiveProgress> passive;
    if (line.mode == RunMode::Passive)
        passive = std::make_unique<PassiveProgress>(session.Root().GetContentValue("Title"));
    InstallObserver& shown = passive ? static_cast<InstallObserver&>(*passive) : quiet;
    LoggedInstallObserver observer(shown, log);
    return install::OutcomeOf(session.Run(folder, platform::App().ProgramFolder(), observer, kUnattendedRetry));
}
