#include "app/unattended.h"

#include <optional>
#include <string>

#include "install/installation.h"
#include "install/transaction.h"
#include "platform/application.h"
#include "ui/answering_run.h"
#include "ui/progress_form.h"

namespace app {

namespace {

// /quiet: nothing to show, and nobody to ask.
constexpr install::FileRetry kUnattendedRetry{5, std::chrono::seconds(1)};

}  // namespace

install::Outcome RunUnattended(install::UpdateSession& session, const CommandLine& line, install::InstallLog& log) {
    // Before the running check: a deployment told "already installed" has nothing to retry.
    // A level that a run recorded and never committed does not count: that run is rolled
    // back below, and the checks are made again on what it leaves.
    std::optional<std::string> folder;
    std::optional<bool> unfinished;  // read once: it reads the journals in the folder
    if (session.CheckAlreadyInstalled(line.force) && !line.force) {
        folder = session.ChooseFolder(line.folder).folder;
        unfinished = install::HasUnfinishedRun(*folder);
        if (!*unfinished) return install::Outcome::AlreadyInstalled;
    }
    if (session.CheckProductRunning()) return install::Outcome::ProductRunning;
    if (!folder) folder = session.ChooseFolder(line.folder).folder;
    if (!session.CheckFolder(*folder).valid()) return install::Outcome::FolderNotValid;
    if (!unfinished) unfinished = install::HasUnfinishedRun(*folder);
    if (!*unfinished && !session.CheckBase().applies) return install::Outcome::WrongBase;
    if (session.CheckWriteAccess(*folder).refused()) return install::Outcome::FolderNotWritable;
    if (const std::optional<install::Outcome> refused = install::OutcomeOf(session.ClaimFolder(*folder)))
        return *refused;
    // An interrupted run goes first; the log tells what became of it.
    const install::Recovery recovery = session.RecoverFolder(*folder);
    if (const std::optional<install::Outcome> refused = install::OutcomeOf(recovery)) return *refused;
    if (*unfinished || recovery.result == install::Recovery::Result::RolledBack) {
        if (session.CheckAlreadyInstalled(line.force) && !line.force) return install::Outcome::AlreadyInstalled;
        if (!session.CheckBase().applies) return install::Outcome::WrongBase;
    }
    if (!session.CheckFreeSpace(*folder, platform::App().ProgramFolder()).enough())
        return install::Outcome::NotEnoughSpace;

    const std::string programFolder = platform::App().ProgramFolder();
    if (line.mode != RunMode::Passive) {
        install::UnwatchedRun quiet;
        install::LoggedInstallObserver observer(quiet, log);
        return install::OutcomeOf(session.Run(*folder, programFolder, observer, kUnattendedRetry));
    }
    // The progress window keeps answering while a worker copies.
    ui::PassiveProgress passive(session.Root().GetContentValue("Title"));
    return install::OutcomeOf(ui::RunAnswering(passive, [&](install::InstallObserver& shown) {
        install::LoggedInstallObserver observer(shown, log);
        return session.Run(*folder, programFolder, observer, kUnattendedRetry);
    }));
}

}  // namespace app
