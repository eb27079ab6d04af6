#include "app/undo_run.h"

#include "base/text.h"
#include "install/installation.h"
#include "platform/application.h"
#include "ui/answering_run.h"
#include "ui/message_box.h"
#include "ui/progress_form.h"
#include "ui/wizard_texts.h"

namespace app {

namespace {

// The final message of an undo with its own window.
void ShowUndoMessage(install::Outcome outcome, const install::UndoResult& result, const std::string& product) {
    std::string text;
    switch (outcome) {
    case install::Outcome::Undone:
        ui::ShowMessageBox(base::Format("The last update of %s has been undone.", {product}), ui::kDialogInformation,
                           ui::kButtonOk);
        return;
    case install::Outcome::NothingToUndo:
        text = base::Format("There is no update of %s to undo.", {product});
        break;
    case install::Outcome::UndoRefused:
        text = base::Format("The last update of %s cannot be undone: %s. Nothing was changed.", {product, result.reason});
        break;
    case install::Outcome::ProductRunning:
        text = base::Format("%s is running. Close it and undo the update again.", {product});
        break;
    default:
        text = base::Format("The last update of %s could not be undone: %s.", {product, install::OutcomeText(outcome)});
        break;
    }
    ui::ShowMessageBox(text, ui::kDialogError, ui::kButtonSetCancel);
}

}  // namespace

install::Outcome RunUndoMode(install::UpdateSession& session, const install::CheckRequest& request,
                             const CommandLine& line, install::InstallLog& log) {
    const std::string product = session.Root().GetContentValue("Product");
    const bool interactive = line.mode == RunMode::Interactive;
    if (interactive) platform::App().Initialize();
    install::UndoResult result;
    install::Outcome outcome = install::Outcome::UnexpectedError;
    // An interrupted run (an update's or an undo's) is rolled back by the checks first.
    const std::optional<install::Refusal> refusal = session.RunChecks(request, std::nullopt, install::CheckStep::Package);
    const std::string folder = session.CheckedFolder();
    if (refusal) {
        outcome = refusal->outcome;
    } else if (line.mode == RunMode::Quiet) {
        install::UnwatchedRun quiet;
        install::LoggedInstallObserver observer(quiet, log);
        result = session.Undo(folder, observer);
        outcome = install::OutcomeOf(result.outcome);
    } else {
        // The progress window keeps answering while a worker puts the files back.
        // Titled so that nobody takes it for the update itself.
        ui::PassiveProgress shown(base::Format("Undoing %s", {session.Root().GetContentValue("Title")}));
        ui::RunAnswering(shown, [&](install::InstallObserver& onWorker) {
            install::LoggedInstallObserver observer(onWorker, log);
            result = session.Undo(folder, observer);
            return install::InstallOutcome::Completed;  // the undo's own result is in result
        });
        outcome = install::OutcomeOf(result.outcome);
    }
    if (interactive) ShowUndoMessage(outcome, result, product);
    return outcome;
}

}  // namespace app
