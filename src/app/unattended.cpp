#include "app/unattended.h"

#include <memory>

#include "install/installation.h"
#include "platform/application.h"
#include "ui/progress_form.h"

namespace app {

namespace {

// /quiet: nothing to show, and nobody to ask.
class QuietRun : public install::InstallObserver {
public:
    void progress(int) override {}
    void showFile(const std::string&, int64_t) override {}
    bool askSkip(const std::string&) override { return false; }
};

constexpr install::FileRetry kUnattendedRetry{5, std::chrono::seconds(1)};

}  // namespace

install::Outcome RunUnattended(install::UpdateSession& session, const CommandLine& line, install::InstallLog& log) {
    // Before the running check: a deployment told "already installed" has nothing to retry.
    if (session.CheckAlreadyInstalled(line.force) && !line.force) return install::Outcome::AlreadyInstalled;
    if (session.CheckProductRunning()) return install::Outcome::ProductRunning;
    const std::string folder = session.ChooseFolder(line.folder).folder;
    if (!session.CheckFolder(folder).valid()) return install::Outcome::FolderNotValid;
    // Only a refusal is final here; any other failure the run meets and reports per file.
    if (session.CheckWriteAccess(folder) == install::FolderWriteAccess::AccessDenied)
        return install::Outcome::FolderNotWritable;
    if (!session.ClaimFolder(folder)) return install::Outcome::AnotherRun;
    // An interrupted run goes first; the log tells what became of it.
    const install::Recovery::Result recovery = session.RecoverFolder(folder).result;
    if (recovery == install::Recovery::Result::Incomplete || recovery == install::Recovery::Result::Untrusted)
        return install::Outcome::RollbackIncomplete;

    QuietRun quiet;
    std::unique_ptr<ui::PassiveProgress> passive;
    if (line.mode == RunMode::Passive)
        passive = std::make_unique<ui::PassiveProgress>(session.Root().GetContentValue("Title"));
    install::InstallObserver& shown = passive ? static_cast<install::InstallObserver&>(*passive) : quiet;
    install::LoggedInstallObserver observer(shown, log);
    return install::OutcomeOf(session.Run(folder, platform::App().ProgramFolder(), observer, kUnattendedRetry));
}

}  // namespace app
