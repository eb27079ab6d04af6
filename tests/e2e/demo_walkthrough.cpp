// Walks the demo through the wizard without a person: starts updsetup.exe, presses Next
// on every page, saves a screenshot of each (into $UPD_ARTIFACTS) and closes it on the
// Done page. Any message on the way is printed and ends the walk with exit code 1.
//   demo_walkthrough UPDSETUP_EXE
// The demo package is copied in a blink, too fast to be seen. With
// UPD_DEMO_COPYING_SHOT_MS=N (scripts/readme-images sets it, with a package large enough
// to take a while) the Copying page is also saved, as it was about N milliseconds after
// it showed, or last seen before the copy ended.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "e2e/driver.h"
#include "platform/screenshot.h"
#include "ui/main_form_ids.h"
#include "ui/message_box.h"

using namespace e2e;
using namespace ui::main_form_ids;

namespace {

bool PageShown(HWND wizard, int page) { return Visible(Control(wizard, kFirstPage + page)); }

// Milliseconds from the Copying page's showing to its screenshot; nothing: no screenshot.
std::optional<int> CopyingShotAfter() {
    const char* value = std::getenv("UPD_DEMO_COPYING_SHOT_MS");
    if (!value || !*value) return std::nullopt;
    char* end = nullptr;
    const long ms = std::strtol(value, &end, 10);
    if (*end || ms < 0 || ms > 60000) return std::nullopt;
    return static_cast<int>(ms);
}

// The wizard's thread copies without taking messages, so the page is taken as the screen
// shows it, unrepainted. A capture counts only when the page was up before and after it;
// each good one replaces the last, until the time is up or the page has gone.
bool SaveCopyingPage(HWND wizard, std::chrono::milliseconds after) {
    const std::string kept = ArtifactFile("demo-4-copying");
    const std::string trial = ArtifactFile("demo-4-copying-trial");
    if (kept.empty()) return true;
    if (!WaitUntil([&] { return PageShown(wizard, 3) || PageShown(wizard, 4); }, 10s) || !PageShown(wizard, 3))
        return false;
    const auto end = std::chrono::steady_clock::now() + after;
    bool saved = false;
    do {
        std::this_thread::sleep_for(50ms);  // the page paints itself once before the copy starts
        if (!PageShown(wizard, 3)) break;
        Screenshot(wizard, "demo-4-copying-trial", Repaint::No);
        if (!PageShown(wizard, 3)) break;
        saved = MoveFileExA(trial.c_str(), kept.c_str(), MOVEFILE_REPLACE_EXISTING) || saved;
    } while (std::chrono::steady_clock::now() < end);
    DeleteFileA(trial.c_str());
    return saved;
}

int Fail(Process& app, const char* what) {
    if (HWND message = app.FindWindow(ui::kMessageFormClass)) {
        std::printf("The wizard says: %s\n", Text(Control(message, ui::kMessageTextId)).c_str());
        Screenshot(message, "demo-message");
    }
    std::printf("The walk stopped: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_walkthrough UPDSETUP_EXE\n");
        return 2;
    }
    Process app(argv[1], "");
    HWND wizard = app.WaitWindow(kClassName, 30s);
    if (!wizard) return Fail(app, "no wizard window");

    const struct { int page; const char* name; const char* shot; } pages[] = {
        {0, "Welcome", "demo-1-welcome"},
        {1, "Folder", "demo-2-folder"},
        {2, "Ready", "demo-3-ready"},
    };
    for (const auto& p : pages) {
        if (!WaitUntil([&] { return PageShown(wizard, p.page); }, 10s)) return Fail(app, p.name);
        std::printf("%-8s %s\n", p.name, p.page == 1 ? Text(Control(wizard, kEdPath)).c_str() : "");
        Screenshot(wizard, p.shot);
        Click(Control(wizard, kBtnNext));
    }
    std::printf("Copying\n");
    if (const auto after = CopyingShotAfter(); after && !SaveCopyingPage(wizard, std::chrono::milliseconds(*after)))
        return Fail(app, "no screenshot of the Copying page: the copy ended too soon");
    if (!WaitUntil([&] { return PageShown(wizard, 4); }, 120s)) return Fail(app, "Copying did not end on Done");
    std::printf("Done     %s\n", Text(Control(wizard, kLDone)).c_str());
    Screenshot(wizard, "demo-5-done");
    Click(Control(wizard, kBtnCancel));
    DWORD code = 1;
    if (!app.WaitExit(10s, &code)) return Fail(app, "the program did not end after Close");
    std::printf("updsetup.exe ended with exit code %lu\n", code);
    return code == 0 ? 0 : 1;
}
