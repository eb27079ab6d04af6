#pragma once
// The wizard window: the picture at the side, five pages in a notebook (Welcome, Folder,
// Ready, Copying, Done) and the Back/Next/Cancel row. Its texts come from the package.
#include <string>
#include <utility>

#include "platform/controls.h"
#include "platform/window.h"

class TUpdObject;

class TUpdMainForm : public platform::Form {
public:
    enum Page : int { kWelcome = 0, kFolder = 1, kReady = 2, kCopying = 3, kDone = 4 };

    // root: the checked package, which outlives the window.
    explicit TUpdMainForm(const TUpdObject& root) : root_(root) {}
    // The package's full path, which an elevated restart is given again.
    void SetPackageFileName(std::string fileName) { packageFileName_ = std::move(fileName); }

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

    void LoadWizardPicture(const TUpdObject& root);
    void PlaceWizardPicture();
    void FillPreviewList();
    // Next on Folder: false, after telling the user, when the folder refuses new files.
    bool FolderTakesFiles();
    void RunInstallation();
};
