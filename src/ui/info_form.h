#pragma once
// The loading window: a small window with a progress bar, shown while the update package
// is read at start-up. One instance at most, owned by the application object.
#include "platform/controls.h"
#include "platform/window.h"

namespace ui {

inline constexpr const char* kInfoFormClass = "TUpdInfoForm";
enum : int { kInfoImageId = 101, kInfoLabelId = 102, kInfoProgressId = 103 };

class TUpdInfoForm : public platform::Form {
public:
    platform::Image Image1;
    platform::Label l1;
    platform::ProgressBar prgBar;
    ~TUpdInfoForm() override;

protected:
    void CreateParams(platform::CreateParamsData& params) override;
    void CreateControls() override;
};

// Creates the loading window on first use (off screen, left edge -10000), captions it
// "Update", shows it centred on the screen and paints it at once.
void ShowLoadWindow();
// Moves the loading window off screen and hides it; it stays for a later show.
void HideLoadWindow();
// Sets the progress bar (0 to 100) and paints at once, only while the window is visible.
void SetLoadProgress(int position);
// The loading window, or nullptr before the first ShowLoadWindow.
TUpdInfoForm* LoadWindow();

}  // namespace ui
