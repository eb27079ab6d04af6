// Walks the demo through the wizard without a person: starts updsetup.exe, presses Next
// on every page, saves a screenshot of each (into $UPD_ARTIFACTS) and closes it on the
// Done page. Any message on the way is printed and ends the walk with exit code 1.
//   demo_walkthrough UPDSETUP_EXE
#include <cstdio>

#include "e2e/driver.h"
#include "ui/main_form_ids.h"
#include "ui/message_box.h"

using namespace e2e;
using namespace main_form_ids;

namespace {

bool PageShown(HWND wizard, int page) { return Visible(Control(wizard, kFirstPage + page)); }

int Fail(Process& app, const char* what) {
    if (HWND message = app.FindWindow(kMessageFormClass)) {
        std::printf("The wizard says: %s\n", Text(Control(message, kMessageTextId)).c_str());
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
    if (!WaitUntil([&] { return PageShown(wizard, 4); }, 120s)) return Fail(app, "Copying did not end on Done");
    std::printf("Done     %s\n", Text(Control(wizard, kLDone)).c_str());
    Screenshot(wizard, "demo-4-done");
    Click(Control(wizard, kBtnCancel));
    DWORD code = 1;
    if (!app.WaitExit(10s, &code)) return Fail(app, "the program did not end after Close");
    std::printf("updsetup.exe ended with exit code %lu\n", code);
    return code == 0 ? 0 : 1;
}
