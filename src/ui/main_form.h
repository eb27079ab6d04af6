#pragma once
// The wizard window: the picture at the side, five pages in a notebook (Welcome, Folder,
// Ready, Copying, Done) and the Back/Next/Cancel row. Its texts come from the package.
#include <string>
#include <utility>

#include "install/exit_codes.h"
#include "platform/controls.h"
#include "platform/window.h"

class InstallLog;
class TUpdObject;

class TUpdMainForm : public platform::Form {
public:
    enum Page : int { kWelcome = 0, kFolder = 1, kReady = 2, kCopying = 3, kDone = 4 };

    // root: the checked package, which outlives the window.
    explicit TUpdMainForm(const TUpdObject& root) : root_(root) {}
    // The package's full path, which an elevated restart is given again.
    void SetPackageFileName(std::string fileName) { packageFileName_ = std::move(fileName); }

    // The wizard's outcome as an exit code (install/exit_codes.h): "cancelled" until the
    // installation begins, then what the run came to.
    int ExitCode() const { return exitCode_; }
    // Records the checks and the run in log too; the log outlives the window.
    void SetLog(InstallLog* log) { log_ = log; }
    // A folder from the command line (/dir), shown in edPath instead of the prefill.
    void SetInitialFolder(std::string folder) { initialFolder_ = std::move(folder); }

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

private:
    const TUpdObject& root_;
    std::string packageFileName_ = "Data.upd";
    int exitCode_ = exit_codes::kCancelled;
    InstallLog* log_ = nullptr;
    std::string initialFolder_;

    bool laterPagesCreated_ = false;

    void Log(const std::string& text);
    // Folder, Ready, Copying and Done: built once, after the Welcome page is on screen.
    void CreateLaterPages();

    void LoadWizardPicture(const TUpdObject& root);
    void PlaceWizardPicture();
    void FillPreviewList();
    // Next on Folder: false, after telling the user, when the folder refuses new files.
    bool FolderTakesFiles();
    void RunInstallation();
};
