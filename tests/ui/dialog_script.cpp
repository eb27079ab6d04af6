/*
 * Plays a list of steps against the message dialog from a thread timer, while the dialog's own
 * modal loop dispatches the ticks. The constructor starts the timer, so a script has to exist
 * before the dialog is opened on the same thread. Each tick reaches the object through one
 * file-wide pointer, so only one script can run at a time. The first tick that finds the dialog
 * records what it shows, and every tick carries out at most one step.
 */
#include "ui/dialog_script.h"

#include <algorithm>

#include "platform/application.h"
#include "platform/gui_test.h"
#include "ui/busy.h"
#include "ui/message_box.h"

namespace {

DialogScript* running = nullptr;

}  // namespace

DialogScript::DialogScript(std::vector<DialogStep> steps, std::string screenshotName)
    : steps_(std::move(steps)), screenshotName_(std::move(screenshotName)) {
    running = this;
    // Without a window Windows ignores the id passed in and returns a new one, which KillTimer
    // needs later.
    timer_ = SetTimer(nullptr, 0, 30, &DialogScript::Tick);
}

DialogScript::~DialogScript() {
    KillTimer(nullptr, timer_);
    running = nullptr;
}

void CALLBACK DialogScript::Tick(HWND, UINT, UINT_PTR, DWORD) {
    // A timer message already queued can still arrive after KillTimer, when the script is gone.
    if (running) running->OnTick();
}

void DialogScript::OnTick() {
    HWND dialog = FindOwnWindow(ui::kMessageFormClass);
    bool open = dialog && IsWindowVisible(dialog);
    if (!seen_.found) {
        if (!open) return;
        seen_.found = true;
        seen_.caption = WindowText(dialog);
        GetWindowRect(dialog, &seen_.bounds);
        seen_.cursorOverride = platform::App().Cursor();
        seen_.busyDepth = ui::BusyDepth();
        std::vector<std::pair<int, HWND>> buttons;
        for (HWND child : ChildWindows(dialog)) {
            int id = GetDlgCtrlID(child);
            if (id == ui::kMessageTextId) seen_.text = WindowText(child);
            if (id == ui::kMessageIconId) seen_.hasIcon = true;
            if (ClassName(child) != "Button") continue;
            RECT r;
            GetWindowRect(child, &r);
            // The left edge comes first in the pair, so sorting puts the buttons in screen order.
            buttons.emplace_back(r.left, child);
        }
        std::sort(buttons.begin(), buttons.end());
        for (auto& [left, button] : buttons) {
            seen_.buttons.push_back(WindowText(button));
            seen_.buttonIds.push_back(GetDlgCtrlID(button));
            if ((GetWindowLongA(button, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON)
                seen_.defaultButtonId = GetDlgCtrlID(button);
            if (GetFocus() == button) seen_.focusedButtonId = GetDlgCtrlID(button);
        }
        if (!screenshotName_.empty()) SaveArtifact(dialog, screenshotName_);
    }
    if (next_ >= steps_.size()) {
        // Nothing left to press: a dialog still up after a while is closed, and noted.
        if (open && ++idleTicks_ > 30) {
            seen_.forcedClose = true;
            PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return;
    }
    // A dialog found closed adds one last false and drops the remaining steps, so this list can be
    // shorter than the steps.
    seen_.openBeforeStep.push_back(open);
    if (!open) {
        next_ = steps_.size();
        return;
    }
    const DialogStep& step = steps_[next_++];
    switch (step.action) {
    case DialogAction::Enter:
    case DialogAction::Escape: {
        WPARAM key = step.action == DialogAction::Enter ? VK_RETURN : VK_ESCAPE;
        HWND focus = GetFocus();
        // Posted, not sent, so that the keys pass through the modal loop like typed ones.
        PostMessageA(focus ? focus : dialog, WM_KEYDOWN, key, 1);
        PostMessageA(focus ? focus : dialog, WM_KEYUP, key, 0xC0000001);
        break;
    }
    case DialogAction::CloseBox:
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case DialogAction::Click:
        if (HWND button = GetDlgItem(dialog, step.buttonId)) PostMessageA(button, BM_CLICK, 0, 0);
        break;
    }
}
