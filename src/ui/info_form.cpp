#include "ui/info_form.h"

#include <memory>

#include "platform/application.h"

namespace ui {

namespace {

// Process-wide; the application object owns the window itself.
TUpdInfoForm* loadWindow = nullptr;

constexpr int kOffScreen = -10000;
constexpr char kCaption[] = "Update";
// The program's icon in design units (SM_CXICON at 96 DPI); the layer scales the box.
constexpr int kIconSize = 32;

}  // namespace

TUpdInfoForm::~TUpdInfoForm() {
    if (loadWindow == this) loadWindow = nullptr;
}

void TUpdInfoForm::CreateParams(platform::CreateParamsData& params) {
    params.className = kInfoFormClass;
    // No close box: the load cannot be stopped halfway.
    params.style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
    params.exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    platform::DialogUnits u = platform::App().Units();
    params.clientWidth = u.X(200);
    params.clientHeight = u.Y(8) + kIconSize + u.Y(6) + u.Y(10) + u.Y(8);
    params.centerOnShow = true;
    params.caption = kCaption;  // set again on each show, which then costs nothing
}

void TUpdInfoForm::CreateControls() {
    platform::DialogUnits u = platform::App().Units();
    const int marginX = u.X(8), marginY = u.Y(8);
    const int icon = kIconSize;
    const int width = u.X(200);  // the client width, in design units
    Image1.Create({.parent = this, .id = kInfoImageId, .bounds = {marginX, marginY, icon, icon}});
    Image1.SetIcon(platform::App().ProgramIcon());
    int textLeft = marginX + icon + u.X(8);
    l1.Create({.parent = this,
               .id = kInfoLabelId,
               .bounds = {textLeft, marginY, width - textLeft - marginX, icon},
               .text = "Please wait while the update is being loaded..."});
    prgBar.Create({.parent = this,
                   .id = kInfoProgressId,
                   .bounds = {marginX, marginY + icon + u.Y(6), width - 2 * marginX, u.Y(10)}});
}

void ShowLoadWindow() {
    if (!loadWindow) {
        auto form = std::make_unique<TUpdInfoForm>();
        form->Create();
        loadWindow = &platform::App().Own(std::move(form));
        loadWindow->SetLeft(kOffScreen);
    }
    if (loadWindow->Text() != kCaption) loadWindow->SetText(kCaption);
    loadWindow->Show();
    // The caller's long work starts right away: paint now, not when the loop runs.
    loadWindow->Update();
}

void HideLoadWindow() {
    if (!loadWindow) return;
    // Hidden first: moving a window that is still on screen costs a round of the display.
    loadWindow->Hide();
    loadWindow->SetLeft(kOffScreen);
}

void SetLoadProgress(int position) {
    if (!loadWindow || !loadWindow->Visible()) return;
    loadWindow->prgBar.SetPosition(position);
    loadWindow->Update();
}

TUpdInfoForm* LoadWindow() { return loadWindow; }

}  // namespace ui
