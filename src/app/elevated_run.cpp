#include "app/elevated_run.h"

#include "install/installation.h"
#include "platform/application.h"
#include "ui/message_box.h"
#include "ui/progress_form.h"
#include "ui/wizard_texts.h"

install::Outcome RunElevatedFiles(install::UpdateSession& session, const CommandLine& line, InstallLog& log) {
    const install::FolderChoice choice = session.ChooseFolder(line.folder);
    if (choice.source != install::FolderSource::CommandLine || !session.CheckFolder(choice.folder).valid())
        return install::Outcome::FolderNotValid;
    if (session.CheckWriteAccess(choice.folder) == FolderWriteAccess::AccessDenied)
        return install::Outcome::FolderNotWritable;

    const TUpdObject& root = session.Root();
    AskingProgress shown(root.GetContentValue("Title"));
    LoggedInstallObserver observer(shown, log);
    const InstallOutcome run = session.Run(choice.folder, platform::App().ProgramFolder(), observer, {},
                                           PatchLevelWrite::ByCaller);
    // Only this copy knows which files it skipped.
    if (run == InstallOutcome::CompletedFilesSkipped)
        ShowMessageBox(wizard_texts::SkippedFilesMessage(shown.skipped, root.GetContentValue("Product")),
                       kDialogError, kButtonSetCancel);
    return run == InstallOutcome::Completed ? install::Outcome::FilesInstalled : install::OutcomeOf(run);
}
