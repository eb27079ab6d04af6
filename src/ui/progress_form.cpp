/*
 * Shows a file run's progress in a small window and, for AskingProgress, puts the run's questions
 * and refusals to the user in message boxes. The run drives it through the overridden callbacks:
 * each one updates the bar or the label directly, or blocks until its message box is answered.
 * Only askSkip hands a decision back.
 */
#include "ui/progress_form.h"

#include "base/text.h"
#include "platform/application.h"
#include "ui/message_box.h"
#include "ui/wizard_texts.h"

namespace ui {

void TUpdProgressForm::CreateParams(platform::CreateParamsData& params) {
    params.className = kProgressFormClass;
    // No close box: the run cannot be stopped halfway, and nothing here takes input.
    params.style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
    params.exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    platform::DialogUnits u = platform::App().Units();
    params.clientWidth = u.X(220);
    // Top margin, bar, gap, label and bottom margin: 8 + 10 + 6 + 18 + 8 = 50 vertical units.
    // CreateControls places the controls by the same terms, so change both together.
    params.clientHeight = u.Y(8) + u.Y(10) + u.Y(6) + u.Y(18) + u.Y(8);
    params.centerOnShow = true;
}

void TUpdProgressForm::CreateControls() {
    platform::DialogUnits u = platform::App().Units();
    const int marginX = u.X(8), marginY = u.Y(8);
    const int width = ClientWidth() - 2 * marginX;
    barProgress.Create({.parent = this, .id = kProgressBarId, .bounds = {marginX, marginY, width, u.Y(10)}});
    lCopyFile.Create({.parent = this,
                      .id = kProgressFileId,
                      .bounds = {marginX, marginY + u.Y(10) + u.Y(6), width, u.Y(18)},
                      .breakLongWords = true});
}

PassiveProgress::PassiveProgress(const std::string& title) : form_(std::make_unique<TUpdProgressForm>()) {
    form_->Create();
    form_->SetText(title);
    form_->Show();
    form_->Update();  // the run starts right away; nothing paints for us
}

PassiveProgress::~PassiveProgress() { form_->Hide(); }

void PassiveProgress::progress(int percent) { form_->barProgress.SetPosition(percent); }

void PassiveProgress::showFile(const std::string& relativePath, int64_t fileBytes) {
    form_->lCopyFile.SetText(relativePath);
    // The label already has its new text here, so both branches paint the current file's path.
    if (pace_.RoundDue(fileBytes, DisplayPace::Clock::now()))
        form_->lCopyFile.Repaint();
    else
        form_->lCopyFile.PaintNow();
}

void AskingProgress::looseFileRefused(const std::string& reason) {
    ShowMessageBox("Unable to install update. " + reason, kDialogError, kButtonSetCancel);
}

bool AskingProgress::askSkip(const std::string& targetPath) {
    platform::DiscardQueuedInput();  // a key pressed during the copy must not answer the question
    // The message box's close box also answers Cancel, so closing the question stops the run.
    if (ShowMessageBox(base::Format(wizard_texts::kFileLocked, {targetPath}), kDialogError, kButtonSetOkCancel) ==
        kResultCancel)
        return false;
    // Only files the user agreed to skip are recorded; a Cancel leaves the list as it was.
    skipped.push_back(targetPath);
    return true;
}

void AskingProgress::backupRefused(const std::string& reason) {
    ShowMessageBox(base::Format(wizard_texts::kBackupRefused, {reason}), kDialogError, kButtonSetCancel);
}

void AskingProgress::rolledBack(bool whole) {
    // A complete rollback is reported as information with OK, an incomplete one as an error with
    // Cancel alone. The product member must be set before this call, as it fills the text.
    ShowMessageBox(base::Format(whole ? wizard_texts::kRunRolledBack : wizard_texts::kRollbackIncomplete, {product}),
                   whole ? kDialogInformation : kDialogError, whole ? kButtonOk : kButtonSetCancel);
}

void AskingProgress::linkRefused(const std::string& path, const std::string& resolvedPath) {
    platform::DiscardQueuedInput();
    ShowMessageBox(base::Format(wizard_texts::kLinkOutsideFolder, {path, resolvedPath}), kDialogError,
                   kButtonSetCancel);
}

}  // namespace ui
