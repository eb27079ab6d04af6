#pragma once
// The wizard window: the picture at the side, five pages in a notebook (Welcome, Folder,
// Ready, Copying, Done) and the Back/Next/Cancel row. Its texts come from the package.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "install/update_session.h"
#include "platform/controls.h"
#include "platform/window.h"

namespace install {
class InstallLog;
}  // namespace install

namespace ui {

class TUpdMainForm : public platform::Form {
public:
    enum Page : int { kWelcome = 0, kFolder = 1, kReady = 2, kCopying = 3, kDone = 4 };

    // session: the update, its package checked; both outlive the window.
    explicit TUpdMainForm(install::UpdateSession& session) : session_(session), root_(session.Root()) {}
    // The package's full path, which the elevated copy is given again.
    void SetPackageFileName(std::string fileName) { packageFileName_ = std::move(fileName); }

    // The wizard's outcome: "cancelled" until the installation begins, then what the run
    // came to.
    install::Outcome Outcome() const { return outcome_; }
    // Records the run in log too (the session's observers record the steps); the log
    // outlives the window. fileName is its name, which the elevated copy appends to.
    void SetLog(install::InstallLog* log, std::string fileName = {}) {
        log_ = log;
        logFileName_ = std::move(fileName);
    }
    // A folder from the command line (/dir), shown in edPath instead of the prefill.
    void SetInitialFolder(std::optional<std::string> folder) { initialFolder_ = std::move(folder); }
    // /force: installs over the same patch level without asking.
    void SetForce(bool force) { force_ = force; }

    // The controls, by the names the program's handlers use.
    platform::Bevel bvlImage;
    platform::Image imgWizard;
    platform::Bevel bvlLine;
    platform::Button btnBack;
    platform::Button btnNext;
    platform::Button btnCancel;
    platform::Notebook nbkWizard;
    platform::Label lIntro1;
    platform::Label lIntro2;
    platform::Label lBrowse;
    platform::Image imgIcon;
    platform::Edit edPath;
    platform::Button btnBrowse;
    platform::Label lblPlaceC;
    platform::ProgressBar barProgress;
    platform::Label lCopy;
    platform::Label lCopyFile;
    platform::Label lReady;
    platform::Label lReadyC;
    platform::Label lBrowseC;
    platform::Image imgDone;
    platform::Label lDone;
    platform::ListBox lstPreview;

    // Event handlers.
    void FormShow() override;
    void FormShown() override;
    void btnCancelClick();
    void nbkWizardPageChanged();
    void btnBackClick();
    void btnNextClick();
    void btnBrowseClick();

protected:
    void CreateParams(platform::CreateParamsData& params) override;
    void CreateControls() override;
    // Refused while the files are copied: the run ends before the window does.
    bool CloseQuery() override { return !copying_; }

private:
    install::UpdateSession& session_;
    const package::TUpdObject& root_;
    std::string packageFileName_ = "Data.upd";
    install::Outcome outcome_ = install::Outcome::Cancelled;
    install::InstallLog* log_ = nullptr;
    std::string logFileName_;
    std::optional<std::string> initialFolder_;
    bool force_ = false;

    bool laterPagesCreated_ = false;
    bool copying_ = false;

    // Folder, Ready, Copying and Done: built once, after the Welcome page is on screen.
    void CreateLaterPages();

    void LoadWizardPicture(const package::TUpdObject& root);
    void PlaceWizardPicture();
    void FillPreviewList();
    // Runs the checks page's Next asks; true when every one passed. A refusal is told
    // (GoesOnDespite), and one the user answers by going on asks the rest.
    bool ChecksPass(install::WizardPage page);
    // Tells the user of a refusal; true only when the question it asks is answered by
    // going on ("install again?"). A folder that refuses new files may be handed to an
    // elevated copy from here.
    bool GoesOnDespite(const install::Refusal& refusal);
    // A refusal that ends the wizard: its message, then the window closes with its outcome.
    bool Ends(const install::Refusal& refusal, const std::string& text);
    void RunInstallation();
    // The file run by an elevated copy of this program, while this one waits with the
    // Copying page up and then records the patch level in its own user's hive.
    void RunElevatedInstallation(const std::string& folder);
    // The Copying page up, the bar at zero and Cancel off, before a run.
    void ShowCopyingPage();
    // After a run that came to outcome: its message, if any, and the Done page.
    void EndInstallation(install::Outcome outcome, const std::vector<std::string>& skipped);
};

}  // namespace ui
