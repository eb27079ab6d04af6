/*
 * Takes an update from its checks to an outcome without a question: a refusal returns at once,
 * before the session's run starts. Otherwise the same run goes ahead with or without a progress
 * window, and in both cases a logging observer wraps the one that watches, so the log gets the
 * same events.
 */
#include "app/unattended.h"

#include <optional>
#include <string>

#include "install/installation.h"
#include "platform/application.h"
#include "ui/answering_run.h"
#include "ui/progress_form.h"

namespace app {

namespace {

// /quiet: nothing to show, and nobody to ask.
constexpr install::FileRetry kUnattendedRetry{5, std::chrono::seconds(1)};

}  // namespace

install::Outcome RunUnattended(install::UpdateSession& session, const install::CheckRequest& request,
                               const CommandLine& line, install::InstallLog& log) {
    if (const std::optional<install::Refusal> refusal = session.RunChecks(request, std::nullopt, install::CheckStep::Package))
        return refusal->outcome;
    // Read only once the checks have passed, since they settle the folder.
    const std::string folder = session.CheckedFolder();
    const std::string programFolder = platform::App().ProgramFolder();
    if (line.mode != RunMode::Passive) {
        install::UnwatchedRun quiet;
        install::LoggedInstallObserver observer(quiet, log);
        return install::OutcomeOf(session.Run(folder, programFolder, observer, kUnattendedRetry));
    }
    // The progress window keeps answering while a worker copies.
    ui::PassiveProgress passive(session.Root().GetContentValue("Title"));
    // The lambda borrows folder, programFolder and log by reference, so they must outlive the
    // worker's run.
    return install::OutcomeOf(ui::RunAnswering(passive, [&](install::InstallObserver& shown) {
        install::LoggedInstallObserver observer(shown, log);
        return session.Run(folder, programFolder, observer, kUnattendedRetry);
    }));
}

}  // namespace app
