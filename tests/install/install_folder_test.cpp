// The Folder page's logic against the real registry, file system and shell folder
// browser of the test's Wine prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include "install/install_folder.h"
#include "install/write_access.h"
#include "install/win_test_support.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"

using namespace std::string_literals;

namespace {

std::unique_ptr<TUpdContent> Package(std::vector<std::pair<std::string, std::string>> overrides) {
    auto content = ValidContentValues();
    for (const auto& [key, value] : overrides) {
        bool replaced = false;
        for (auto& item : content)
            if (item.first == key) item.second = value, replaced = true;
        if (!replaced) content.emplace_back(key, value);
    }
    return MakeTree(PackageDesc(content, {}));
}

}  // namespace

TEST(PrefillInstallFolder, TakesTheRecordedFolderOrTheDefault) {
    // The value under test is "InstallPath" in <scratch>\Product, unless a case says otherwise.
    enum class Key { Missing, Present };
    const struct {
        const char* what;
        Key key;
        DWORD type;
        std::string stored;     // written when the key is present (with type)
        bool writeValue;
        std::string regRoot;    // "%s" stands for the scratch key's path
        std::string regPath;
        std::string current;
        std::string defaultPath;
        std::string expected;
    } cases[] = {
        {"REG_SZ as stored", Key::Present, REG_SZ, "C:\\Apps\\Prod\0"s, true, "%s\\Product", "InstallPath",
         "", "D:\\Default\\", "C:\\Apps\\Prod"},
        {"REG_EXPAND_SZ unexpanded", Key::Present, REG_EXPAND_SZ, "%ProgramFiles%\\Prod\0"s, true, "%s\\Product",
         "InstallPath", "X:\\Design", "D:\\Default\\", "%ProgramFiles%\\Prod"},
        {"ends at the first zero", Key::Present, REG_SZ, "C:\\A\0C:\\B\0"s, true, "%s\\Product", "InstallPath",
         "", "", "C:\\A"},
        {"key missing keeps the design text", Key::Missing, REG_SZ, "", false, "%s\\Product", "InstallPath",
         "X:\\Design", "D:\\Default\\", "X:\\Design"},
        {"key missing, empty design text", Key::Missing, REG_SZ, "", false, "%s\\Product", "InstallPath", "",
         "D:\\Default", "D:\\Default"},
        {"value missing empties, then default", Key::Present, REG_SZ, "", false, "%s\\Product", "InstallPath",
         "X:\\Design", "D:\\Default", "D:\\Default"},
        {"value missing, no default", Key::Present, REG_SZ, "", false, "%s\\Product", "InstallPath", "X:\\Design",
         "", ""},
        {"empty value, then default", Key::Present, REG_SZ, "\0"s, true, "%s\\Product", "InstallPath",
         "X:\\Design", "D:\\Default", "D:\\Default"},
        {"leading backslash in RegRoot", Key::Present, REG_SZ, "E:\\Lead\0"s, true, "\\%s\\Product",
         "InstallPath", "", "", "E:\\Lead"},
        {"value name case does not matter", Key::Present, REG_SZ, "E:\\Case\0"s, true, "%s\\Product",
         "INSTALLPATH", "", "", "E:\\Case"},
        {"empty RegPath skips the registry", Key::Present, REG_SZ, "C:\\Apps\0"s, true, "%s\\Product", "",
         "X:\\Design", "D:\\Default", "X:\\Design"},
        {"empty RegRoot skips the registry", Key::Present, REG_SZ, "C:\\Apps\0"s, true, "", "InstallPath", "",
         "D:\\Default", "D:\\Default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchKey scratch;
        if (c.key == Key::Present) {
            scratch.SetRaw("Product", "Other", REG_SZ, "x"s + '\0');
            if (c.writeValue) scratch.SetRaw("Product", "InstallPath", c.type, c.stored);
        }
        std::string regRoot = c.regRoot;
        if (auto at = regRoot.find("%s"); at != std::string::npos) regRoot.replace(at, 2, scratch.Path());
        auto root = Package({{"RegRoot", regRoot}, {"RegPath", c.regPath}, {"DefaultPath", c.defaultPath}});
        EXPECT_EQ(PrefillInstallFolder(*root, c.current), c.expected);
    }
}

TEST(PrefillInstallFolder, AValueOfAnotherTypeEndsThePrefillWithItsError) {
    ScratchKey scratch;
    scratch.SetRaw("Product", "InstallPath", REG_DWORD, "\x01\x00\x00\x00"s);
    auto root = Package({{"RegRoot", scratch.Path() + "\\Product"}, {"DefaultPath", "D:\\Default"}});
    try {
        PrefillInstallFolder(*root, "");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid data type for 'InstallPath'");
    }
}

class InstallFolderValidity : public ::testing::Test {
protected:
    void SetUp() override {
        CreateDirectoryA(folder.c_str(), nullptr);
        CreateDirectoryA((folder + "\\lib").c_str(), nullptr);
        CreateDirectoryA((folder + "\\AFolder").c_str(), nullptr);
        for (const char* file : {"Demo.exe", "lib\\x.dll", "y.dat", "a.dll"}) WriteFileBytes(folder + "\\" + file, "x");
    }
    bool Valid(const std::string& exeName, const std::string& required, const std::string& where) {
        return IsInstallFolderValid(*Package({{"ExeName", exeName}, {"Required", required}}), where);
    }

    TempDir temp;
    std::string folder = temp.File("Prod");
};

TEST_F(InstallFolderValidity, NeedsExeNameAndEveryRequiredItem) {
    const struct {
        const char* exeName;
        const char* required;
        bool valid;
    } cases[] = {
        {"Demo.exe", "", true},
        {"demo.EXE", "", true},
        {"Missing.exe", "", false},
        {"AFolder", "", false},  // a folder does not count as the file
        {"Demo.exe", " lib\\x.dll ;;  y.dat;", true},
        {"Demo.exe", " lib\\missing.dll ;;  y.dat;", false},
        {"Demo.exe", " lib\\x.dll ;;  missing.dat;", false},
        {"Demo.exe", "a.dll;missing.dll", true},  // the last item has no ";": not tested
        {"Demo.exe", "missing.dll;a.dll", false},
        {"Demo.exe", " ; ;;  ;", true},
        {"Demo.exe", "AFolder;", false},
        {"Missing.exe", "a.dll;", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Valid(c.exeName, c.required, folder), c.valid) << c.exeName << " / " << c.required;
        EXPECT_EQ(Valid(c.exeName, c.required, folder + "\\"), c.valid) << c.exeName << " / " << c.required << " (\\)";
    }
}

TEST_F(InstallFolderValidity, AFolderRefusedOnceIsAcceptedWhenTheFileAppears) {
    EXPECT_FALSE(Valid("Demo.exe", "later.dat;", folder));
    WriteFileBytes(folder + "\\later.dat", "");
    EXPECT_TRUE(Valid("Demo.exe", "later.dat;", folder));
}

TEST_F(InstallFolderValidity, AnEmptyFolderTextLooksInTheRootOfTheCurrentDrive) {
    char saved[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, saved), 0u);
    // The temporary folder lies on the prefix's drive C:, whose root the test may write.
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    std::string drive = folder.substr(0, 2);
    std::string exeName = "UpdRoot" + std::to_string(GetCurrentProcessId()) + ".exe";
    bool before = Valid(exeName, "", "");
    WriteFileBytes(drive + "\\" + exeName, "x");
    bool after = Valid(exeName, "", "");
    DeleteFileA((drive + "\\" + exeName).c_str());
    SetCurrentDirectoryA(saved);
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
}

// ---- The shell's folder browser, driven from a timer inside its modal loop ----

namespace {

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
    WithDriver(d, [&] { chosen = BrowseForInstallFolder(owner.Get(), "Select Demo Product installation folder:"); });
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
        WithDriver(run, [&] { text = BrowseInstallFolderStep(owner.Get(), *root); });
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
    WithDriver(d, [&] { text = BrowseInstallFolderStep(owner.Get(), *root); });
    ASSERT_TRUE(d.sawBrowser);
    EXPECT_FALSE(text.has_value());
}

namespace {

std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The read-only folder that ctest mounts for install.ReadOnlyFolder, as a Windows path.
std::string ReadOnlyFolder() {
    const char* unixPath = std::getenv("UPD_READONLY_DIR");
    if (!unixPath || !*unixPath) return std::string();
    std::string path = std::string("Z:") + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

}  // namespace

TEST(CanCreateFilesIn, AWritableFolderSaysYesAndKeepsNothing) {
    TempDir dir;
    WriteFileBytes(dir.File("Demo.exe"), "MZ");
    EXPECT_EQ(CanCreateFilesIn(dir.Path().string()), FolderWriteAccess::Allowed);
    EXPECT_EQ(CanCreateFilesIn(dir.Path().string() + "\\"), FolderWriteAccess::Allowed);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"Demo.exe"});
    EXPECT_EQ(ReadFileBytes(dir.File("Demo.exe")), "MZ");
}

TEST(CanCreateFilesIn, AMissingFolderIsAnotherError) {
    TempDir dir;
    EXPECT_EQ(CanCreateFilesIn(dir.File("not there")), FolderWriteAccess::OtherError);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "not there"));
}

// Run by ctest with a read-only mount in UPD_READONLY_DIR (file permissions alone refuse
// nothing to root).
TEST(CanCreateFilesIn, DISABLED_AReadOnlyFolderIsAccessDenied) {
    const std::string folder = ReadOnlyFolder();
    ASSERT_FALSE(folder.empty()) << "UPD_READONLY_DIR not set";
    EXPECT_EQ(CanCreateFilesIn(folder), FolderWriteAccess::AccessDenied);
    EXPECT_EQ(Names(std::getenv("UPD_READONLY_DIR")), std::vector<std::string>{"Demo.exe"});
}
