// The loading window: created once, painted at once, moved off screen when hidden.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/application.h"
#include "platform/gui_test.h"
#include "ui/info_form.h"

namespace {

// Adds nothing to GuiTest; the tests reach the window through the ui functions, since there is one
// loading window and no object of it for a test to own.
class LoadWindowTest : public GuiTest {};

// Counts by class name among the top-level windows of the calling thread. Hidden and parked
// windows are visited too, so a second window cannot escape the count by being invisible.
int CountOwnWindows(const char* className) {
    struct Count {
        const char* name;
        int n;
    } count{className, 0};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM lParam) -> BOOL {
            // A callback pointer allows no captures, so the counter travels through LPARAM. The
            // enumeration ends before the function returns, which keeps the address of the local
            // valid.
            auto* c = reinterpret_cast<Count*>(lParam);
            if (ClassName(hwnd) == c->name) ++c->n;
            // FALSE would stop at the first window and a duplicate would go uncounted.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count.n;
}

// Nothing of the window or its controls is waiting to be painted.
bool NothingLeftToPaint(HWND hwnd) {
    // With a null rectangle the call just tells whether an update region exists, and FALSE keeps
    // the question itself from erasing the background.
    if (GetUpdateRect(hwnd, nullptr, FALSE)) return false;
    // A child has an update region of its own, so a painted parent says nothing about its
    // controls.
    for (HWND child : ChildWindows(hwnd))
        if (GetUpdateRect(child, nullptr, FALSE)) return false;
    return true;
}

}  // namespace

TEST_F(LoadWindowTest, ProgressBeforeTheFirstShowCreatesNothing) {
    ui::SetLoadProgress(50);
    ui::HideLoadWindow();
    EXPECT_EQ(ui::LoadWindow(), nullptr);
    // Catches a window that was created but is not handed out by LoadWindow().
    EXPECT_EQ(CountOwnWindows(ui::kInfoFormClass), 0);
}

TEST_F(LoadWindowTest, ShowTwiceGivesOneWindowCaptionedUpdateAndPaintedAtOnce) {
    ui::ShowLoadWindow();
    ui::TUpdInfoForm* window = ui::LoadWindow();
    ASSERT_NE(window, nullptr);
    // No messages are pumped since Show, so a WM_PAINT left for the message loop would be noticed
    // here.
    EXPECT_TRUE(NothingLeftToPaint(window->Handle())) << "not painted before the work begins";
    // A foreign caption proves below that the second Show sets "Update" again on the window it
    // reuses.
    window->SetText("something else");
    ui::ShowLoadWindow();
    EXPECT_EQ(ui::LoadWindow(), window);
    EXPECT_EQ(CountOwnWindows(ui::kInfoFormClass), 1);
    EXPECT_EQ(window->Text(), "Update");
    EXPECT_TRUE(IsWindowVisible(window->Handle()));
    // Shown on the screen, not where it was parked.
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_GE(window->Left(), work.left);
    EXPECT_LE(window->Left() + window->Width(), work.right);
    // Its controls, in their order, found by id.
    EXPECT_EQ(window->FindControl(ui::kInfoImageId), &window->Image1);
    // Addresses are compared: the lookup must give the form's own member, not merely an equal
    // control.
    EXPECT_EQ(window->FindControl(ui::kInfoLabelId), &window->l1);
    EXPECT_EQ(window->FindControl(ui::kInfoProgressId), &window->prgBar);
    EXPECT_TRUE(window->Image1.HasPicture());
    EXPECT_NE(GetWindowLongA(window->Handle(), GWL_STYLE) & WS_CAPTION, 0);

    ui::SetLoadProgress(40);
    SaveArtifact(window->Handle(), "loading_window");
    EXPECT_EQ(window->prgBar.Position(), 40);
    EXPECT_TRUE(NothingLeftToPaint(window->Handle())) << "progress not painted at once";
}

TEST_F(LoadWindowTest, HideParksTheWindowAndProgressIsIgnoredUntilItShowsAgain) {
    ui::ShowLoadWindow();
    ui::TUpdInfoForm* window = ui::LoadWindow();
    ui::SetLoadProgress(30);
    ui::HideLoadWindow();
    EXPECT_EQ(ui::LoadWindow(), window) << "hiding keeps the window";
    EXPECT_FALSE(IsWindowVisible(window->Handle()));
    EXPECT_EQ(window->Left(), -10000);
    ui::SetLoadProgress(70);
    // 30 was set while the window was visible; had the 70 sent during hiding been taken or kept
    // for later, the bar would no longer read 30.
    EXPECT_EQ(window->prgBar.Position(), 30);

    ui::ShowLoadWindow();
    EXPECT_EQ(ui::LoadWindow(), window);
    EXPECT_GE(window->Left(), 0);
    ui::SetLoadProgress(100);
    EXPECT_EQ(window->prgBar.Position(), 100);
}

TEST_F(LoadWindowTest, TheApplicationDestroysItAtShutdown) {
    ui::ShowLoadWindow();
    // Taken before the shutdown, because LoadWindow() is null afterwards and could not be asked
    // for it.
    HWND handle = ui::LoadWindow()->Handle();
    platform::App().Shutdown();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(ui::LoadWindow(), nullptr);
    ui::SetLoadProgress(10);  // and nothing is touched afterwards
    EXPECT_EQ(CountOwnWindows(ui::kInfoFormClass), 0);
}
