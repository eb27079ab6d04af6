// The Folder page's Browse button: the shell's folder browser of the test's Wine prefix,
// driven from a timer inside its modal loop.
#include <windows.h>

#include <gtest/gtest.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "install/win_test_support.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "ui/folder_browser.h"

namespace {

std::unique_ptr<package::TUpdContent> Package(const std::vector<std::pair<std::string, std::string>>& overrides) {
    return MakeTree(PackageDesc(ContentValuesWith(overrides), {}));
}

struct BrowserDriver {
    HWND owner = nullptr;
    HWND other = nullptr;
    HWND hiddenOther = nullptr;
    std::string select;  // a folder to select before OK; empty: press Cancel
    // What the driver saw while the browser was up.
    bool sawBrowser = false;
    bool otherWasDisabled = false;
    bool hiddenOtherWasDisabled = false;
    bool ownerWasDisabled = false;
    std::string instruction;
    int ticks = 0;
};

BrowserDriver* driver = nullptr;

HWND FindThreadWindow(const char* wantedClass) {
    struct Search {
        const char* wantedClass;
        HWND found;
    } search{wantedClass, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            char className[32] = {};
            GetClassNameA(window, className, sizeof className);
            if (std::string(className) != s->wantedClass || !IsWindowVisible(window)) return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK CollectChildren(HWND child, LPARAM param) {
    auto* children = reinterpret_cast<std::vector<HWND>*>(param);
    children->push_back(child);
    return TRUE;
}

std::string TextOf(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// The text of the browser's selected folder, as its tree shows it.
std::string SelectedItemText(HWND tree) {
    auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!item) return "";
    char text[MAX_PATH] = {};
    TVITEMA data{};
    data.mask = TVIF_TEXT;
    data.hItem = item;
    data.pszText = text;
    data.cchTextMax = sizeof text;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&data));
    return text;
}

std::string ShellDisplayName(const std::string& path) {
    SHFILEINFOA info{};
    SHGetFileInfoA(path.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME);
    return info.szDisplayName;
}

// Each tick looks for the browser. The first sight records what it shows; then the
// browser is cancelled, or the folder is selected until its tree shows it (the browser
// may still be settling its first selection) and OK is pressed. A browser that never
// takes the selection is cancelled after a while, so a failing test cannot hang.
void CALLBACK DriveBrowser(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND browser = FindThreadWindow("#32770");
    if (!browser) return;  // not up yet
    std::vector<HWND> children;
    EnumChildWindows(browser, CollectChildren, reinterpret_cast<LPARAM>(&children));
    if (!driver->sawBrowser) {
        driver->sawBrowser = true;
        driver->otherWasDisabled = !IsWindowEnabled(driver->other);
        driver->hiddenOtherWasDisabled = !IsWindowEnabled(driver->hiddenOther);
        driver->ownerWasDisabled = !IsWindowEnabled(driver->owner);
        for (HWND child : children) driver->instruction += TextOf(child) + "\n";
    }
    if (driver->select.empty() || ++driver->ticks > 100) {
        KillTimer(nullptr, timer);
        PostMessageA(browser, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    HWND tree = nullptr;
    for (HWND child : children) {
        char className[32] = {};
        GetClassNameA(child, className, sizeof className);
        if (std::string(className) == WC_TREEVIEWA) tree = child;
    }
    if (tree && SelectedItemText(tree) == ShellDisplayName(driver->select)) {
        KillTimer(nullptr, timer);
        PostMessageA(browser, WM_COMMAND, IDOK, 0);
        return;
    }
    SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(driver->select.c_str()));
}

// Runs body with the browser driven as d says.
template <typename Body>
void WithDriver(BrowserDriver& d, Body body) {
    driver = &d;
    UINT_PTR timer = SetTimer(nullptr, 0, 100, DriveBrowser);
    body();
    KillTimer(nullptr, timer);
    driver = nullptr;
}

}  // namespace

class FolderBrowser : public ::testing::Test {
protected:
    TestWindow owner{"Wizard", nullptr, true};
    TestWindow other{"Loading", nullptr, true};
    TestWindow hiddenOther{"Hidden", nullptr, false};
    BrowserDriver d;
    void SetUp() override {
        d.owner = owner.Get();
        d.other = other.Get();
        d.hiddenOther = hiddenOther.Get();
    }
};

TEST_F(FolderBrowser, CancelGivesNothingAndEnablesTheOtherWindowsAgain) {
    TestWindow disabledBefore{"Disabled", nullptr, true};
    EnableWindow(disabledBefore.Get(), FALSE);
    std::optional<std::string> chosen = "unset";
    WithDriver(d,
               [&] { chosen = ui::BrowseForInstallFolder(owner.Get(), "Select Demo Product installation folder:"); });
    ASSERT_TRUE(d.sawBrowser);
    EXPECT_FALSE(chosen.has_value());
    EXPECT_TRUE(d.otherWasDisabled);
    EXPECT_TRUE(d.hiddenOtherWasDisabled);
    EXPECT_TRUE(d.ownerWasDisabled);  // the browser is modal to its owner
    EXPECT_NE(d.instruction.find("Select Demo Product installation folder:\n"), std::string::npos) << d.instruction;
    EXPECT_TRUE(IsWindowEnabled(other.Get()));
    EXPECT_TRUE(IsWindowEnabled(owner.Get()));
    EXPECT_TRUE(IsWindowEnabled(hiddenOther.Get()));
    EXPECT_FALSE(IsWindowEnabled(disabledBefore.Get()));  // only what the browser disabled comes back
}

TEST_F(FolderBrowser, TheStepAddsOneBackslashToTheChosenFolder) {
    TempDir temp;
    std::string chosenFolder = temp.File("Chosen Folder");
    ASSERT_TRUE(CreateDirectoryA(chosenFolder.c_str(), nullptr));
    auto root = Package({{"Product", "Demo Product"}});
    const struct {
        std::string select;
        std::string expected;
    } cases[] = {
        {chosenFolder, chosenFolder + "\\"},
        {chosenFolder.substr(0, 3), chosenFolder.substr(0, 3)},  // a drive's root keeps its single "\"
    };
    for (const auto& c : cases) {
        BrowserDriver run = d;
        run.select = c.select;
        std::optional<std::string> text;
        WithDriver(run, [&] { text = ui::BrowseInstallFolderStep(owner.Get(), *root); });
        ASSERT_TRUE(run.sawBrowser);
        EXPECT_TRUE(run.otherWasDisabled);
        EXPECT_NE(run.instruction.find("Select Demo Product installation folder:\n"), std::string::npos);
        ASSERT_TRUE(text.has_value()) << c.select;
        EXPECT_TRUE(_stricmp(text->c_str(), c.expected.c_str()) == 0) << *text << " vs " << c.expected;
        EXPECT_TRUE(IsWindowEnabled(other.Get()));
    }
}

TEST_F(FolderBrowser, TheStepLeavesTheTextAloneOnCancel) {
    auto root = Package({});
    std::optional<std::string> text = "unset";
    WithDriver(d, [&] { text = ui::BrowseInstallFolderStep(owner.Get(), *root); });
    ASSERT_TRUE(d.sawBrowser);
    EXPECT_FALSE(text.has_value());
}

