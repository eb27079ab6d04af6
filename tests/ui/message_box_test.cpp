// The real message dialog, answered by keys, buttons and its close box; and the busy
// state around it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/controls.h"
#include "platform/gui_test.h"
#include "ui/busy.h"
#include "ui/dialog_script.h"
#include "ui/message_box.h"

using platform::App;

namespace {

class MessageBoxTest : public GuiTest {};

using Steps = std::vector<DialogStep>;
const DialogStep kEnter{DialogAction::Enter};
const DialogStep kEscape{DialogAction::Escape};
const DialogStep kCloseBox{DialogAction::CloseBox};
DialogStep ClickOn(int id) { return {DialogAction::Click, id}; }

struct Answered {
    int result;
    DialogSeen seen;
};

Answered Answer(int dialogType, int buttons, const Steps& steps, const std::string& text = "Message text",
             const std::string& screenshot = "") {
    DialogScript script(steps, screenshot);
    int result = ShowMessageBox(text, dialogType, buttons);
    return {result, script.Seen()};
}

}  // namespace

TEST_F(MessageBoxTest, CancelAloneAnswersTwoWhicheverWayItCloses) {
    for (const Steps& steps : {Steps{kEnter}, Steps{kEscape}, Steps{kCloseBox}, Steps{ClickOn(kResultCancel)}}) {
        Answered a = Answer(kDialogError, kButtonSetCancel, steps);
        ASSERT_TRUE(a.seen.found);
        EXPECT_EQ(a.result, kResultCancel);
        EXPECT_EQ(a.seen.buttons, std::vector<std::string>{"Cancel"});
        EXPECT_EQ(a.seen.defaultButtonId, 0) << "Cancel is not a default button";
        EXPECT_EQ(a.seen.focusedButtonId, kResultCancel);
        EXPECT_FALSE(a.seen.forcedClose);
    }
}

TEST_F(MessageBoxTest, OkAndCancel) {
    const struct {
        Steps steps;
        int result;
    } cases[] = {
        {{kEnter}, kResultOk},
        {{kEscape}, kResultCancel},
        {{kCloseBox}, kResultCancel},
        {{ClickOn(kResultCancel)}, kResultCancel},
        {{ClickOn(kResultOk)}, kResultOk},
    };
    for (const auto& c : cases) {
        Answered a = Answer(kDialogError, kButtonSetOkCancel, c.steps);
        ASSERT_TRUE(a.seen.found);
        EXPECT_EQ(a.result, c.result);
        EXPECT_EQ(a.seen.buttons, (std::vector<std::string>{"OK", "Cancel"}));
        EXPECT_EQ(a.seen.buttonIds, (std::vector<int>{kResultOk, kResultCancel}));
        EXPECT_EQ(a.seen.defaultButtonId, kResultOk);
        EXPECT_EQ(a.seen.focusedButtonId, kResultOk);
    }
}

TEST_F(MessageBoxTest, EveryButtonInOrderAndHelpDoesNotClose) {
    Answered a = Answer(kDialogConfirmation, 0x7FF, {ClickOn(kHelpButtonId), ClickOn(kResultYesToAll)});
    ASSERT_TRUE(a.seen.found);
    EXPECT_EQ(a.seen.buttons, (std::vector<std::string>{"&Yes", "&No", "OK", "Cancel", "&Abort", "&Retry", "&Ignore",
                                                        "&All", "N&o to All", "Yes to &All", "&Help"}));
    EXPECT_EQ(a.seen.buttonIds, (std::vector<int>{6, 7, 1, 2, 3, 4, 5, 8, 9, 10, kHelpButtonId}));
    EXPECT_EQ(a.seen.defaultButtonId, kResultOk);
    EXPECT_EQ(a.seen.openBeforeStep, (std::vector<bool>{true, true})) << "Help closed the dialog";
    EXPECT_EQ(a.result, kResultYesToAll);

    // Bits above Help show nothing.
    Answered high = Answer(kDialogConfirmation, 0xF800 | kButtonNo, {kEscape});
    EXPECT_EQ(high.seen.buttons, std::vector<std::string>{"&No"});
    EXPECT_EQ(high.result, kResultNo);
}

TEST_F(MessageBoxTest, TheElevationButtonLeadsItsRow) {
    const struct {
        Steps steps;
        int result;
    } cases[] = {
        {{ClickOn(kResultElevate)}, kResultElevate},
        {{kEnter}, kResultElevate},  // it has the focus: Enter presses it
        {{kEscape}, kResultCancel},
        {{kCloseBox}, kResultCancel},
    };
    for (const auto& c : cases) {
        Answered a = Answer(kDialogError, kButtonSetElevateCancel, c.steps,
                            "You do not have permission to change the files in 'C:\\Program Files\\Demo'.",
                            c.result == kResultElevate && c.steps.size() == 1 && c.steps[0].action == DialogAction::Click
                                ? "message_box_elevate"
                                : "");
        ASSERT_TRUE(a.seen.found);
        EXPECT_EQ(a.seen.buttons, (std::vector<std::string>{"Run as &administrator", "Cancel"}));
        EXPECT_EQ(a.seen.buttonIds, (std::vector<int>{kResultElevate, kResultCancel}));
        EXPECT_EQ(a.seen.defaultButtonId, 0);
        EXPECT_EQ(a.result, c.result);
    }
    // The classic set never shows it, whatever its high bits.
    Answered classic = Answer(kDialogError, 0xFFFF & ~kButtonHelp, {kEscape});
    EXPECT_EQ(classic.seen.buttons.front(), "&Yes");
}

TEST_F(MessageBoxTest, DefaultAndEscapeButtonsFollowTheirOrderOfPreference) {
    const struct {
        int buttons;
        int enter;   // result of Enter
        int escape;  // result of Escape; 0: Escape does nothing
    } cases[] = {
        {kButtonYes | kButtonNo, kResultYes, kResultNo},
        {kButtonYes | kButtonNo | kButtonCancel, kResultYes, kResultCancel},
        {kButtonOk, kResultOk, kResultOk},
        {kButtonRetry | kButtonIgnore | kButtonAbort, kResultRetry, 0},
        {kButtonYes | kButtonOk | kButtonRetry | kButtonNo, kResultOk, kResultNo},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Answer(kDialogWarning, c.buttons, {kEnter}).result, c.enter) << c.buttons;
        Answered escaped = Answer(kDialogWarning, c.buttons, {kEscape});
        if (c.escape) {
            EXPECT_EQ(escaped.result, c.escape) << c.buttons;
            EXPECT_FALSE(escaped.seen.forcedClose) << c.buttons;
        } else {
            EXPECT_TRUE(escaped.seen.forcedClose) << "Escape closed it: " << c.buttons;
            EXPECT_EQ(escaped.result, kResultCancel) << "the close box answers 2";
        }
    }
}

TEST_F(MessageBoxTest, CaptionAndIconFollowTheDialogType) {
    App().SetTitle("Setup Title");
    const struct {
        int type;
        const char* caption;
        bool icon;
    } cases[] = {
        {kDialogWarning, "Warning", true},  {kDialogError, "Error", true},         {kDialogInformation, "Information", true},
        {kDialogConfirmation, "Confirm", true}, {kDialogCustom, "Setup Title", false},
    };
    for (const auto& c : cases) {
        Answered a = Answer(c.type, kButtonSetCancel, {kEscape});
        EXPECT_EQ(a.seen.caption, c.caption);
        EXPECT_EQ(a.seen.hasIcon, c.icon) << c.caption;
    }
}

TEST_F(MessageBoxTest, ShowsTheTextUnchangedCentredAndSizedToIt) {
    const std::string path = "C:\\Program Files\\" + std::string(300, 'x') + "\\Data.upd";
    const std::string text = "Unable to install update. The file '" + path + "' is missing or corrupt.";
    Answered a = Answer(kDialogError, kButtonSetCancel, {kEscape}, text, "message_box_error");
    EXPECT_EQ(a.seen.text, text);
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const RECT& r = a.seen.bounds;
    EXPECT_NEAR((r.left + r.right) / 2, (work.left + work.right) / 2, 2);
    EXPECT_NEAR((r.top + r.bottom) / 2, (work.top + work.bottom) / 2, 2);
    // A long path is broken inside the text, not widening the dialog beyond the screen.
    EXPECT_LE(r.right - r.left, GetSystemMetrics(SM_CXSCREEN) * 3 / 4);
    EXPECT_GT(r.bottom - r.top, 100);

    Answered shortText = Answer(kDialogError, kButtonSetCancel, {kEscape}, "Short.");
    EXPECT_LT(shortText.seen.bounds.right - shortText.seen.bounds.left, r.right - r.left);
    EXPECT_LT(shortText.seen.bounds.bottom - shortText.seen.bounds.top, r.bottom - r.top);

    // "%" and "&" are shown as they are.
    EXPECT_EQ(Answer(kDialogError, kButtonSetCancel, {kEscape}, "100% & more %s").seen.text, "100% & more %s");
}

TEST_F(MessageBoxTest, TheBusyStateIsLiftedWhileTheDialogIsUp) {
    HCURSOR wait = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
    BeginBusy();
    BeginBusy();
    Answered a = Answer(kDialogError, kButtonSetOkCancel, {kEnter});
    EXPECT_EQ(a.seen.busyDepth, 0);
    EXPECT_EQ(a.seen.cursorOverride, platform::kCursorDefault);
    EXPECT_EQ(BusyDepth(), 2);
    EXPECT_EQ(App().Cursor(), platform::kCursorHourGlass);
    EXPECT_EQ(GetCursor(), wait);
    ResetBusy();

    Answered idle = Answer(kDialogError, kButtonSetOkCancel, {kEnter});
    EXPECT_EQ(idle.seen.cursorOverride, platform::kCursorDefault);
    EXPECT_EQ(BusyDepth(), 0);
    EXPECT_EQ(App().Cursor(), platform::kCursorDefault);
}

TEST_F(MessageBoxTest, OtherWindowsWaitAndGetTheFocusBack) {
    struct Owner : platform::Form {
        platform::Edit edit;
        void CreateParams(platform::CreateParamsData& p) override {
            p.bounds = {20, 20, 300, 200};
        }
        void CreateControls() override { edit.Create({.parent = this, .id = 10, .bounds = {10, 10, 200, 22}}); }
    };
    Owner owner;
    owner.Create();
    owner.Show();
    SetForegroundWindow(owner.Handle());
    owner.edit.SetFocus();
    ASSERT_TRUE(owner.edit.Focused());

    static HWND ownerHandle;
    static bool disabledDuring;
    ownerHandle = owner.Handle();
    disabledDuring = false;
    UINT_PTR probe = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
        if (FindOwnWindow(kMessageFormClass)) disabledDuring |= !IsWindowEnabled(ownerHandle);
    });
    Answered a = Answer(kDialogError, kButtonSetCancel, {kEscape});
    KillTimer(nullptr, probe);
    EXPECT_TRUE(a.seen.found);
    EXPECT_TRUE(disabledDuring);
    EXPECT_TRUE(owner.Enabled());
    EXPECT_TRUE(owner.edit.Focused());
    EXPECT_EQ(FindOwnWindow(kMessageFormClass), nullptr) << "the dialog window stays behind";
}

TEST_F(MessageBoxTest, TheSeamAnswersInsteadOfTheDialogWithTheSameBusyHandling) {
    std::vector<MessageRequest> asked;
    int depthDuring = -1;
    {
        ScopedMessageAnswer answer([&](const MessageRequest& request) {
            asked.push_back(request);
            depthDuring = BusyDepth();
            return kResultOk;
        });
        BeginBusy();
        EXPECT_EQ(ShowMessageBox("Question?", kDialogError, kButtonSetOkCancel), kResultOk);
        EXPECT_EQ(BusyDepth(), 1);
        ResetBusy();
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Question?");
    EXPECT_EQ(asked[0].dialogType, kDialogError);
    EXPECT_EQ(asked[0].buttons, kButtonSetOkCancel);
    EXPECT_EQ(depthDuring, 0);
    // Gone with its scope: the real dialog answers again.
    EXPECT_EQ(Answer(kDialogError, kButtonSetCancel, {kEscape}).result, kResultCancel);
}

TEST_F(MessageBoxTest, AFailingAnswerLeavesTheBusyStateCleared) {
    ScopedMessageAnswer answer([](const MessageRequest&) -> int { throw std::runtime_error("no dialog"); });
    BeginBusy();
    EXPECT_THROW(ShowMessageBox("x", kDialogError, kButtonSetCancel), std::runtime_error);
    EXPECT_EQ(BusyDepth(), 0);
    EXPECT_EQ(App().Cursor(), platform::kCursorDefault);
}
