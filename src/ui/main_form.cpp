/*
 * Drives the setup wizard from the first page to the end of the run. Next asks the update session
 * for the current page's checks; a refusal is told by GoesOnDespite and stops the page turn unless
 * the user's answer lets the checks go on. On the Ready page, passing checks lead to
 * RunInstallation, which copies on a worker and reports through CopyingPage. A folder or registry
 * key that refuses writing can instead lead to RunElevatedInstallation, which waits for a second
 * process. Either way outcome_ holds the result, and the wizard moves to the Done page or closes.
 * FormShow sets up the Welcome page and FormShown builds the other pages, so their controls exist
 * only after FormShown.
 */
#include "ui/main_form.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "base/long_paths.h"
#include "base/system_error.h"
#include "base/text.h"
#include "base/unicode.h"
#include "install/elevated_handoff.h"
#include "install/install_log.h"
#include "install/installation.h"
#include "install/space_needed.h"
#include "install/transaction.h"
#include "install/write_access.h"
#include "package/applies_to.h"
#include "package/product_key.h"
#include "package/upd_object.h"
#include "platform/application.h"
#include "platform/bitmap.h"
#include "platform/elevation.h"
#include "platform/file_system.h"
#include "ui/answering_run.h"
#include "ui/bmp_image.h"
#include "ui/busy.h"
#include "ui/display_pace.h"
#include "ui/folder_browser.h"
#include "ui/main_form_ids.h"
#include "ui/message_box.h"
#include "ui/packed_picture.h"
#include "ui/wizard_texts.h"

namespace ui {

using namespace main_form_ids;
using base::Format;
using platform::Rect;

namespace {

// Both %s take the package's Title, so FormShow passes it twice.
const char kIntro1[] = "Welcome to the %s Setup program.  This program will install %s on your computer.";
const char kIntro2[] =
    "It is strongly recommended that you exit all Windows programs before running this Setup program.\r\n\r\n"
    "Click Cancel to quit Setup and then close any programs you have running.  Click Next to continue with the "
    "Setup program.\r\n\r\n\r\n"
    "WARNING: This program is protected by copyright law and international treaties.\r\n\r\n"
    "Copying or distributing this program, or any part of it, without written permission may lead to severe "
    "civil and criminal penalties, and any offenders will be prosecuted to the fullest extent of the law.";
const char kBrowse[] = "Please select the location of the %s installation folder.";
const char kContinue[] = "Click %s to continue.";
const char kReadyText[] =
    "The %s is now ready to install.\r\n\r\nShown below are the files to be updated. You should make copies of "
    "any of these files you wish to preserve before continuing.";
const char kCopyText[] = "Please wait while the %s files are installed.";
const char kDoneText[] = "%s has now been installed on your computer.";
const char kNextCaption[] = "&Next >";
// The wizard shows a picture of about 101 x 247 pixels (75 KB at 24 bits); a larger
// file is refused before it is copied and decoded, which takes it several times over.
constexpr int64_t kMaxPictureBytes = int64_t{4} << 20;

// Drops each '&' so that a button caption can stand in running text: "&Next" becomes "Next". A
// doubled "&&" vanishes as well.
std::string WithoutHotKey(const std::string& caption) {
    std::string out;
    for (char c : caption)
        if (c != '&') out.push_back(c);
    return out;
}

// The design's picture from the program's resources, where it is a bitmap file packed
// with zlib; none when it is missing or does not unpack.
platform::Bitmap ResourcePicture(int id) {
    const HMODULE module = GetModuleHandleW(nullptr);
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_RCDATA);
    // A null from any of the three steps is carried on to the single test below, so a missing
    // resource ends as an empty bitmap.
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const auto* packed = static_cast<const unsigned char*>(loaded ? LockResource(loaded) : nullptr);
    if (!packed) return platform::Bitmap();
    try {
        const std::vector<unsigned char> bytes =
            UnpackPicture({packed, SizeofResource(module, found)}, static_cast<size_t>(kMaxPictureBytes));
        const DibImage dib = DecodeBmp(bytes.data(), bytes.size());
        return platform::BitmapFromDib(dib.info, dib.pixels);
    } catch (const std::exception&) {
        // A picture that fails to unpack or decode gives an empty bitmap, so the window is still
        // created.
        return platform::Bitmap();
    }
}

HICON ResourceIcon(int id) {
    // Shared icons live as long as the process, as Image::SetIcon expects.
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, 32, 32,
                                         LR_SHARED));
}

// The wizard's locked-file question and progress, shown on the Copying page.
class CopyingPage : public install::ReportsIgnored {
public:
    explicit CopyingPage(TUpdMainForm& form) : form_(form) {}
    void progress(int percent) override { form_.barProgress.SetPosition(percent); }
    void showFile(const std::string& relativePath, int64_t fileBytes) override {
        form_.lCopyFile.SetTextUnpainted(relativePath);  // painted once, just below
        // The pace weighs the file's size and the time now to choose between the two ways of
        // painting the new name.
        if (pace_.RoundDue(fileBytes, DisplayPace::Clock::now()))
            form_.lCopyFile.Repaint();
        else
            form_.lCopyFile.PaintNow();
    }
    bool askSkip(const std::string& targetPath) override {
        platform::DiscardQueuedInput();  // a key pressed during the copy must not answer the question
        // Every answer but Cancel counts as leaving this file out and going on with the rest.
        if (ShowMessageBox(Format(wizard_texts::kFileLocked, {targetPath}), kDialogError, kButtonSetOkCancel) !=
            kResultCancel) {
            // Noted before the run goes on, so that the closing message can name the file.
            skipped.push_back(targetPath);
            return true;
        }
        return false;  // the run rolls back; EndInstallation says so and closes the window
    }
    void linkRefused(const std::string& path, const std::string& resolvedPath) override {
        platform::DiscardQueuedInput();
        ShowMessageBox(Format(wizard_texts::kLinkOutsideFolder, {path, resolvedPath}), kDialogError, kButtonSetCancel);
    }
    void looseFileRefused(const std::string& reason) override {
        ShowMessageBox("Unable to install update. " + reason, kDialogError, kButtonSetCancel);
    }
    void backupRefused(const std::string& reason) override {
        ShowMessageBox(Format(wizard_texts::kBackupRefused, {reason}), kDialogError, kButtonSetCancel);
    }

    // Targets the user chose to leave out, in the order they were asked about. RunInstallation
    // hands them to EndInstallation once the run is over.
    std::vector<std::string> skipped;

private:
    TUpdMainForm& form_;
    DisplayPace pace_;
};

// Keeps the busy state for the whole run, however it ends.
struct BusyScope {
    // RunInstallation declares its scope first, so EndBusy runs last there, after EndInstallation
    // has shown its messages.
    BusyScope() { BeginBusy(); }
    ~BusyScope() { EndBusy(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

// Sets a flag for a scope, however it ends.
class FlagScope {
public:
    // The end of the scope sets the flag to false, not to its earlier value, so two scopes on the
    // same flag must not be nested.
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

void TUpdMainForm::CreateParams(platform::CreateParamsData& params) {
    // The base class fills in its defaults first; the lines below then replace some of them or,
    // for the style, clear one bit.
    Form::CreateParams(params);
    params.className = kClassName;
    // Children paint over the wizard's own background; the picture's frame and the line
    // are drawn around them.
    params.style &= ~WS_CLIPCHILDREN;
    // The layout keeps 12 units free at the right: the notebook (128 + 330), the line (12 + 446)
    // and Cancel (378 + 80) all end at 458, and 458 + 12 = 470.
    params.clientWidth = 470;
    params.clientHeight = 322;
    params.centerOnShow = true;
    // Given at creation, the caption costs nothing more when it is shown.
    params.caption = root_.GetContentValue("Title");
}

void TUpdMainForm::CreateControls() {
    // Creation order is the tab order: the page's controls first, then the button row.
    // The pages after Welcome fill their own panels later, which keeps that order.
    bvlImage.Create({this, kBvlImage, Rect{11, 11, 103, 249}});
    // One unit inside bvlImage on each side: 11 + 1 = 12, 103 - 2 = 101, 249 - 2 = 247.
    // PlaceWizardPicture keeps the same relation.
    imgWizard.Create({this, kImgWizard, Rect{12, 12, 101, 247}});
    imgWizard.SetPicture(ResourcePicture(kWizardPictureResource));

    // The five pages are numbered by the Page enum, so a page added or moved there must be matched
    // here and in the switches on the page index.
    nbkWizard.Create({this, kNbkWizard, Rect{128, 12, 330, 249}, 5, kFirstPage});
    nbkWizard.onPageChanged = [this] { nbkWizardPageChanged(); };

    platform::Panel& welcome = nbkWizard.Page(kWelcome);
    lIntro1.Create({&welcome, kLIntro1, Rect{0, 0, 330, 44}});
    lIntro2.Create({&welcome, kLIntro2, Rect{0, 52, 330, 197}});

    bvlLine.Create({this, kBvlLine, Rect{12, 273, 446, 2}, platform::BevelShape::HorizontalLine});
    lblPlaceC.Create({this, kLblPlaceC, Rect{12, 289, 150, 18}, "Update Setup", false});
    lblPlaceC.SetEnabled(false);  // drawn grey, like an engraved product mark
    // Back ends where Next begins (205 + 80 = 285), so the two look like one pair; Cancel stands
    // 13 units apart (365 to 378).
    btnBack.Create({this, kBtnBack, Rect{205, 285, 80, 25}});
    btnNext.Create({this, kBtnNext, Rect{285, 285, 80, 25}, "", true});
    btnCancel.Create({this, kBtnCancel, Rect{378, 285, 80, 25}, "", false, true});
    btnBack.onClick = [this] { btnBackClick(); };
    btnNext.onClick = [this] { btnNextClick(); };
    btnCancel.onClick = [this] { btnCancelClick(); };
}

// Fills the notebook's remaining four panels. FormShown calls this once, before it gives these
// controls their texts.
void TUpdMainForm::CreateLaterPages() {
    platform::Panel& folder = nbkWizard.Page(kFolder);
    lBrowse.Create({&folder, kLBrowse, Rect{0, 0, 330, 44}});
    imgIcon.Create({&folder, kImgIcon, Rect{0, 52, 32, 32}});
    imgIcon.SetIcon(ResourceIcon(kFolderIconResource));
    // The row fills the page's width: 44 + 196 = 240, a gap of 8, then Browse from 248 to 330.
    edPath.Create({&folder, kEdPath, Rect{44, 57, 196, 22}});
    btnBrowse.Create({&folder, kBtnBrowse, Rect{248, 56, 82, 24}});
    btnBrowse.onClick = [this] { btnBrowseClick(); };
    lBrowseC.Create({&folder, kLBrowseC, Rect{0, 229, 330, 18}});

    platform::Panel& ready = nbkWizard.Page(kReady);
    lReady.Create({&ready, kLReady, Rect{0, 0, 330, 80}});
    // The list ends at 84 + 138 = 222, which leaves 7 units above the "Click Next" line at 229.
    lstPreview.Create({&ready, kLstPreview, Rect{0, 84, 330, 138}});
    lReadyC.Create({&ready, kLReadyC, Rect{0, 229, 330, 18}});

    platform::Panel& copying = nbkWizard.Page(kCopying);
    lCopy.Create({&copying, kLCopy, Rect{0, 0, 330, 44}});
    barProgress.Create({&copying, kBarProgress, Rect{0, 56, 330, 20}});
    lCopyFile.Create({&copying, kLCopyFile, Rect{0, 84, 330, 44}, "", true, true});

    platform::Panel& done = nbkWizard.Page(kDone);
    // Created without a picture; FormShown copies the one imgIcon has.
    imgDone.Create({&done, kImgDone, Rect{0, 0, 32, 32}});
    lDone.Create({&done, kLDone, Rect{44, 8, 286, 60}});
    // Set last, so FormShown skips the build only after all four pages are complete.
    laterPagesCreated_ = true;
}

// Touches only controls made by CreateControls. Texts for the later pages must wait for FormShown,
// since those controls do not exist yet at the first show.
void TUpdMainForm::FormShow() {
    const std::string title = root_.GetContentValue("Title");
    // The caption was already given at creation, so this normally finds nothing to change.
    if (Text() != title) SetText(title);
    platform::App().SetTitle(title);

    btnBack.SetText("< &Back");
    btnNext.SetText(kNextCaption);
    btnCancel.SetText("Cancel");
    lIntro1.SetText(Format(kIntro1, {root_.GetContentValue("Title"), root_.GetContentValue("Title")}));
    lIntro2.SetText(kIntro2);
    // A bad picture is reported, but it must not leave the window half set up: the box is
    // placed and the Welcome page's rules applied all the same.
    std::string pictureError;
    try {
        LoadWizardPicture(root_);
    } catch (...) {
        // Kept as text so that it can be reported after the window is set up.
        pictureError = platform::CurrentExceptionText();
    }
    PlaceWizardPicture();

    nbkWizard.SetPageIndex(kWelcome);
    nbkWizardPageChanged();  // the notebook raises nothing when Welcome is shown already

    // Comes last, so the user sees the message over a finished Welcome page.
    if (!pictureError.empty()) platform::App().ReportError(pictureError);
}

// Completes the wizard behind the Welcome page. The build must come first, because every line
// after it writes to a control of a later page.
void TUpdMainForm::FormShown() {
    if (!laterPagesCreated_) CreateLaterPages();
    // Gives "Click Next to continue.", shared by the Folder and Ready pages.
    const std::string continueLine = Format(kContinue, {WithoutHotKey("&Next")});
    lBrowse.SetText(Format(kBrowse, {root_.GetContentValue("Product")}));
    lBrowseC.SetText(continueLine);
    lReady.SetText(Format(kReadyText, {root_.GetContentValue("Title")}));
    lReadyC.SetText(continueLine);
    lCopy.SetText(Format(kCopyText, {root_.GetContentValue("Title")}));
    lDone.SetText(Format(kDoneText, {root_.GetContentValue("Title")}));
    // Needs the icon that CreateLaterPages gave imgIcon.
    imgDone.CopyPictureFrom(imgIcon);
    btnBrowse.SetText("B&rowse...");
    // Only a starting value: ChecksPass and RunInstallation read edPath again, so what the user
    // types or browses to is what counts.
    edPath.SetText(session_.ChooseFolder(initialFolder_).folder);
}

// Puts the package's own picture in place of the built-in one. With no Content or Bitmap node, or
// with empty data, it returns early and the picture from CreateControls stays. A picture over the
// size limit or one that does not decode throws, and FormShow turns that into a report.
void TUpdMainForm::LoadWizardPicture(const package::TUpdObject& root) {
    const package::TUpdObject* content = root.FindChild("Content");
    const package::TUpdObject* bitmap = content ? content->FindChild("Bitmap") : nullptr;
    if (!bitmap || !bitmap->Data || bitmap->Data->Size() <= 0) return;
    if (bitmap->Data->Size() > kMaxPictureBytes) throw std::runtime_error("Bitmap image is not valid");
    bitmap->Data->Seek(0);
    std::vector<unsigned char> bytes = bitmap->Data->Bytes();
    DibImage dib = DecodeBmp(bytes.data(), bytes.size());
    imgWizard.SetPicture(platform::BitmapFromDib(dib.info, dib.pixels));
}

// Sets the picture's box to 101 x 247 around the centre it has now, whatever size it had. For left
// 12 and width 101 the sum is 125, half of it 62, less 50 gives 12 again, so repeating the call
// moves nothing. A box 121 wide at left 12 would move to 72 - 50 = 22.
void TUpdMainForm::PlaceWizardPicture() {
    const Rect design = imgWizard.DesignBounds();
    const Rect box{(2 * design.left + design.width) / 2 - 50, (2 * design.top + design.height) / 2 - 123, 101, 247};
    imgWizard.SetDesignBounds(box);
    // The frame follows the picture, one unit outside it on every side.
    bvlImage.SetDesignBounds({box.left - 1, box.top - 1, box.width + 2, box.height + 2});
}

// Applies the rules of the page now shown: which buttons are visible, where the focus goes and, on
// Ready, the file list. It runs through the notebook's onPageChanged, and FormShow also calls it
// directly, so it must bear being run twice for one page.
void TUpdMainForm::nbkWizardPageChanged() {
    const int page = nbkWizard.PageIndex();
    btnBack.SetVisible(page == kFolder || page == kReady);
    // Must come before the switch: a hidden button cannot take the focus, and going back from
    // another page may find Next in either state.
    btnNext.SetVisible(page != kCopying && page != kDone);
    switch (page) {
    case kWelcome:
        btnNext.SetFocus();
        break;
    case kFolder:
        edPath.SetFocus();
        break;
    case kReady:
        // Filled anew on each visit; FillPreviewList clears the list first, so going back and
        // forth adds no duplicates.
        FillPreviewList();
        btnNext.SetFocus();
        break;
    case kCopying:
    case kDone:
        // Only the caption and the default role change; the click still goes to btnCancelClick,
        // which closes the window.
        btnCancel.SetText("Close");
        // Enter closes the Done page, now that Next is gone.
        btnCancel.SetDefault(true);
        btnCancel.SetFocus();
        break;
    }
}

// Lists the package's files by their entry paths, in package order. Entries with an empty name are
// left out, so the list may hold fewer lines than FileEntryCount. The update bracket spares a
// redraw for each line.
void TUpdMainForm::FillPreviewList() {
    lstPreview.BeginUpdate();
    lstPreview.Clear();
    for (int i = 0; i < package::FileEntryCount(root_); ++i) {
        const std::string& name = package::FileEntry(root_, i).Name;
        if (!name.empty()) lstPreview.Add(package::EntryPath(name));
    }
    lstPreview.EndUpdate();
}

// Close asks CloseQuery, which refuses while copying_ is set.
void TUpdMainForm::btnCancelClick() { Close(); }

// Steps back one page from Ready or Folder and does nothing on the others. No check is run, as
// Next asks them again on the way forward.
void TUpdMainForm::btnBackClick() {
    if (nbkWizard.PageIndex() == kReady) nbkWizard.SetPageIndex(kFolder);
    else if (nbkWizard.PageIndex() == kFolder) nbkWizard.SetPageIndex(kWelcome);
}

// Moves on only when the page's checks pass. Ready does not turn the page itself: RunInstallation
// does so through ShowCopyingPage. Copying and Done have no case, as Next is hidden there.
void TUpdMainForm::btnNextClick() {
    switch (nbkWizard.PageIndex()) {
    case kWelcome:
        if (ChecksPass(install::WizardPage::Welcome)) nbkWizard.SetPageIndex(kFolder);
        break;
    case kFolder:
        if (ChecksPass(install::WizardPage::Folder)) nbkWizard.SetPageIndex(kReady);
        break;
    case kReady:
        if (ChecksPass(install::WizardPage::Ready)) RunInstallation();
        break;
    }
}

// Runs the session's checks in a loop, each pass starting after the last refusal the user chose to
// pass over. For instance, if AlreadyInstalled refuses and the user answers Yes, force is set,
// after becomes AlreadyInstalled and the next pass asks only the steps behind it. The loop ends
// when no refusal is left or when GoesOnDespite returns false.
bool TUpdMainForm::ChecksPass(install::WizardPage page) {
    install::CheckRequest request;
    request.mode = install::CheckMode::Wizard;
    request.folder = edPath.Text();
    request.force = force_;
    request.programFolder = platform::App().ProgramFolder();
    // Empty on the first pass, so that the checks start from the page's first one.
    std::optional<install::CheckStep> after;
    bool recoveryTold = page != install::WizardPage::Folder;  // only the Folder page's Next recovers
    for (;;) {
        const std::optional<install::Refusal> refusal = session_.RunChecks(request, page, after);
        // A run rolled back is told even when a later row refuses.
        if (!recoveryTold && !install::OutcomeOf(session_.LastRecovery())) {
            const std::string message =
                wizard_texts::RecoveryMessage(session_.LastRecovery(), root_.GetContentValue("Product"));
            if (!message.empty()) ShowMessageBox(message, kDialogInformation, kButtonOk);
            // Set even when there was nothing to say, so a second pass of the loop does not tell
            // the same recovery again.
            recoveryTold = true;
        }
        if (!refusal) return true;
        if (!GoesOnDespite(*refusal)) return false;
        // "Install again?" answered Yes: the rows after it are asked.
        request.force = true;
        after = refusal->step;
    }
}

// Each refusal ends in one of three ways: a case that sets text and breaks gets the common error
// box at the end and leaves the page up; a question returns the user's answer; a call to Ends also
// closes the window.
bool TUpdMainForm::GoesOnDespite(const install::Refusal& refusal) {
    const std::string& product = root_.GetContentValue("Product");
    std::string text;
    switch (refusal.step) {
    case install::CheckStep::CommandLine:
    case install::CheckStep::Package: return false;  // asked before the wizard opens
    case install::CheckStep::Folder:
        text = refusal.folder.tooLong()
                   ? Format(wizard_texts::kFolderPathTooLong,
                            {refusal.folder.folder, std::to_string(refusal.folder.longestTarget),
                             std::to_string(base::kMaxExtendedPathUnits)})
                   : Format(wizard_texts::kInvalidInstallFolder, {product});
        break;
    case install::CheckStep::AlreadyInstalled:
    case install::CheckStep::AlreadyInstalledAfterRecovery:
        return ShowMessageBox(Format(wizard_texts::kAlreadyInstalled,
                                     {root_.GetContentValue("Title"), root_.GetContentValue("PatchLevel")}),
                              kDialogConfirmation, kButtonYes | kButtonNo) == kResultYes;
    case install::CheckStep::ProductRunning: text = Format(wizard_texts::kProductStillRunning, {product}); break;
    case install::CheckStep::AppliesTo:
    case install::CheckStep::AppliesToAfterRecovery:
        text = Format(wizard_texts::kWrongBase, {root_.GetContentValue("Title"), product,
                                                 package::LevelsText(refusal.base.appliesTo),
                                                 package::LevelText(refusal.base.level)});
        break;
    case install::CheckStep::WriteAccess: {
        // The button that starts an elevated copy is offered only where elevation is possible;
        // otherwise the box has just Cancel.
        const bool elevate = platform::CanElevate();
        // Denied access to the folder names the folder; any other refusal of this step names the
        // registry key.
        text = refusal.access.folder == install::FolderWriteAccess::AccessDenied
                   ? Format(wizard_texts::kNoWritePermission, {session_.CheckedFolder()})
                   : Format(wizard_texts::kNoKeyPermission, {package::ProductKey(root_).Name()});
        if (ShowMessageBox(text, kDialogError, elevate ? kButtonSetElevateCancel : kButtonSetCancel) == kResultElevate)
            RunElevatedInstallation(session_.CheckedFolder());
        // False even after an elevated run that succeeded: that run has already chosen its own
        // page or closed the window, and true would let btnNextClick turn to Ready.
        return false;
    }
    case install::CheckStep::Claim:
        switch (refusal.claim.result) {
        case install::Claim::Result::Taken: return true;
        case install::Claim::Result::Held:
            // Another copy may finish soon: the user may try again.
            text = Format(wizard_texts::kAnotherRunActive, {product});
            break;
        case install::Claim::Result::LinkRefused:
            return Ends(refusal, Format(wizard_texts::kRecoveryLinkRefused, {refusal.claim.path, refusal.claim.linkTarget}));
        case install::Claim::Result::OpenToOthers:
            return Ends(refusal, Format(wizard_texts::kRecoveryOpenToOthers, {refusal.claim.path, refusal.claim.account}));
        case install::Claim::Result::NotWritable:
            return Ends(refusal, Format(wizard_texts::kBackupRefused, {refusal.claim.problem}));
        }
        break;
    case install::CheckStep::Recovery: return Ends(refusal, wizard_texts::RecoveryMessage(refusal.recovery, product));
    case install::CheckStep::FreeSpace:
        // The need is rounded up and the free space down, so a narrow shortage still shows: 10.4
        // needed against 10.2 free reads as 11 and 10. Free space that is not known is shown as 0.
        text = Format(wizard_texts::kNotEnoughSpace,
                      {refusal.space.folder, install::Megabytes(refusal.space.needed, install::Rounding::Up),
                       install::Megabytes(refusal.space.free.value_or(0), install::Rounding::Down)});
        break;
    }
    ShowMessageBox(text, kDialogError, kButtonSetCancel);
    return false;
}

// Returns false so that GoesOnDespite can pass the result straight on and stop the checks. The
// message comes before Close, while the window is still there behind it.
bool TUpdMainForm::Ends(const install::Refusal& refusal, const std::string& text) {
    ShowMessageBox(text, kDialogError, kButtonSetCancel);
    outcome_ = refusal.outcome;
    Close();
    return false;
}

// An empty result means the text in edPath stays as it is.
void TUpdMainForm::btnBrowseClick() {
    if (auto folder = BrowseInstallFolderStep(Handle(), root_)) edPath.SetText(*folder);
}

void TUpdMainForm::ShowCopyingPage() {
    barProgress.SetPosition(0);
    lCopyFile.SetText("");
    nbkWizard.SetPageIndex(kCopying);
    // Paints the new page now, before the caller starts its long work.
    Update();
    // Comes after the page change, whose handler gives the focus to this button; a disabled button
    // could not take it. Whoever ends the run on the Done page must enable it again.
    btnCancel.SetEnabled(false);
}

// Runs the copy in this process and waits for its end. The texts it needs are read from the
// controls before the worker starts, so the worker itself does not touch them.
void TUpdMainForm::RunInstallation() {
    BusyScope busy;
    ShowCopyingPage();
    // Whatever escapes the run goes to the error report and leaves the wizard here.
    outcome_ = install::Outcome::UnexpectedError;
    CopyingPage page(*this);
    install::InstallLog noLog;
    // With no log set, an empty local one is used, so the observer below needs no null test.
    install::InstallLog& log = log_ ? *log_ : noLog;
    const std::string folder = edPath.Text();
    const std::string programFolder = platform::App().ProgramFolder();
    install::InstallOutcome run;
    {
        // The copy runs on a worker; this thread keeps the window answering, but nothing
        // closes it until the run has ended.
        FlagScope copying(copying_);
        run = RunAnswering(page, [&](install::InstallObserver& shown) {
            // Wraps the observer RunAnswering supplies, so that each report reaches both the page
            // and the log.
            install::LoggedInstallObserver observer(shown, log);
            return session_.Run(folder, programFolder, observer);
        });
    }
    platform::DiscardQueuedInput();
    // Must stay outside the block above: while copying_ is set, CloseQuery would refuse the Close
    // calls in EndInstallation.
    EndInstallation(install::OutcomeOf(run), page.skipped);
}

// Hands the run to a second, elevated process and takes over its result. Everything that can
// refuse is asked before the folder is released, and nothing on screen changes until that process
// has really started.
void TUpdMainForm::RunElevatedInstallation(const std::string& folder) {
    // Drive letters mapped by the user may not exist for an elevated process, so the folder is
    // passed on as a path without one. If that cannot be found, the run is not started.
    const std::optional<std::string> reachable = platform::PathWithoutMappedDrive(folder);
    if (!reachable) {
        ShowMessageBox(Format(wizard_texts::kMappedDriveNotResolved, {folder}), kDialogError, kButtonSetCancel);
        return;
    }
    // Files the administrator's copy installs are no update until this copy records the
    // level: asked before, not found out after.
    if (!install::FirstCopyCanRecordLevel(root_)) {
        ShowMessageBox(Format(wizard_texts::kNoKeyPermission, {package::ProductKey(root_).Name()}), kDialogError,
                       kButtonSetCancel);
        return;
    }
    // The elevated copy writes, so it holds the lock; it works only with the proof this
    // copy holds until the copy has ended.
    const platform::ElevationProof proof;
    session_.ReleaseFolder();
    // Carries the folder as reachable, not as typed, and the token of the proof above. That proof
    // is a local of the whole function, so it lasts past the wait below.
    const install::HandOff handOff{packageFileName_, *reachable,         session_.PreviousPatchLevel(), logFileName_,
                                   session_.Links(), session_.BackupAfter(), proof.Token()};
    platform::ElevatedStart start =
        platform::RunElevated(platform::App().ExeName(), install::HandOffParameters(handOff), Handle());
    switch (start.status) {
    case platform::ElevatedStart::Status::Declined:
        return;  // the user said no to the prompt: back to the Folder page
    // As with a declined prompt, outcome_ and the page are unchanged, so the user can press Next
    // again and the checks start over.
    case platform::ElevatedStart::Status::Failed:
        ShowMessageBox(Format(wizard_texts::kElevatedStartFailed, {base::SystemErrorText(start.error)}), kDialogError,
                       kButtonSetCancel);
        return;
    case platform::ElevatedStart::Status::Started:
        break;
    }

    BusyScope busy;
    ShowCopyingPage();
    // After ShowCopyingPage, which empties this label.
    lCopyFile.SetText(wizard_texts::kElevatedRunning);
    outcome_ = install::Outcome::UnexpectedError;
    const unsigned long code = platform::App().WaitForProcess(start.process);
    platform::DiscardQueuedInput();
    // The elevated copy is part of this run: its code is this run's outcome, and a
    // per-user product's patch level is recorded here, in this user's hive.
    CopyingPage page(*this);
    install::InstallLog noLog;
    install::LoggedInstallObserver observer(page, log_ ? *log_ : noLog);
    const install::Outcome outcome = install::OutcomeOfElevatedCopy(code, root_, observer);
    if (outcome == install::Outcome::LevelNotRecorded)
        ShowMessageBox(Format(wizard_texts::kPatchLevelNotRecorded, {root_.GetContentValue("RegRoot")}), kDialogError,
                       kButtonSetCancel);
    switch (outcome) {
    case install::Outcome::Installed:
    case install::Outcome::FilesSkipped:  // the elevated copy named them
        // The empty list keeps EndInstallation from showing a second message about skipped files,
        // while the Done page still says that some were skipped.
        EndInstallation(outcome, {});
        return;
    case install::Outcome::LevelNotRecorded:
        outcome_ = outcome;
        // Enabled before the page turns to Done, whose handler puts the focus on this button.
        btnCancel.SetEnabled(true);
        nbkWizard.SetPageIndex(kDone);
        return;
    case install::Outcome::FileNotWritten:      // stopped at the question the elevated copy asked
    case install::Outcome::RollbackIncomplete:  // the elevated copy said so
        outcome_ = outcome;
        Close();
        return;
    // Any other result, such as a lack of space, is told in the words of OutcomeText and ends the
    // wizard.
    default:
        outcome_ = outcome;
        ShowMessageBox(Format(wizard_texts::kElevatedRunRefused, {install::OutcomeText(outcome)}), kDialogError,
                       kButtonSetCancel);
        Close();
        return;
    }
}

// Replaces the UnexpectedError set before the run with the real result. Outcomes that undid or
// refused the run are told where needed and close the window; the others break out of the switch
// and reach the Done page. copying_ must be false by now, or the window would not close.
void TUpdMainForm::EndInstallation(install::Outcome outcome, const std::vector<std::string>& skipped) {
    outcome_ = outcome;
    const std::string product = root_.GetContentValue("Product");
    switch (outcome) {
    case install::Outcome::FileNotWritten:
        // An information box, not an error: this outcome follows from the user's own Cancel at the
        // locked-file question.
        ShowMessageBox(Format(wizard_texts::kRunRolledBack, {product}), kDialogInformation, kButtonOk);
        Close();
        return;
    case install::Outcome::PatchLevelNotRecorded:
        ShowMessageBox(Format(wizard_texts::kPatchLevelRolledBack, {package::ProductKey(root_).Name()}), kDialogError,
                       kButtonSetCancel);
        Close();
        return;
    case install::Outcome::RollbackIncomplete:
        ShowMessageBox(Format(wizard_texts::kRollbackIncomplete, {product}), kDialogError, kButtonSetCancel);
        Close();
        return;
    case install::Outcome::NotEnoughSpace:
        ShowMessageBox(Format(wizard_texts::kDiskFullRolledBack, {product}), kDialogError, kButtonSetCancel);
        Close();
        return;
    case install::Outcome::PackageRefused:
    case install::Outcome::LinkOutsideFolder:
    case install::Outcome::BackupOpenToOthers:
    case install::Outcome::FolderNotWritable:
        Close();  // the run's observer said why
        return;
    case install::Outcome::FilesSkipped:
        // Empty when an elevated copy did the work, since that copy has already named the files.
        if (!skipped.empty())
            ShowMessageBox(wizard_texts::SkippedFilesMessage(skipped, product), kDialogError, kButtonSetCancel);
        // Replaces the "has now been installed" text that FormShown put there.
        lDone.SetText(Format(wizard_texts::kDoneSkipped, {root_.GetContentValue("Title"), product}));
        break;
    default:
        break;
    }
    // Undoes ShowCopyingPage, and must come before the page change, whose handler gives this
    // button the focus.
    btnCancel.SetEnabled(true);
    nbkWizard.SetPageIndex(kDone);
}

}  // namespace ui
