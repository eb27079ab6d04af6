#pragma once
// The one way messages reach the user: a modal message dialog of our own (the system's
// MessageBox cannot show a set with Cancel alone), with the busy state lifted while it is up.
#include <cstdint>
#include <functional>
#include <string>

namespace ui {

// Dialog types: caption and icon.
enum : int {
    kDialogWarning = 0,       // "Warning", exclamation icon
    kDialogError = 1,         // "Error", error (hand) icon
    kDialogInformation = 2,   // "Information", information icon
    kDialogConfirmation = 3,  // "Confirm", question icon
    kDialogCustom = 4,        // the application's title, no icon
};

// Buttons: bit n of a button set shows button n; they stand in this order.
enum : int {
    kButtonYes = 1 << 0,
    kButtonNo = 1 << 1,
    kButtonOk = 1 << 2,
    kButtonCancel = 1 << 3,
    kButtonAbort = 1 << 4,
    kButtonRetry = 1 << 5,
    kButtonIgnore = 1 << 6,
    kButtonAll = 1 << 7,
    kButtonNoToAll = 1 << 8,
    kButtonYesToAll = 1 << 9,
    kButtonHelp = 1 << 10,  // does not close the dialog
    // Outside the classic 16-bit set, whose bits above Help show nothing: starts the
    // program again as an administrator (the caller does that on kResultElevate); drawn
    // with the shield, before the classic buttons.
    kButtonElevate = 1 << 16,
};
inline constexpr int kButtonSetCancel = kButtonCancel;                 // 8
inline constexpr int kButtonSetOkCancel = kButtonOk | kButtonCancel;  // 12
inline constexpr int kButtonSetElevateCancel = kButtonCancel | kButtonElevate;

// Dialog results. The buttons' control ids are their results; Help has kHelpButtonId.
enum : int {
    kResultOk = 1,
    kResultCancel = 2,  // also the close box
    kResultAbort = 3,
    kResultRetry = 4,
    kResultIgnore = 5,
    kResultYes = 6,
    kResultNo = 7,
    kResultAll = 8,
    kResultNoToAll = 9,
    kResultYesToAll = 10,
    kResultElevate = 12,
};
inline constexpr int kHelpButtonId = 11;
inline constexpr int kMessageTextId = 100;
inline constexpr int kMessageIconId = 101;
// The dialog's window class, by which tests and the end-to-end driver find it.
inline constexpr const char* kMessageFormClass = "TUpdMessageForm";

// Shows text in a modal dialog with the caption and icon of dialogType and the buttons of
// the set (its low 11 bits, and kButtonElevate), centred on the screen; returns the dialog result. While it is
// up the busy state is lifted (counter 0, default cursor); afterwards the depth comes back,
// with the hourglass when it is above 0.
int ShowMessageBox(const std::string& text, int dialogType, int buttons);

// The dialog alone, without the busy handling: disables the application's other windows
// while it is up and gives the focus back afterwards.
int MessageDialog(const std::string& text, int dialogType, int buttons);

// For tests of callers: while one lives, ShowMessageBox asks its function instead of
// showing the dialog (the busy handling around it stays the same).
struct MessageRequest {
    std::string text;
    int dialogType = 0;
    int buttons = 0;
};
class ScopedMessageAnswer {
public:
    explicit ScopedMessageAnswer(std::function<int(const MessageRequest&)> answer);
    ~ScopedMessageAnswer();
    ScopedMessageAnswer(const ScopedMessageAnswer&) = delete;
    ScopedMessageAnswer& operator=(const ScopedMessageAnswer&) = delete;

private:
    std::function<int(const MessageRequest&)> previous_;
};

}  // namespace ui
