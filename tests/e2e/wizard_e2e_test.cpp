// The real updsetup.exe from Welcome to Ready and back, refused once on each guarded page.
#include <gtest/gtest.h>

#include "e2e/setup_fixture.h"
#include "ui/main_form_ids.h"
#include "ui/message_box.h"

using namespace e2e;
using namespace ui::main_form_ids;

namespace {

// Waits for the message dialog, checks its text, saves it and answers Cancel.
void ExpectRefusal(Process& app, const std::string& text, const std::string& screenshot) {
    // A failed ASSERT leaves only this helper; the calling test continues and fails at its own
    // checks.
    HWND dialog = app.WaitWindow(ui::kMessageFormClass);
    ASSERT_TRUE(dialog) << "no message for: " << text;
    EXPECT_EQ(Text(dialog), "Error");
    EXPECT_EQ(Text(Control(dialog, ui::kMessageTextId)), text);
    Screenshot(dialog, screenshot);
    Click(Control(dialog, ui::kResultCancel));
    // The next refusal is found by the same window class, so this dialog has to be gone first or
    // it could be taken for the next one.
    EXPECT_TRUE(app.WaitWindowGone(ui::kMessageFormClass));
}

}  // namespace

// Pages 0, 1 and 2 are Welcome, folder and Ready. The program runs in a process of its own, so
// each change of page is waited for before the next step.
TEST(WizardEndToEnd, WelcomeToReadyAndBackWithARefusalOnEachGuardedPage) {
    SetupFolder setup;
    auto values = setup.Values();
    for (auto& [key, value] : values)
        if (key == "ProductType") value = "0";  // recognised by "%App%Running%Ravendel%2"
    // The "[x]" before the first name is not part of the path: the list on the Ready page must
    // show "bin\app.dll".
    setup.WritePackage(PackageDesc(values, {{"[x]bin\\app.dll", "", "abc", {}}, {"readme.txt", "", "hello", {}}}));
    auto app = setup.Start();
    HWND wizard = app->WaitWindow(kClassName);
    ASSERT_TRUE(wizard);
    EXPECT_EQ(Text(wizard), "Demo Update 1.1");
    HWND next = Control(wizard, kBtnNext), back = Control(wizard, kBtnBack), cancel = Control(wizard, kBtnCancel);
    // The pages after Welcome are built just after Welcome is on screen.
    HWND edPath = nullptr, list = nullptr;
    // Both handles are looked up again on each try until neither is null; they stay valid for the
    // checks on the later pages.
    ASSERT_TRUE(WaitUntil([&] { return (edPath = Control(wizard, kEdPath)) && (list = Control(wizard, kLstPreview)); }));
    ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 0); }));
    EXPECT_FALSE(Visible(back));
    EXPECT_EQ(Text(cancel), "Cancel");
    Screenshot(wizard, "e2e-1-welcome");

    {
        // A top-level window whose title only begins with the text looked for stands in for the
        // running product. It is never shown, so the check must find hidden windows too.
        HWND marker = CreateWindowA("STATIC", "%App%Running%Ravendel%2 - report.dwr", 0, 0, 0, 10, 10, nullptr,
                                    nullptr, nullptr, nullptr);
        Click(next);
        ExpectRefusal(*app,
                      "Demo Product is still running. The application must be closed before you can install this "
                      "update.",
                      "e2e-welcome-refusal");
        EXPECT_TRUE(PageShown(wizard, 0));
        // Has to go before the next click on Next, which would otherwise be refused again. Only
        // the thread that created a window can destroy it, here the test's own.
        DestroyWindow(marker);
    }

    Click(next);
    ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 1); }));
    EXPECT_EQ(Text(edPath), setup.InstallFolder()) << "prefilled from the registry";
    EXPECT_TRUE(Visible(back));
    Screenshot(wizard, "e2e-2-folder");

    SetText(edPath, "C:\\no product here");
    Click(next);
    ExpectRefusal(*app,
                  "Invalid installation path. Please select a folder that contains a valid installation of Demo "
                  "Product.",
                  "e2e-folder-refusal");
    EXPECT_TRUE(PageShown(wizard, 1));
    // The refused path stays in the field for the user to correct; it is not reset to the one from
    // the registry.
    EXPECT_EQ(Text(edPath), "C:\\no product here");

    SetText(edPath, setup.InstallFolder());
    Click(next);
    ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 2); }));
    const std::vector<std::string> files{"bin\\app.dll", "readme.txt"};
    EXPECT_EQ(ListItems(list), files);
    Screenshot(wizard, "e2e-3-ready");

    Click(back);
    ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 1); }));
    Click(next);
    ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 2); }));
    EXPECT_EQ(ListItems(list), files) << "rebuilt, not doubled";
    Click(back);
    ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 1); }));
    Click(back);
    ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 0); }));

    Click(cancel);
    // 99 is a start value that cannot be mistaken for the expected 7.
    DWORD code = 99;
    ASSERT_TRUE(app->WaitExit(10s, &code));
    EXPECT_EQ(code, 7u);
    std::string patchLevel;
    EXPECT_FALSE(setup.ReadValue("PatchLevel", patchLevel)) << "nothing was installed";
}

TEST(WizardEndToEnd, KeyboardEnterIsNextAndEscapeIsCancel) {
    SetupFolder setup;
    // No files are needed, because the test leaves on the folder page.
    setup.WritePackage(PackageDesc(setup.Values(), {}));
    auto app = setup.Start();
    HWND wizard = app->WaitWindow(kClassName);
    ASSERT_TRUE(wizard);
    ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 0); }));
    PressKey(wizard, VK_RETURN);
    ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 1); }));
    PressKey(wizard, VK_ESCAPE);
    DWORD code = 99;
    ASSERT_TRUE(app->WaitExit(10s, &code));
    // The same code as for a click on Cancel, here from the second page.
    EXPECT_EQ(code, 7u);
}
