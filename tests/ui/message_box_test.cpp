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

// Pairs the code ShowMessageBox returned with what the script noted while the window was up,
// because the window is gone by the time a test makes its checks.
struct Answered {
    int result;
    DialogSeen seen;
};

// Shows one dialog and answers it. The script has to be set up first, since ShowMessageBox does
// not return until the dialog is answered; Seen() is read only after that.
Answered Answer(int dialogType, int buttons, const Steps& steps, const std::string& text = "Message text",
             const std::string& screenshot = "") {
    DialogScript script(steps, screenshot);
    int result = ui::ShowMessageBox(text, dialogType, buttons);
    return {result, script.Seen()};
}

}  // namespace

// With a single button, all four ways out must give the same result. Enter works here although no
// button is the default (id 0), as Cancel holds the focus.
TEST_F(MessageBoxTest, CancelAloneAnswersTwoWhicheverWayItCloses) {
    for (const Steps& steps : {Steps{kEnter}, Steps{kEscape}, Steps{kCloseBox}, Steps{ClickOn(ui::kResultCancel)}}) {
        Answered a = Answer(ui::kDialogError, ui::kButtonSetCancel, steps);
        ASSERT_TRUE(a.seen.found);
        EXPECT_EQ(a.result, ui::kResultCancel);
        EXPECT_EQ(a.seen.buttons, std::vector<std::string>{"Cancel"});
        EXPECT_EQ(a.seen.defaultButtonId, 0) << "Cancel is not a default button";
        EXPECT_EQ(a.seen.focusedButtonId, ui::kResultCancel);
        // False means the step itself closed the dialog; the script did not have to close it in
        // the end.
        EXPECT_FALSE(a.seen.forcedClose);
    }
}

TEST_F(MessageBoxTest, OkAndCancel) {
    const struct {
        Steps steps;
        int result;
    } cases[] = {
        {{kEnter}, ui::kResultOk},
        {{kEscape}, ui::kResultCancel},
        {{kCloseBox}, ui::kResultCancel},
        {{ClickOn(ui::kResultCancel)}, ui::kResultCancel},
        {{ClickOn(ui::kResultOk)}, ui::kResultOk},
    };
    // Each case opens a new dialog, as one answer ends it. The button checks are repeated because
    // the row must not depend on how it is answered.
    for (const auto& c : cases) {
        Answered a = Answer(ui::kDialogError, ui::kButtonSetOkCancel, c.steps);
        ASSERT_TRUE(a.seen.found);
        EXPECT_EQ(a.result, c.result);
        EXPECT_EQ(a.seen.buttons, (std::vector<std::string>{"OK", "Cancel"}));
        EXPECT_EQ(a.seen.buttonIds, (std::vector<int>{ui::kResultOk, ui::kResultCancel}));
        EXPECT_EQ(a.seen.defaultButtonId, ui::kResultOk);
        EXPECT_EQ(a.seen.focusedButtonId, ui::kResultOk);
    }
}

TEST_F(MessageBoxTest, EveryButtonInOrderAndHelpDoesNotClose) {
    // 0x7FF sets the eleven low bits, one for each caption below. Help is clicked first, so the
    // second click can only give the result if the dialog is still up.
    Answered a = Answer(ui::kDialogConfirmation, 0x7FF, {ClickOn(ui::kHelpButtonId), ClickOn(ui::kResultYesToAll)});
    ASSERT_TRUE(a.seen.found);
    EXPECT_EQ(a.seen.buttons, (std::vector<std::string>{"&Yes", "&No", "OK", "Cancel", "&Abort", "&Retry", "&Ignore",
                                                        "&All", "N&o to All", "Yes to &All", "&Help"}));
    // Ids follow the row, not their numeric order: Yes and No (6 and 7) stand before OK (1).
    EXPECT_EQ(a.seen.buttonIds, (std::vector<int>{6, 7, 1, 2, 3, 4, 5, 8, 9, 10, ui::kHelpButtonId}));
    // OK is the default although Yes leads the row.
    EXPECT_EQ(a.seen.defaultButtonId, ui::kResultOk);
    // One flag for each step; the second shows that the dialog outlived the click on Help.
    EXPECT_EQ(a.seen.openBeforeStep, (std::vector<bool>{true, true})) << "Help closed the dialog";
    EXPECT_EQ(a.result, ui::kResultYesToAll);

    // Bits above Help show nothing.
    Answered high = Answer(ui::kDialogConfirmation, 0xF800 | ui::kButtonNo, {kEscape});
    // 0xF800 covers bits 11 to 15, just above 0x7FF, so No stands alone and, with no Cancel
    // present, takes Escape as well.
    EXPECT_EQ(high.seen.buttons, std::vector<std::string>{"&No"});
    EXPECT_EQ(high.result, ui::kResultNo);
}

TEST_F(MessageBoxTest, TheElevationButtonLeadsItsRow) {
    const struct {
        Steps steps;
        int result;
    } cases[] = {
        {{ClickOn(ui::kResultElevate)}, ui::kResultElevate},
        {{kEnter}, ui::kResultElevate},  // it has the focus: Enter presses it
        {{kEscape}, ui::kResultCancel},
        {{kCloseBox}, ui::kResultCancel},
    };
    for (const auto& c : cases) {
        // Only the click case passes a screenshot name, so the four runs ask for one picture, not
        // four.
        Answered a =
            Answer(ui::kDialogError, ui::kButtonSetElevateCancel, c.steps,
                   "You do not have permission to change the files in 'C:\\Program Files\\Demo'.",
                   c.result == ui::kResultElevate && c.steps.size() == 1 && c.steps[0].action == DialogAction::Click
                       ? "message_box_elevate"
                       : "");
        ASSERT_TRUE(a.seen.found);
        EXPECT_EQ(a.seen.buttons, (std::vector<std::string>{"Run as &administrator", "Cancel"}));
        EXPECT_EQ(a.seen.buttonIds, (std::vector<int>{ui::kResultElevate, ui::kResultCancel}));
        EXPECT_EQ(a.seen.defaultButtonId, 0);
        EXPECT_EQ(a.result, c.result);
    }
    // The classic set never shows it, whatever its high bits.
    Answered classic = Answer(ui::kDialogError, 0xFFFF & ~ui::kButtonHelp, {kEscape});
    // The mask sets the sixteen low bits except Help. An elevation button would come first in the
    // row, so finding Yes there shows it is absent.
    EXPECT_EQ(classic.seen.buttons.front(), "&Yes");
}

// The cases pin the ranking. Enter takes OK before Yes, and Yes before No; Escape takes Cancel
// before No, and No before OK. With Yes, OK, Retry and No together, Enter therefore gives OK and
// Escape gives No.
TEST_F(MessageBoxTest, DefaultAndEscapeButtonsFollowTheirOrderOfPreference) {
    const struct {
        int buttons;
        int enter;   // result of Enter
        int escape;  // result of Escape; 0: Escape does nothing
    } cases[] = {
        {ui::kButtonYes | ui::kButtonNo, ui::kResultYes, ui::kResultNo},
        {ui::kButtonYes | ui::kButtonNo | ui::kButtonCancel, ui::kResultYes, ui::kResultCancel},
        {ui::kButtonOk, ui::kResultOk, ui::kResultOk},
        {ui::kButtonRetry | ui::kButtonIgnore | ui::kButtonAbort, ui::kResultRetry, 0},
        {ui::kButtonYes | ui::kButtonOk | ui::kButtonRetry | ui::kButtonNo, ui::kResultOk, ui::kResultNo},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Answer(ui::kDialogWarning, c.buttons, {kEnter}).result, c.enter) << c.buttons;
        Answered escaped = Answer(ui::kDialogWarning, c.buttons, {kEscape});
        if (c.escape) {
            EXPECT_EQ(escaped.result, c.escape) << c.buttons;
            EXPECT_FALSE(escaped.seen.forcedClose) << c.buttons;
        } else {
            // Retry, Ignore and Abort offer nothing for Escape to press, so the dialog stays up
            // until the script closes it. The result is then Cancel, though the row has no such
            // button.
            EXPECT_TRUE(escaped.seen.forcedClose) << "Escape closed it: " << c.buttons;
            EXPECT_EQ(escaped.result, ui::kResultCancel) << "the close box answers 2";
        }
    }
}

TEST_F(MessageBoxTest, CaptionAndIconFollowTheDialogType) {
    // Must be set before the loop: the custom type takes its caption from the application title,
    // while the other four have fixed captions.
    App().SetTitle("Setup Title");
    const struct {
        int type;
        const char* caption;
        bool icon;
    } cases[] = {
        {ui::kDialogWarning, "Warning", true},         {ui::kDialogError, "Error", true},
        {ui::kDialogInformation, "Information", true}, {ui::kDialogConfirmation, "Confirm", true},
        {ui::kDialogCustom, "Setup Title", false},
    };
    for (const auto& c : cases) {
        Answered a = Answer(c.type, ui::kButtonSetCancel, {kEscape});
        EXPECT_EQ(a.seen.caption, c.caption);
        EXPECT_EQ(a.seen.hasIcon, c.icon) << c.caption;
    }
}

TEST_F(MessageBoxTest, ShowsTheTextUnchangedCentredAndSizedToIt) {
    // The 300 letters hold no space to wrap at, so the line has to be broken within a word.
    const std::string path = "C:\\Program Files\\" + std::string(300, 'x') + "\\Data.upd";
    const std::string text = "Unable to install update. The file '" + path + "' is missing or corrupt.";
    Answered a = Answer(ui::kDialogError, ui::kButtonSetCancel, {kEscape}, text, "message_box_error");
    // The breaks are for display only and must not show up in the text read back.
    EXPECT_EQ(a.seen.text, text);
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const RECT& r = a.seen.bounds;
    // Centred on the work area, which leaves out the taskbar, not on the full screen. The 2 pixels
    // absorb the rounding of the integer halves.
    EXPECT_NEAR((r.left + r.right) / 2, (work.left + work.right) / 2, 2);
    EXPECT_NEAR((r.top + r.bottom) / 2, (work.top + work.bottom) / 2, 2);
    // A long path is broken inside the text, not widening the dialog beyond the screen.
    EXPECT_LE(r.right - r.left, GetSystemMetrics(SM_CXSCREEN) * 3 / 4);
    EXPECT_GT(r.bottom - r.top, 100);

    Answered shortText = Answer(ui::kDialogError, ui::kButtonSetCancel, {kEscape}, "Short.");
    EXPECT_LT(shortText.seen.bounds.right - shortText.seen.bounds.left, r.right - r.left);
    EXPECT_LT(shortText.seen.bounds.bottom - shortText.seen.bounds.top, r.bottom - r.top);

    // "%" and "&" are shown as they are.
    EXPECT_EQ(Answer(ui::kDialogError, ui::kButtonSetCancel, {kEscape}, "100% & more %s").seen.text, "100% & more %s");
}

TEST_F(MessageBoxTest, TheBusyStateIsLiftedWhileTheDialogIsUp) {
    // Windows hands out one shared handle for a system cursor, so it can be compared with
    // GetCursor() below.
    HCURSOR wait = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
    ui::BeginBusy();
    // A second level shows that the exact depth is put back, not merely some busy state.
    ui::BeginBusy();
    Answered a = Answer(ui::kDialogError, ui::kButtonSetOkCancel, {kEnter});
    EXPECT_EQ(a.seen.busyDepth, 0);
    EXPECT_EQ(a.seen.cursorOverride, platform::kCursorDefault);
    EXPECT_EQ(ui::BusyDepth(), 2);
    EXPECT_EQ(App().Cursor(), platform::kCursorHourGlass);
    EXPECT_EQ(GetCursor(), wait);
    // Clears both levels, so the next dialog starts from an idle state.
    ui::ResetBusy();

    Answered idle = Answer(ui::kDialogError, ui::kButtonSetOkCancel, {kEnter});
    EXPECT_EQ(idle.seen.cursorOverride, platform::kCursorDefault);
    EXPECT_EQ(ui::BusyDepth(), 0);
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
    // Without the focus here at the start, the check that it comes back would prove nothing.
    ASSERT_TRUE(owner.edit.Focused());

    // Static because a timer callback is a plain function pointer, so its lambda cannot capture
    // locals. Statics keep their values between runs, hence the assignments below.
    static HWND ownerHandle;
    static bool disabledDuring;
    ownerHandle = owner.Handle();
    disabledDuring = false;
    // A timer without a window fires when this thread dispatches messages, which happens while
    // ShowMessageBox is waiting.
    UINT_PTR probe = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
        // Looks at the owner only while the dialog exists; one sighting of it disabled is enough,
        // and later ticks cannot undo it.
        if (FindOwnWindow(ui::kMessageFormClass)) disabledDuring |= !IsWindowEnabled(ownerHandle);
    });
    Answered a = Answer(ui::kDialogError, ui::kButtonSetCancel, {kEscape});
    KillTimer(nullptr, probe);
    EXPECT_TRUE(a.seen.found);
    EXPECT_TRUE(disabledDuring);
    EXPECT_TRUE(owner.Enabled());
    EXPECT_TRUE(owner.edit.Focused());
    EXPECT_EQ(FindOwnWindow(ui::kMessageFormClass), nullptr) << "the dialog window stays behind";
}

TEST_F(MessageBoxTest, TheSeamAnswersInsteadOfTheDialogWithTheSameBusyHandling) {
    std::vector<ui::MessageRequest> asked;
    // No real depth is -1, so the 0 expected at the end also proves that the handler ran.
    int depthDuring = -1;
    {
        ui::ScopedMessageAnswer answer([&](const ui::MessageRequest& request) {
            // Copies the request, as it is checked after the call that passed it has ended.
            asked.push_back(request);
            depthDuring = ui::BusyDepth();
            return ui::kResultOk;
        });
        ui::BeginBusy();
        EXPECT_EQ(ui::ShowMessageBox("Question?", ui::kDialogError, ui::kButtonSetOkCancel), ui::kResultOk);
        // The handler saw depth 0, and the one level is back once the call returns.
        EXPECT_EQ(ui::BusyDepth(), 1);
        ui::ResetBusy();
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Question?");
    EXPECT_EQ(asked[0].dialogType, ui::kDialogError);
    EXPECT_EQ(asked[0].buttons, ui::kButtonSetOkCancel);
    EXPECT_EQ(depthDuring, 0);
    // Gone with its scope: the real dialog answers again.
    EXPECT_EQ(Answer(ui::kDialogError, ui::kButtonSetCancel, {kEscape}).result, ui::kResultCancel);
}

// Unlike a normal return, an exception does not bring the earlier depth back: it goes from 1 to 0
// and stays there, so a caller that catches it is no longer busy.
TEST_F(MessageBoxTest, AFailingAnswerLeavesTheBusyStateCleared) {
    // The return type is spelled out because a body that only throws would be deduced as void.
    ui::ScopedMessageAnswer answer([](const ui::MessageRequest&) -> int { throw std::runtime_error("no dialog"); });
    ui::BeginBusy();
    EXPECT_THROW(ui::ShowMessageBox("x", ui::kDialogError, ui::kButtonSetCancel), std::runtime_error);
    EXPECT_EQ(ui::BusyDepth(), 0);
    EXPECT_EQ(App().Cursor(), platform::kCursorDefault);
}
