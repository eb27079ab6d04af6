#pragma once
// Answers the real message dialog from inside the test's own thread: a timer, run by the
// dialog's modal loop, finds the dialog, records what it shows and then presses keys or
// buttons, one step per tick, as a user would.
#include <windows.h>

#include <string>
#include <vector>

enum class DialogAction { Enter, Escape, CloseBox, Click };

struct DialogStep {
    DialogAction action;
    int buttonId = 0;  // for Click
};

// What the dialog showed when it first came up.
struct DialogSeen {
    bool found = false;
    std::string caption;
    std::string text;
    std::vector<std::string> buttons;  // captions, left to right
    std::vector<int> buttonIds;
    int defaultButtonId = 0;           // the one drawn as default (BS_DEFPUSHBUTTON)
    int focusedButtonId = 0;
    bool hasIcon = false;
    RECT bounds{};
    int cursorOverride = 0;
    int busyDepth = 0;
    // Before each step: whether the dialog was still up (a Help click must leave it up).
    std::vector<bool> openBeforeStep;
    bool forcedClose = false;          // still up after the last step: closed by the script
};

class DialogScript {
public:
    // With screenshotName, the dialog is also saved as an artifact.
    explicit DialogScript(std::vector<DialogStep> steps, std::string screenshotName = "");
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    const DialogSeen& Seen() const { return seen_; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    void OnTick();

    std::vector<DialogStep> steps_;
    std::string screenshotName_;
    DialogSeen seen_;
    size_t next_ = 0;
    int idleTicks_ = 0;
    UINT_PTR timer_ = 0;
};
