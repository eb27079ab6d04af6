// The windows at the display's scale: run once per DPI (ctest sets the display's DPI in
// the Wine registry and UPD_EXPECT_DPI). Every page of the wizard, the message dialog and
// the loading window: the window has its design size scaled, no control is cut off by its
// parent or overlaps a sibling, and every text fits its control in the control's font.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "install/win_test_support.h"
#include "platform/application.h"
#include "platform/dpi.h"
#include "platform/gui_test.h"
#include "platform/win_handles.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "ui/info_form.h"
#include "ui/main_form.h"
#include "ui/message_box.h"

using platform::App;

namespace {

// Returns 0 when the variable is unset, empty or not a number; the tests take 0 as no expectation.
int ExpectedDpi() {
    const char* text = std::getenv("UPD_EXPECT_DPI");
    return text && *text ? std::atoi(text) : 0;
}

RECT ScreenRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

// The client rectangle starts at 0,0. Mapping its two corners as points gives screen coordinates
// that can be compared with ScreenRect.
RECT ClientOnScreen(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::string Describe(HWND hwnd) {
    RECT r = ScreenRect(hwnd);
    return ClassName(hwnd) + " #" + std::to_string(GetDlgCtrlID(hwnd)) + " \"" + WindowText(hwnd).substr(0, 30) +
           "\" at " + std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
           "x" + std::to_string(r.bottom - r.top);
}

// The static control's type is a number in the low style bits, not a set of flags, so it is masked
// and compared as a whole.
bool IsFrame(HWND hwnd) {
    return ClassName(hwnd) == "Static" && (GetWindowLongA(hwnd, GWL_STYLE) & SS_TYPEMASK) == SS_ETCHEDFRAME;
}

// Shared edges count as inside, so a control may fill its parent's client area exactly.
bool Contains(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The text's extent in the control's own font; wrapped to width when width > 0.
SIZE TextExtent(HWND hwnd, const std::string& text, int width, UINT flags) {
    platform::WindowDC dc(hwnd);
    // A window's DC does not start out with the control's font, so without this the text would be
    // measured in the wrong one.
    platform::SelectScope font(dc.Get(), reinterpret_cast<HGDIOBJ>(SendMessageA(hwnd, WM_GETFONT, 0, 0)));
    if (width <= 0) {
        SIZE size{};
        GetTextExtentPoint32A(dc.Get(), text.c_str(), static_cast<int>(text.size()), &size);
        return size;
    }
    RECT box{0, 0, width, 0};
    // With DT_CALCRECT nothing is drawn; the box grows to the height of the wrapped lines. It also
    // gets wider when a single word is longer than width, which is why the caller checks both
    // directions.
    DrawTextA(dc.Get(), text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | flags);
    return {box.right, box.bottom};
}

std::string WithoutHotKeys(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // "&Next" becomes "Next" and "&&" becomes "&", as a button shows them; a lone "&" at the
        // end is kept. The plain extent call would count the marks as characters.
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out.push_back(text[i]);
    }
    return out;
}

// What is wrong with the visible controls of top, one line each.
std::vector<std::string> LayoutProblems(HWND top) {
    std::vector<std::string> problems;
    std::vector<HWND> visible;
    for (HWND hwnd : ChildWindows(top))
        if (IsWindowVisible(hwnd)) visible.push_back(hwnd);
    for (HWND hwnd : visible) {
        HWND parent = GetParent(hwnd);
        RECT r = ScreenRect(hwnd);
        if (!Contains(ClientOnScreen(parent), r)) problems.push_back("cut off by its parent: " + Describe(hwnd));
        for (HWND other : visible) {
            // The order of the handles makes each pair come up once. Windows with different
            // parents are left out, since a child always lies on top of its own parent.
            if (other <= hwnd || GetParent(other) != parent) continue;
            RECT o = ScreenRect(other), overlap{};
            // Rectangles that merely touch have an empty intersection and pass.
            if (!IntersectRect(&overlap, &r, &o)) continue;
            // A frame drawn around a picture holds it.
            if ((IsFrame(hwnd) && Contains(r, o)) || (IsFrame(other) && Contains(o, r))) continue;
            problems.push_back("overlap: " + Describe(hwnd) + " and " + Describe(other));
        }

        const std::string cls = ClassName(hwnd);
        const std::string text = WindowText(hwnd);
        RECT client{};
        GetClientRect(hwnd, &client);
        const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
        if (text.empty()) continue;
        // The types up to SS_RIGHT are the left, centred and right-aligned labels, which wrap
        // their text at word ends.
        if (cls == "Static" && (style & SS_TYPEMASK) <= SS_RIGHT) {
            // The flags follow the label's own style, so that "&", tabs and line ends are measured
            // the way the control draws them.
            UINT flags = DT_WORDBREAK | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0) |
                         ((style & SS_EDITCONTROL) ? DT_EDITCONTROL : 0);
            SIZE need = TextExtent(hwnd, text, client.right, flags);
            if (need.cx > client.right || need.cy > client.bottom)
                problems.push_back("text does not fit (" + std::to_string(need.cx) + "x" + std::to_string(need.cy) +
                                   "): " + Describe(hwnd));
        } else if (cls == "Static" && (style & SS_TYPEMASK) == SS_LEFTNOWORDWRAP) {
            SIZE need = TextExtent(hwnd, text, 0, 0);
            if (need.cx > client.right || need.cy > client.bottom)
                problems.push_back("text does not fit: " + Describe(hwnd));
        } else if (cls == "Button") {
            SIZE need = TextExtent(hwnd, WithoutHotKeys(text), 0, 0);
            // The push button's frame and focus rectangle take a few pixels on each side.
            if (need.cx + 8 > client.right || need.cy + 4 > client.bottom)
                problems.push_back("caption does not fit (" + std::to_string(need.cx) + "x" +
                                   std::to_string(need.cy) + "): " + Describe(hwnd));
        } else if (cls == "Edit") {
            // Only the height matters, since a long text can scroll inside an edit line. "Ag" has
            // both a capital and a descender.
            SIZE need = TextExtent(hwnd, "Ag", 0, 0);
            if (need.cy > client.bottom) problems.push_back("edit line is cut off: " + Describe(hwnd));
        }
    }
    return problems;
}

void ExpectGoodLayout(HWND top, const std::string& what) {
    // ADD_FAILURE does not stop the test, so one run lists all the problems of a page.
    for (const std::string& problem : LayoutProblems(top)) ADD_FAILURE() << what << ": " << problem;
}

// The DPI in the name keeps the pictures of runs at different scales apart.
std::string Artifact(const std::string& what) { return "dpi" + std::to_string(platform::WindowDpi(nullptr)) + "-" + what; }

using Values = std::vector<std::pair<std::string, std::string>>;

class DpiLayout : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The hook captures this fixture, so it has to be removed before the fixture goes away.
        errorReport_.emplace([this](const std::string& text) { errors.push_back(text); });
    }
    void TearDown() override {
        // The form goes first, while the hook is still in place to collect errors reported during
        // its destruction.
        form.reset();
        errorReport_.reset();
        GuiTest::TearDown();
    }
    // The session is given a bare pointer to this tree and the form is built on the session.
    // Members are destroyed in reverse order, so this order keeps each one alive for its user.
    std::unique_ptr<package::TUpdContent> root;
    install::UpdateSession session;
    std::unique_ptr<ui::TUpdMainForm> form;
    std::vector<std::string> errors;
    std::optional<platform::ScopedErrorReportHook> errorReport_;
};

TEST_F(DpiLayout, TheDisplayHasTheDpiTheTestAsksFor) {
    if (ExpectedDpi() == 0) GTEST_SKIP() << "UPD_EXPECT_DPI not set";
    EXPECT_EQ(platform::SystemDpi(), ExpectedDpi());
}

TEST_F(DpiLayout, EveryPageOfTheWizardFits) {
    TempDir dir;
    WriteFileBytes(dir.File("Demo.exe"), "MZ");
    Values values = ValidContentValues();
    for (auto& [key, value] : values)
        if (key == "ProductType") value = "6";  // never running
    std::vector<NodeDesc> files;
    for (int i = 0; i < 40; ++i)
        files.push_back({"bin\\a rather long folder name\\module number " + std::to_string(i) + ".dll", "", "x", {}});
    root = MakeTree(PackageDesc(values, files));
    ASSERT_TRUE(session.CheckPackage("test.upd", root.get(), "").passed());
    form = std::make_unique<ui::TUpdMainForm>(session);
    form->Create();
    form->Show();
    // Lets pending messages run before anything is measured or saved.
    App().ProcessMessages();

    const int dpi = form->Dpi();
    if (ExpectedDpi()) {
        EXPECT_EQ(dpi, ExpectedDpi());
    }
    EXPECT_EQ(form->ClientWidth(), platform::ScaleToDpi(470, dpi));
    EXPECT_EQ(form->ClientHeight(), platform::ScaleToDpi(322, dpi));
    // Compares the font handles themselves: the button must use the very font the application
    // hands out for this DPI.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(form->btnNext.Handle(), WM_GETFONT, 0, 0)), App().DialogFont(dpi));
    // The picture fills its scaled box.
    EXPECT_EQ(form->imgWizard.Width(), platform::ScaleToDpi(113, dpi) - platform::ScaleToDpi(12, dpi));

    // LayoutProblems passes over controls without text, so the path line is checked only once it
    // holds something.
    form->edPath.SetText(dir.Path().string());
    const char* names[] = {"welcome", "folder", "ready"};
    // The page number also indexes names, so these three pages must be numbered 0, 1 and 2 in this
    // order.
    for (int page = ui::TUpdMainForm::kWelcome; page <= ui::TUpdMainForm::kReady; ++page) {
        form->nbkWizard.SetPageIndex(page);
        App().ProcessMessages();
        ExpectGoodLayout(form->Handle(), names[page]);
        SaveArtifact(form->Handle(), Artifact(std::string("wizard-") + names[page]));
    }
    // No installation runs here, so the progress and a long file name are set by hand to give the
    // page something to lay out.
    form->nbkWizard.SetPageIndex(ui::TUpdMainForm::kCopying);
    form->barProgress.SetPosition(40);
    form->lCopyFile.SetText("bin\\a rather long folder name\\module number 17.dll");
    App().ProcessMessages();
    ExpectGoodLayout(form->Handle(), "copying");
    SaveArtifact(form->Handle(), Artifact("wizard-copying"));
    form->nbkWizard.SetPageIndex(ui::TUpdMainForm::kDone);
    App().ProcessMessages();
    ExpectGoodLayout(form->Handle(), "done");
    SaveArtifact(form->Handle(), Artifact("wizard-done"));
    EXPECT_TRUE(errors.empty());
}

// Checks the message dialog while its own loop runs, then closes it.
struct DialogCheck {
    // A timer callback gets no pointer of its own, so the results pass to the test through static
    // members.
    static inline std::vector<std::string> problems;
    static inline bool seen = false;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR timer, DWORD) {
        HWND dialog = FindOwnWindow(ui::kMessageFormClass);
        if (!dialog || !IsWindowVisible(dialog)) return;
        // Stops the timer by the id the callback receives, so that the check runs only once even
        // if the dialog stays up for further ticks.
        KillTimer(nullptr, timer);
        seen = true;
        problems = LayoutProblems(dialog);
        SaveArtifact(dialog, Artifact("message"));
        // Posted, so the dialog closes only after this callback has returned. The test expects
        // closing it this way to count as Cancel.
        PostMessageA(dialog, WM_CLOSE, 0, 0);
    }
};

TEST_F(DpiLayout, TheMessageDialogFits) {
    DialogCheck::seen = false;
    // Must be started before MessageDialog, which does not return until the dialog is closed.
    SetTimer(nullptr, 0, 50, &DialogCheck::Tick);
    int answer = ui::MessageDialog(
        "The file 'C:\\Program Files\\Demo Product\\bin\\module.dll' is locked or in use. Close the program that "
        "uses it and press OK to try again, or Cancel to stop.",
        ui::kDialogError, ui::kButtonSetOkCancel);
    EXPECT_EQ(answer, ui::kResultCancel);
    // An empty list of problems means something only if the dialog was really looked at.
    EXPECT_TRUE(DialogCheck::seen);
    for (const std::string& problem : DialogCheck::problems) ADD_FAILURE() << "message dialog: " << problem;
}

TEST_F(DpiLayout, TheLoadingWindowFits) {
    ui::ShowLoadWindow();
    ui::SetLoadProgress(60);
    ui::TUpdInfoForm* window = ui::LoadWindow();
    // An ASSERT, because the lines below use the pointer.
    ASSERT_NE(window, nullptr);
    window->CenterOnScreen();
    App().ProcessMessages();
    ExpectGoodLayout(window->Handle(), "loading window");
    SaveArtifact(window->Handle(), Artifact("loading"));
    ui::HideLoadWindow();
}

}  // namespace

int main(int argc, char** argv) {
    // As the program's manifest declares it.
    platform::DeclarePerMonitorDpiAwareness();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
