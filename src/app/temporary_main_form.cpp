/*
 * Shows the package's title in a small window, as caption, application title and label, with one
 * button that closes it.
 */
#include "app/temporary_main_form.h"

#include "app/startup.h"
#include "platform/application.h"

void TemporaryMainForm::CreateParams(platform::CreateParamsData& params) {
    Form::CreateParams(params);
    params.className = "TUpdMainForm";
    params.clientWidth = 360;
    params.clientHeight = 120;
    params.centerOnShow = true;
}

void TemporaryMainForm::CreateControls() {
    lTitle.Create({.parent = this, .id = 1, .bounds = {12, 12, 336, 60}});
    // Ends at 273 + 75 = 348 and 85 + 23 = 108, which leaves the label's margin of 12 in a 360 by
    // 120 client area.
    btnClose.Create({.parent = this, .id = 2, .bounds = {273, 85, 75, 23}, .text = "Close", .isDefault = true, .isCancel = true});
    btnClose.onClick = [this] { Close(); };
}

void TemporaryMainForm::FormShow() {
    std::string title = GetUpdContent() ? GetUpdContent()->GetContentValue("Title") : std::string();
    SetText(title);
    platform::App().SetTitle(Text());
    lTitle.SetText(title);
}
