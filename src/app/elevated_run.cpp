#include "app/elevated_run.h"

#include "install/installation.h"
#include "platform/application.h"
#include "ui/message_box.h"
#include "ui/progress_form.h"
#include "ui/wizard_texts.h"

namespace app {

install::Outcome RunElevatedFiles(install::UpdateSession& session, const CommandLine& line, install::InstallLog& log) {
    const install::FolderChoice choice = session.ChooseFolder(line.folder);
    if (choice.source != install::FolderSource::CommandLine || !session.CheckFolder(choice.folder).valid())
        return install::Outcome::FolderNotValid;
    if (session.CheckWriteAccess(choice.folder) == install::FolderWriteAccess::AccessDenied)
        return install::Outcome::FolderNotWritable;

    const package::TUpdObject& root = session.Root();
    // An interrupted run in the folder goes first; the level is the user's, not ours.
    const install::Recovery recovery = session.RecoverFolder(choice.folder, install::PatchLevelRestore::No);
    if (recovery.result != install::Recovery::Result::Nothing)
        ui::ShowMessageBox(ui::wizard_texts::RecoveryMessage(recovery, root.GetContentValue("Product")),
                           recovery.result == install::Recovery::Result::RolledBack ? ui::kDialogInformation
                                                                                     : ui::kDialogError,
                           recovery.result == install::Recovery::Result::RolledBack ? ui::kButtonOk
                                                                                     : ui::kButtonSetCancel);
    if (recovery.result == install::Recovery::Result::Incomplete ||
        recovery.result == install::Recovery::Result::Untrusted)
        return install::Outcome::RollbackIncomplete;
    ui::AskingProgress shown(root.GetContentValue("Title"));
    shown.product = root.GetContentValue("Product");
    install::LoggedInstallObserver observer(shown, log);
    const install::InstallOutcome run =
        session.Run(choice.folder, platform::App().ProgramFolder(), observer, {}, install::PatchLevelWrite::ByCaller);
    // Only this copy knows which files it skipped.
    if (run == install::InstallOutcome::CompletedFilesSkipped)
        ui::ShowMessageBox(ui::wizard_texts::SkippedFilesMessage(shown.skipped, root.GetContentValue("Product")),
                           ui::kDialogError, ui::kButtonSetCancel);
    return run == install::InstallOutcome::Completed ? install::Outcome::FilesInstalled : install::OutcomeOf(run);
}

}  // namespace app
