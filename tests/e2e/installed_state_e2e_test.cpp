// What the wizard does about the installation's state: the question when the update is
// installed already, the prefill from DefaultPath's variables, and one run at a time
// between real copies of updsetup.exe (a wizard held at a question, a killed holder).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/unicode.h"
#include "e2e/setup_fixture.h"
#include "ui/main_form_ids.h"
#include "ui/message_box.h"

using namespace e2e;
using namespace ui::main_form_ids;
namespace fs = std::filesystem;

namespace {

std::string Installed(const std::string& folder, const std::string& relative) {
    const std::string path = folder + "\\" + relative;
    return fs::exists(fs::u8path(path)) ? ReadFileBytes(path) : "<missing>";
}

void RecordPatchLevel(const SetupFolder& setup, const std::string& level) {
    const std::wstring text = base::Wide(level);
    RegSetKeyValueW(HKEY_CURRENT_USER, base::Wide(setup.RegRoot()).c_str(), L"PatchLevel", REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// The wizard with its later pages built, Welcome shown.
HWND WaitWizard(Process& app) {
    HWND wizard = app.WaitWindow(kClassName);
    if (!wizard || !WaitUntil([&] { return Control(wizard, kEdPath) && PageShown(wizard, 0); })) return nullptr;
    return wizard;
}

const char kAgainQuestion[] =
    "Demo Update 1.1 is already installed: the installation is at patch level 7.\r\n\r\n"
    "Do you want to install it again?";
const char kAnotherRun[] =
    "Another update of Demo Product is running on this installation. Wait until it has finished, then run this "
    "update again.";

}  // namespace

// Installed already: asked on the Folder page's Next, once the folder is known to hold the
// product. No stays on the Folder page and writes nothing; Enter (Yes, the default) goes
// on and repairs; /force asks nothing.
TEST(InstalledStateEndToEnd, TheWizardAsksBeforeInstallingTheSamePatchLevelAgain) {
    SetupFolder setup;
    setup.WritePackage(PackageDesc(setup.Values(), {{"readme.txt", "", "read me", {}}}));
    RecordPatchLevel(setup, "7");
    auto app = setup.Start();
    HWND wizard = WaitWizard(*app);
    ASSERT_TRUE(wizard);
    HWND next = Control(wizard, kBtnNext);
    Click(next);
    ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 1); })) << "Welcome asks only whether the product runs";
    EXPECT_EQ(app->FindWindow(ui::kMessageFormClass), nullptr);

    Click(next);
    HWND dialog = app->WaitWindow(ui::kMessageFormClass);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(Text(dialog), "Confirm");
    EXPECT_EQ(Text(Control(dialog, ui::kMessageTextId)), kAgainQuestion);
    Screenshot(dialog, "e2e-already-installed");
    Click(Control(dialog, ui::kResultNo));
    ASSERT_TRUE(app->WaitWindowGone(ui::kMessageFormClass));
    EXPECT_TRUE(PageShown(wizard, 1)) << "No stays on the Folder page";

    Click(next);
    dialog = app->WaitWindow(ui::kMessageFormClass);
    ASSERT_TRUE(dialog);
    PressKey(dialog, VK_RETURN);
    ASSERT_TRUE(app->WaitWindowGone(ui::kMessageFormClass));
    ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 2); })) << "Enter is Yes";
    Click(next);
    ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 4); }, 30s));
    Click(Control(wizard, kBtnCancel));
    DWORD code = 99;
    ASSERT_TRUE(app->WaitExit(10s, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Installed(setup.InstallFolder(), "readme.txt"), "read me");

    // /force: straight on to the Ready page.
    auto forced = setup.Start("/force");
    wizard = WaitWizard(*forced);
    ASSERT_TRUE(wizard);
    for (int page = 1; page <= 2; ++page) {
        Click(Control(wizard, kBtnNext));
        ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, page); }));
    }
    EXPECT_EQ(forced->FindWindow(ui::kMessageFormClass), nullptr);
    Click(Control(wizard, kBtnCancel));
    ASSERT_TRUE(forced->WaitExit(10s, &code));
    EXPECT_EQ(code, 7u);
}

// AppliesTo on the Folder page's Next: a base it does not name is refused with a message
// naming both levels, and the wizard stays on the Folder page with nothing written; a
// named level, and "(none)" on a fresh installation, go on and install.
TEST(InstalledStateEndToEnd, TheWizardRefusesABaseThatAppliesToDoesNotName) {
    const struct {
        const char* name;
        const char* appliesTo;
        const char* recorded;  // nullptr: a fresh installation
        const char* refusal;   // nullptr: installs
    } cases[] = {
        {"another level", "6; 8", "5",
         "Demo Update 1.1 cannot be installed on this installation of Demo Product.\r\n\r\n"
         "The update applies to patch level 6; 8 only; the installation is at patch level 5."},
        {"a fresh installation, (none) not named", "6", nullptr,
         "Demo Update 1.1 cannot be installed on this installation of Demo Product.\r\n\r\n"
         "The update applies to patch level 6 only; the installation is at patch level (none)."},
        {"the level named", "6; 8", "8", nullptr},
        {"a fresh installation, (none) named", "6;(none);", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupFolder setup;
        auto values = setup.Values();
        values.push_back({"AppliesTo", c.appliesTo});
        setup.WritePackage(PackageDesc(values, {{"readme.txt", "", "read me", {}}}));
        if (c.recorded) RecordPatchLevel(setup, c.recorded);
        auto app = setup.Start();
        HWND wizard = WaitWizard(*app);
        ASSERT_TRUE(wizard);
        HWND next = Control(wizard, kBtnNext);
        Click(next);
        ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 1); }));
        Click(next);
        DWORD code = 99;
        if (c.refusal) {
            HWND refusal = app->WaitWindow(ui::kMessageFormClass);
            ASSERT_TRUE(refusal);
            EXPECT_EQ(Text(refusal), "Error");
            EXPECT_EQ(Text(Control(refusal, ui::kMessageTextId)), c.refusal);
            Screenshot(refusal, "e2e-wrong-base");
            Click(Control(refusal, ui::kResultCancel));
            ASSERT_TRUE(app->WaitWindowGone(ui::kMessageFormClass));
            EXPECT_TRUE(PageShown(wizard, 1)) << "stays on the Folder page";
            Click(Control(wizard, kBtnCancel));
            ASSERT_TRUE(app->WaitExit(10s, &code));
            EXPECT_EQ(code, 7u);
            EXPECT_EQ(Installed(setup.InstallFolder(), "readme.txt"), "<missing>");
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 2); }));
        Click(next);
        ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 4); }, 30s));
        Click(Control(wizard, kBtnCancel));
        ASSERT_TRUE(app->WaitExit(10s, &code));
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(Installed(setup.InstallFolder(), "readme.txt"), "read me");
    }
}

// The Folder page's prefill expands DefaultPath's variables (none recorded in the registry).
TEST(InstalledStateEndToEnd, TheFolderPagePrefillExpandsDefaultPath) {
    SetupFolder setup;
    auto values = setup.Values();
    for (auto& [k, v] : values)
        if (k == "RegPath") v = "NoSuchValue";
    values.push_back({"DefaultPath", "%UPDTEST_PRODUCTS%\\Demo Writer"});
    setup.WritePackage(PackageDesc(values, {{"readme.txt", "", "read me", {}}}));
    const std::string products = setup.InstallFolder().substr(0, setup.InstallFolder().rfind('\\'));
    ASSERT_TRUE(SetEnvironmentVariableW(L"UPDTEST_PRODUCTS", base::Wide(products).c_str()));
    auto app = setup.Start();
    SetEnvironmentVariableW(L"UPDTEST_PRODUCTS", nullptr);
    HWND wizard = WaitWizard(*app);
    ASSERT_TRUE(wizard);
    EXPECT_EQ(Text(Control(wizard, kEdPath)), setup.InstallFolder());
    Click(Control(wizard, kBtnCancel));
    EXPECT_TRUE(app->WaitExit(10s));
}

// A second copy is refused while the first holds the installation, in every mode: the
// wizard on Ready's Next names the product and stays on Ready; /quiet and /passive end
// with 12. The first copy is a real wizard held at the locked-file question; once it is
// killed, its lock is abandoned and blocks nobody.
TEST(InstalledStateEndToEnd, OneRunAtATimeBetweenRealCopies) {
    SetupFolder setup;
    setup.WritePackage(PackageDesc(setup.Values(), {{"a.txt", "", "new a", {}}, {"readme.txt", "", "read me", {}}}));
    WriteFileBytes(setup.InstallFolder() + "\\readme.txt", "old");
    HANDLE held = CreateFileW(base::Wide(setup.InstallFolder() + "\\readme.txt").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    auto first = setup.Start();
    HWND wizard = WaitWizard(*first);
    ASSERT_TRUE(wizard);
    for (int page = 1; page <= 3; ++page) {
        Click(Control(wizard, kBtnNext));
        if (page < 3) ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, page); }));
    }
    HWND question = first->WaitWindow(ui::kMessageFormClass, 30s);
    ASSERT_TRUE(question) << "the first copy waits at the locked-file question";

    for (const char* mode : {"/quiet", "/passive"}) {
        SCOPED_TRACE(mode);
        auto second = setup.Start(mode, StartWait::None);
        DWORD code = 99;
        ASSERT_TRUE(second->WaitExit(60s, &code));
        EXPECT_EQ(code, 12u);
    }

    // The wizard asks for the lock on the Folder page's Next, before it rolls anything back.
    auto second = setup.Start();
    HWND other = WaitWizard(*second);
    ASSERT_TRUE(other);
    Click(Control(other, kBtnNext));
    ASSERT_TRUE(WaitUntil([&] { return PageShown(other, 1); }));
    Click(Control(other, kBtnNext));
    HWND refusal = second->WaitWindow(ui::kMessageFormClass);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(Text(refusal), "Error");
    EXPECT_EQ(Text(Control(refusal, ui::kMessageTextId)), kAnotherRun);
    Screenshot(refusal, "e2e-another-run");
    Click(Control(refusal, ui::kResultCancel));
    ASSERT_TRUE(second->WaitWindowGone(ui::kMessageFormClass));
    EXPECT_TRUE(PageShown(other, 1)) << "stays on the Folder page";
    Click(Control(other, kBtnCancel));
    DWORD code = 99;
    ASSERT_TRUE(second->WaitExit(10s, &code));
    EXPECT_EQ(code, 7u);

    // Killed while holding the lock (the driver ends a running program that way).
    first.reset();
    CloseHandle(held);
    auto third = setup.Start("/quiet", StartWait::None);
    ASSERT_TRUE(third->WaitExit(60s, &code));
    EXPECT_EQ(code, 0u) << "an abandoned lock blocks nobody";
    EXPECT_EQ(Installed(setup.InstallFolder(), "readme.txt"), "read me");
}
