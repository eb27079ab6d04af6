#include "app/elevated_run.h"

#include "install/installation.h"
#include "package/product_key.h"
#include "platform/application.h"
#include "ui/answering_run.h"
#include "ui/message_box.h"
#include "ui/progress_form.h"
#include "ui/wizard_texts.h"

namespace app {

install::Outcome RunElevatedFiles(install::UpdateSession& session, const CommandLine& line, install::InstallLog& log) {
    const install::FolderChoice choice = session.ChooseFolder(line.folder);
    if (choice.source != install::FolderSource::CommandLine || !session.CheckFolder(choice.folder).valid())
        return install::Outcome::FolderNotValid;
    if (!session.CheckBase().applies) return install::Outcome::WrongBase;
    if (session.CheckWriteAccess(choice.folder).refused()) return install::Outcome::FolderNotWritable;
    if (!session.CheckFreeSpace(choice.folder, platform::App().ProgramFolder()).enough())
        return install::Outcome::NotEnoughSpace;
    // The copy that started this one let its claim go for it: this copy writes, so it
    // holds the lock.
    if (const std::optional<install::Outcome> refused = install::OutcomeOf(session.ClaimFolder(choice.folder)))
        return *refused;

    const package::TUpdObject& root = session.Root();
    // A machine-wide key is the same for every user, and this copy has the rights it needs.
    const bool machineWide = package::ProductKey(root).machineWide();
    // An interrupted run in the folder goes first; a per-user level is the user's, not ours.
    const install::Recovery recovery = session.RecoverFolder(
        choice.folder, machineWide ? install::PatchLevelRestore::Yes : install::PatchLevelRestore::No);
    const std::optional<install::Outcome> refused = install::OutcomeOf(recovery);
    if (const std::string message = ui::wizard_texts::RecoveryMessage(recovery, root.GetContentValue("Product"));
        !message.empty())
        ui::ShowMessageBox(message, refused ? ui::kDialogError : ui::kDialogInformation,
                           refused ? ui::kButtonSetCancel : ui::kButtonOk);
    if (refused) return *refused;
    ui::AskingProgress shown(root.GetContentValue("Title"));
    shown.product = root.GetContentValue("Product");
    const std::string programFolder = platform::App().ProgramFolder();
    const install::InstallOutcome run = ui::RunAnswering(shown, [&](install::InstallObserver& onWorker) {
        install::LoggedInstallObserver observer(onWorker, log);
        return session.Run(choice.folder, programFolder, observer, {},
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
