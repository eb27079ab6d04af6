#include "ui/message_box.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/unicode.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/dpi.h"
#include "platform/thread_windows.h"
#include "ui/busy.h"

namespace ui {

namespace {

std::function<int(const MessageRequest&)> answerHook;

// The system's icons, in design units (SM_CXICON at 96 DPI).
constexpr int kDesignIconSize = 32;

struct ButtonKind {
    int bit;
    const char* caption;
    int id;  // the dialog result, or kHelpButtonId
};

// In the order in which they stand: the action that asks for elevation leads its row.
constexpr ButtonKind kButtons[] = {
    {kButtonElevate, "Run as &administrator", kResultElevate},
    {kButtonYes, "&Yes", kResultYes},
    {kButtonNo, "&No", kResultNo},
    {kButtonOk, "OK", kResultOk},
    {kButtonCancel, "Cancel", kResultCancel},
    {kButtonAbort, "&Abort", kResultAbort},
    {kButtonRetry, "&Retry", kResultRetry},
    {kButtonIgnore, "&Ignore", kResultIgnore},
    {kButtonAll, "&All", kResultAll},
    {kButtonNoToAll, "N&o to All", kResultNoToAll},
    {kButtonYesToAll, "Yes to &All", kResultYesToAll},
    {kButtonHelp, "&Help", kHelpButtonId},
};

struct TypeLook {
    const char* caption;  // nullptr: the application's title
    LPCWSTR icon;         // nullptr: none
};

TypeLook LookOf(int dialogType) {
    switch (dialogType) {
    case kDialogWarning: return {"Warning", IDI_EXCLAMATION};
    case kDialogError: return {"Error", IDI_HAND};
    case kDialogInformation: return {"Information", IDI_ASTERISK};
    case kDialogConfirmation: return {"Confirm", IDI_QUESTION};
    default: return {nullptr, nullptr};  // custom, and any value beyond the five types
    }
}

class TUpdMessageForm : public platform::Form {
public:
    TUpdMessageForm(std::string text, int dialogType, int buttons)
        : text_(std::move(text)), look_(LookOf(dialogType)), buttons_(buttons) {}

    int ShowModal();

protected:
    void CreateParams(platform::CreateParamsData& params) override;
    void CreateControls() override;
    bool CloseQuery() override;

private:
    void Answer(int result);

    std::string text_;
    TypeLook look_;
    int buttons_;
    platform::Image icon_;
    platform::Label message_;
    std::vector<std::unique_ptr<platform::Button>> buttonControls_;
    bool done_ = false;
    int result_ = kResultCancel;
};

void TUpdMessageForm::CreateParams(platform::CreateParamsData& params) {
    params.className = kMessageFormClass;
    params.caption = look_.caption ? look_.caption : platform::App().Title();
    params.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    params.exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    params.centerOnShow = true;
    params.programIcon = false;
    // Owned by the active window, so that it stays above it.
    HWND active = GetActiveWindow();
    params.owner = active && GetWindowThreadProcessId(active, nullptr) == GetCurrentThreadId() ? active : nullptr;
}

void TUpdMessageForm::CreateControls() {
    // Laid out in 96-DPI design units, which the layer scales to the window's DPI; the
    // texts are measured in the font they are shown in and rounded up to whole units.
    const int dpi = Dpi();
    auto design = [dpi](LONG pixels) { return platform::DesignUnitsCeil(static_cast<int>(pixels), dpi); };
    platform::DialogUnits u = platform::App().Units();
    const int marginX = u.X(8), marginY = u.Y(8);
    const int iconSize = look_.icon ? kDesignIconSize : 0;
    const int iconGap = look_.icon ? u.X(8) : 0;
    const int buttonHeight = u.Y(14), buttonGap = u.X(4);

    // The text's size with the flags the label paints with, no wider than half the screen.
    platform::WindowDC dc(Handle());
    platform::SelectScope font(dc.Get(), platform::App().DialogFont(dpi));
    const int widest = std::max(GetSystemMetrics(SM_CXSCREEN) / 2, platform::ScaleToDpi(u.X(100), dpi));
    RECT measured{0, 0, widest, 0};
    const std::wstring text = base::Wide(text_);
    DrawTextW(dc.Get(), text.c_str(), static_cast<int>(text.size()), &measured,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_EXPANDTABS | DT_NOPREFIX);
    const RECT textBox{0, 0, design(measured.right), design(measured.bottom)};

    std::vector<const ButtonKind*> kinds;
    std::vector<int> widths;
    int rowWidth = 0;
    for (const ButtonKind& kind : kButtons) {
        if (!(buttons_ & kind.bit)) continue;
        RECT caption{0, 0, 0, 0};
        DrawTextW(dc.Get(), base::Wide(kind.caption).c_str(), -1, &caption, DT_CALCRECT | DT_SINGLELINE);
        int width = std::max(u.X(50), design(caption.right) + u.X(8));
        rowWidth += (kinds.empty() ? 0 : buttonGap) + width;
        kinds.push_back(&kind);
        widths.push_back(width);
    }

    int contentWidth = std::max(iconSize + iconGap + static_cast<int>(textBox.right), rowWidth);
    int contentHeight = std::max(iconSize, static_cast<int>(textBox.bottom));
    int buttonsTop = marginY + contentHeight + (kinds.empty() ? 0 : u.Y(10));
    int clientWidth = marginX + contentWidth + marginX;
    int clientHeight = buttonsTop + (kinds.empty() ? 0 : buttonHeight) + marginY;

    if (look_.icon) {
        icon_.Create({.parent = this, .id = kMessageIconId, .bounds = {marginX, marginY, iconSize, iconSize}});
        icon_.SetIcon(LoadIconW(nullptr, look_.icon));
    }
    int textTop = marginY + (contentHeight - textBox.bottom) / 2;
    message_.Create({.parent = this,
                     .id = kMessageTextId,
                     .bounds = {marginX + iconSize + iconGap, textTop, textBox.right, textBox.bottom},
                     .text = text_,
                     .breakLongWords = true});

    // Enter: OK, else Yes, else Retry. Escape: Cancel, else No, else OK.
    auto has = [&](int bit) { return (buttons_ & bit) != 0; };
    int defaultId = has(kButtonOk) ? kResultOk : has(kButtonYes) ? kResultYes : has(kButtonRetry) ? kResultRetry : 0;
    int cancelId = has(kButtonCancel) ? kResultCancel : has(kButtonNo) ? kResultNo : has(kButtonOk) ? kResultOk : 0;
    int left = (clientWidth - rowWidth) / 2;
    for (size_t i = 0; i < kinds.size(); ++i) {
        auto button = std::make_unique<platform::Button>();
        int id = kinds[i]->id;
        button->Create({.parent = this,
                        .id = id,
                        .bounds = {left, buttonsTop, widths[i], buttonHeight},
                        .text = kinds[i]->caption,
                        .isDefault = id == defaultId,
                        .isCancel = id == cancelId});
        if (id != kHelpButtonId) button->onClick = [this, id] { Answer(id); };
        if (id == kResultElevate) SendMessageW(button->Handle(), BCM_SETSHIELD, 0, TRUE);
        left += widths[i] + buttonGap;
        buttonControls_.push_back(std::move(button));
    }
    SetDesignClientSize(clientWidth, clientHeight);
}

bool TUpdMessageForm::CloseQuery() {
    // The close box answers Cancel, whatever the buttons.
    Answer(kResultCancel);
    return false;
}

void TUpdMessageForm::Answer(int result) {
    result_ = result;
    done_ = true;
}

int TUpdMessageForm::ShowModal() {
    HWND active = GetActiveWindow();
    HWND focus = GetFocus();
    {
        platform::DisableThreadWindows others(Handle());
        Show();
        SetForegroundWindow(Handle());
        platform::Button* first = DefaultButton() ? DefaultButton()
                                  : buttonControls_.empty() ? nullptr
                                                            : buttonControls_.front().get();
        if (first) first->SetFocus();
        Update();

        MSG message;
        while (!done_) {
            BOOL got = GetMessageW(&message, nullptr, 0, 0);
            if (got == 0) {
                // The program is ending: leave WM_QUIT for the main loop, answer Cancel.
                PostQuitMessage(static_cast<int>(message.wParam));
                Answer(kResultCancel);
                break;
            }
            if (got == -1) break;
            platform::App().DispatchOne(message);
        }
        // The others are enabled again before this one goes, so that one of them, not
        // another program, becomes active.
    }
    Hide();
    if (active && IsWindow(active)) SetActiveWindow(active);
    if (focus && IsWindow(focus)) ::SetFocus(focus);
    return result_;
}

}  // namespace

int MessageDialog(const std::string& text, int dialogType, int buttons) {
    TUpdMessageForm form(text, dialogType, buttons & (0x7FF | kButtonElevate));
    form.Create();
    return form.ShowModal();
}

int ShowMessageBox(const std::string& text, int dialogType, int buttons) {
    int remembered = BusyDepth();
    ResetBusy();
    // A failure to show the dialog passes to the caller with the busy state left cleared.
    int result = answerHook ? answerHook(MessageRequest{text, dialogType, buttons})
                            : MessageDialog(text, dialogType, buttons);
    RestoreBusy(remembered);
    return result;
}

ScopedMessageAnswer::ScopedMessageAnswer(std::function<int(const MessageRequest&)> answer)
    : previous_(std::move(answerHook)) {
    answerHook = std::move(answer);
}

ScopedMessageAnswer::~ScopedMessageAnswer() { answerHook = std::move(previous_); }

}  // namespace ui
