#include "ui/message_box.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/application.h"
#include "platform/controls.h"
#include "ui/busy.h"

namespace {

std::function<int(const MessageRequest&)> answerHook;

struct ButtonKind {
    int bit;
    const char* caption;
    int id;  // the dialog result, or kHelpButtonId
};

// In the order in which they stand.
constexpr ButtonKind kButtons[] = {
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
    LPCSTR icon;          // nullptr: none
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

// Disables the thread's other enabled top-level windows for the life of a modal dialog.
class DisabledWindows {
public:
    explicit DisabledWindows(HWND except) : except_(except) {
        EnumThreadWindows(GetCurrentThreadId(), Collect, reinterpret_cast<LPARAM>(this));
        for (HWND hwnd : windows_) EnableWindow(hwnd, FALSE);
    }
    ~DisabledWindows() {
        for (HWND hwnd : windows_)
            if (IsWindow(hwnd)) EnableWindow(hwnd, TRUE);
    }
    DisabledWindows(const DisabledWindows&) = delete;
    DisabledWindows& operator=(const DisabledWindows&) = delete;

private:
    static BOOL CALLBACK Collect(HWND hwnd, LPARAM lParam) {
        auto* self = reinterpret_cast<DisabledWindows*>(lParam);
        if (hwnd != self->except_ && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) self->windows_.push_back(hwnd);
        return TRUE;
    }
    HWND except_;
    std::vector<HWND> windows_;
};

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
    platform::DialogUnits u = platform::App().Units();
    const int marginX = u.X(8), marginY = u.Y(8);
    const int iconSize = look_.icon ? GetSystemMetrics(SM_CXICON) : 0;
    const int iconGap = look_.icon ? u.X(8) : 0;
    const int buttonHeight = u.Y(14), buttonGap = u.X(4);

    // The text's size with the flags the label paints with, no wider than half the screen.
    platform::WindowDC dc(Handle());
    platform::SelectScope font(dc.Get(), platform::App().DialogFont());
    RECT textBox{0, 0, std::max(GetSystemMetrics(SM_CXSCREEN) / 2, u.X(100)), 0};
    DrawTextA(dc.Get(), text_.c_str(), static_cast<int>(text_.size()), &textBox,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_EXPANDTABS | DT_NOPREFIX);

    std::vector<const ButtonKind*> kinds;
    std::vector<int> widths;
    int rowWidth = 0;
    for (const ButtonKind& kind : kButtons) {
        if (!(buttons_ & kind.bit)) continue;
        RECT caption{0, 0, 0, 0};
        DrawTextA(dc.Get(), kind.caption, -1, &caption, DT_CALCRECT | DT_SINGLELINE);
        int width = std::max(u.X(50), static_cast<int>(caption.right) + u.X(8));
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
        icon_.SetIcon(LoadIconA(nullptr, look_.icon));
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
        left += widths[i] + buttonGap;
        buttonControls_.push_back(std::move(button));
    }
    SetClientSize(clientWidth, clientHeight);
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
        DisabledWindows others(Handle());
        Show();
        SetForegroundWindow(Handle());
        platform::Button* first = DefaultButton() ? DefaultButton()
                                  : buttonControls_.empty() ? nullptr
                                                            : buttonControls_.front().get();
        if (first) first->SetFocus();
        Update();

        MSG message;
        while (!done_) {
            BOOL got = GetMessageA(&message, nullptr, 0, 0);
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
    TUpdMessageForm form(text, dialogType, buttons & 0x7FF);
    form.Create();
    return form.ShowModal();
}

int ShowMessageBox(const std::string& text, int dialogType, int buttons, int32_t helpContext) {
    int remembered = BusyDepth();
    ResetBusy();
    // A failure to show the dialog passes to the caller with the busy state left cleared.
    int result = answerHook ? answerHook(MessageRequest{text, dialogType, buttons, helpContext})
                            : MessageDialog(text, dialogType, buttons);
    RestoreBusy(remembered);
    return result;
}

ScopedMessageAnswer::ScopedMessageAnswer(std::function<int(const MessageRequest&)> answer)
    : previous_(std::move(answerHook)) {
    answerHook = std::move(answer);
}

ScopedMessageAnswer::~ScopedMessageAnswer() { answerHook = std::move(previous_); }
