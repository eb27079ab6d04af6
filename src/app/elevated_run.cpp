#include "app/elevated_run.h"

#include "install/elevated_handoff.h"
#include "install/installation.h"
#include "package/product_key.h"
#include "platform/application.h"
#include "ui/answering_run.h"
#include "ui/message_box.h"
#include "ui/progress_form.h"
#include "ui/wizard_texts.h"

namespace app {

install::Outcome RunElevatedFiles(install::UpdateSession& session, const install::CheckRequest& request,
                                  install::InstallLog& log) {
    // The copy that started this one let its claim go for it: this copy writes, so it
    // holds the lock, and it rolls back an interrupted run itself (a per-user level is
    // the user's, not this copy's).
    const std::optional<install::Refusal> refusal = session.RunChecks(request, std::nullopt, install::CheckStep::Package);
    const package::TUpdObject& root = session.Root();
    const install::Recovery& recovery = session.LastRecovery();
    const bool recoveryRefused = refusal && refusal->step == install::CheckStep::Recovery;
    if (const std::string message = ui::wizard_texts::RecoveryMessage(recovery, root.GetContentValue("Product"));
        !message.empty())
        ui::ShowMessageBox(message, recoveryRefused ? ui::kDialogError : ui::kDialogInformation,
                           recoveryRefused ? ui::kButtonSetCancel : ui::kButtonOk);
    if (refusal) return refusal->outcome;
    const std::string& folder = session.CheckedFolder();
    const bool machineWide = install::ElevatedCopyRecordsLevel(root);
    ui::AskingProgress shown(root.GetContentValue("Title"));
    shown.product = root.GetContentValue("Product");
    const std::string programFolder = platform::App().ProgramFolder();
    const install::InstallOutcome run = ui::RunAnswering(shown, [&](install::InstallObserver& onWorker) {
        install::LoggedInstallObserver observer(onWorker, log);
        return session.Run(folder, programFolder, observer, {},
                           machineWide ? install::PatchLevelWrite::ByRun : install::PatchLevelWrite::ByCaller);
    });
    // Only this copy knows which files it skipped.
    if (run == install::InstallOutcome::CompletedFilesSkipped)
        ui::ShowMessageBox(ui::wizard_texts::SkippedFilesMessage(shown.skipped, root.GetContentValue("Product")),
                           ui::kDialogError, ui::kButtonSetCancel);
    if (run == install::InstallOutcome::Completed && !machineWide) return install::Outcome::FilesInstalled;
    return install::OutcomeOf(run);
}

}  // namespace app
