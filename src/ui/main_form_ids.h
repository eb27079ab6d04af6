#pragma once

namespace ui {

// Control ids of the wizard window, by which its code and the end-to-end tests find them.
namespace main_form_ids {
inline constexpr const char* kClassName = "TUpdMainForm";
enum : int {
    kBvlImage = 1001,
    kImgWizard,
    kBvlLine,
    kBtnBack,
    kBtnNext,
    kBtnCancel,
    kNbkWizard,
    kLIntro1,
    kLIntro2,
    kLBrowse,
    kImgIcon,
    kEdPath,
    kBtnBrowse,
    kLblPlaceC,
    kBarProgress,
    kLCopy,
    kLCopyFile,
    kLReady,
    kLReadyC,
    kLBrowseC,
    kImgDone,
    kLDone,
    kLstPreview,
    kFirstPage = 1100,  // the pages' panels: kFirstPage + page number
};
}  // namespace main_form_ids

// Pictures of the wizard's design, in the program's resources.
inline constexpr int kWizardPictureResource = 200;
inline constexpr int kFolderIconResource = 201;

}  // namespace ui
