#pragma once
// A stand-in main window until the wizard window joins the program: it shows the
// package's title and ends the program when it closes. Same window class name as the
// wizard, so that tests that look for the main window find it.
#include "platform/controls.h"
#include "platform/window.h"

class TemporaryMainForm : public platform::Form {
public:
    platform::Label lTitle;
    platform::Button btnClose;

protected:
    void CreateParams(platform::CreateParamsData& params) override;
    void CreateControls() override;
    void FormShow() override;
};
