// The real updsetup.exe in folders named beyond the ANSI code page, and packages whose
// texts are in another code page than the system's. The ordinary run has Wine's
// Western code page (1252), which holds none of these folder names; the tests that need
// another system code page are disabled here and run by their own ctest entries under a
// Unix locale of that code page (tests/e2e/CMakeLists.txt).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/setup_fixture.h"
#include "ui/main_form_ids.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// Folder names no Western code page holds; Windows' best fit would make "Zazolc",
// "?????????" or "ABC" of them.
const char* const kFolderNames[] = {
    "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85",                      // Zażółć gęślą
    "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0",           // Программа
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",                   // Ελληνικά
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80",  // 日本語のフォルダ
    "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3",                                                // ＡＢＣ (full width)
};

std::string Installed(const std::string& folder, const std::string& relative) {
    const fs::path path = PathOf(folder + "\\" + relative);
    return fs::exists(path) ? ReadFileBytes(Utf8Path(path)) : "<missing>";
}

DWORD RunQuiet(const SetupFolder& setup, const std::string& arguments) {
    auto app = setup.Start("/quiet " + arguments, StartWait::None);
    DWORD code = 99;
    EXPECT_TRUE(app->WaitExit(60s, &code)) << "still running";
    return code;
}

std::vector<NodeDesc> SomeFiles() { return {{"readme.txt", "", "read me", {}}, {"bin\\app.dll", "", "app", {}}}; }

}  // namespace

// The program finds Data.upd beside itself, the folder the registry names, the folder
// /dir names and the log's folder, each named in Polish, Cyrillic, Greek, Japanese and
// full-width letters.
TEST(UnicodeEndToEnd, RunsFromAndInstallsIntoFoldersNamedInAnyScript) {
    ASSERT_EQ(GetACP(), 1252u) << "the ordinary run is meant to have a Western system";
    for (const char* name : kFolderNames) {
        SCOPED_TRACE(name);
        SetupFolder setup({.program = std::string(name) + "\\setup", .install = std::string(name) + " product"});
        setup.WritePackage(PackageDesc(setup.Values(), SomeFiles()));

        // The folder from the registry, and the log in a folder named the same.
        const std::string log = setup.Temp().File(std::string(name) + " log\\update.log");
        EXPECT_EQ(RunQuiet(setup, "\"/log=" + log + "\""), 0u);
        EXPECT_EQ(Installed(setup.InstallFolder(), "readme.txt"), "read me");
        EXPECT_EQ(Installed(setup.InstallFolder(), "bin\\app.dll"), "app");
        ASSERT_TRUE(fs::exists(PathOf(log)));
        const std::string logged = ReadFileBytes(log);
        EXPECT_NE(logged.find("Program: " + setup.Folder() + "updsetup.exe"), std::string::npos) << logged;
        EXPECT_NE(logged.find("Folder: " + setup.InstallFolder()), std::string::npos) << logged;

        // The folder from /dir (the product's patch level is recorded now: /force).
        const std::string other = setup.Temp().File(std::string(name) + " other");
        fs::create_directories(PathOf(other));
        WriteFileBytes(other + "\\Demo.exe", "MZ demo");
        EXPECT_EQ(RunQuiet(setup, "/force \"/dir=" + other + "\""), 0u);
        EXPECT_EQ(Installed(other, "readme.txt"), "read me");
    }
}

// Best fit reads "ＡＢＣ" as "ABC": a program in the full-width folder must load its own
// package, never the one in the ASCII folder beside it.
TEST(UnicodeEndToEnd, AProgramInAFullWidthFolderLoadsItsOwnPackageNotItsBestFitTwin) {
    SetupFolder setup({.program = "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3"});
    setup.WritePackage(PackageDesc(setup.Values(), {{"readme.txt", "", "own package", {}}}));
    const std::string twin = setup.Temp().File("ABC");
    fs::create_directories(PathOf(twin));
    WriteFileBytes(twin + "\\Data.upd",
                   PackageBytes(PackageDesc(setup.Values(), {{"readme.txt", "", "the twin's", {}},
                                                             {"planted.dll", "", "planted", {}}})));
    EXPECT_EQ(RunQuiet(setup, ""), 0u);
    EXPECT_EQ(Installed(setup.InstallFolder(), "readme.txt"), "own package");
    EXPECT_EQ(Installed(setup.InstallFolder(), "planted.dll"), "<missing>");
}

namespace {

struct NamedEntries {
    const char* label;
    const char* codePage;  // nullptr: the package names none
    std::vector<std::pair<std::string, std::string>> entries;  // the name in the package, then in UTF-8
};

// Installs each package and finds its files under their UTF-8 names.
void ExpectInstalledNames(const NamedEntries& c) {
    SCOPED_TRACE(c.label);
    SetupFolder setup;
    auto values = setup.Values();
    if (c.codePage) values.emplace_back("CodePage", c.codePage);
    std::vector<NodeDesc> files;
    for (const auto& [stored, utf8] : c.entries) files.push_back({stored, "", "bytes of " + utf8, {}});
    setup.WritePackage(PackageDesc(values, files));
    EXPECT_EQ(RunQuiet(setup, ""), 0u);
    for (const auto& [stored, utf8] : c.entries) EXPECT_EQ(Installed(setup.InstallFolder(), utf8), "bytes of " + utf8);
}

const NamedEntries kPolish1250 = {"Polish, CodePage 1250", "1250",
    {{"Za\xBF\xF3\xB3\xE6\\g\xEA\x9C" "l\xB9.txt", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\\g\xC4\x99\xC5\x9Bl\xC4\x85.txt"},
     {"[\xBF]ja\x9F\xF1.dat", "ja\xC5\xBA\xC5\x84.dat"}}};
const NamedEntries kCyrillic1251 = {"Cyrillic, CodePage 1251", "1251",
    {{"\xCF\xF0\xE8\xE2\xE5\xF2\\\xEC\xE8\xF0.txt",
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\\\xD0\xBC\xD0\xB8\xD1\x80.txt"}}};

}  // namespace

// Entry names in the package's own code page land under their real names on a system
// whose code page is another (here Western).
TEST(UnicodeEndToEnd, EntryNamesInTheirOwnCodePageOnAWesternSystem) {
    ASSERT_EQ(GetACP(), 1252u);
    ExpectInstalledNames(kPolish1250);
    ExpectInstalledNames(kCyrillic1251);
    // Without CodePage the texts are read in the system's code page, as always.
    ExpectInstalledNames({"no CodePage: Western", nullptr, {{"Caf\xE9.txt", "Caf\xC3\xA9.txt"}}});
}

TEST(UnicodeEndToEnd, ACodePageThatIsNoNumberOrUnknownRefusesThePackage) {
    for (const char* codePage : {"abc", "99999", "1200"}) {
        SCOPED_TRACE(codePage);
        SetupFolder setup;
        auto values = setup.Values();
        values.emplace_back("CodePage", codePage);
        setup.WritePackage(PackageDesc(values, SomeFiles()));
        const std::string log = setup.Folder() + "run.log";
        EXPECT_EQ(RunQuiet(setup, "\"/log=" + log + "\""), 1u);
        EXPECT_NE(ReadFileBytes(log).find("CodePage"), std::string::npos) << ReadFileBytes(log);
        EXPECT_EQ(Installed(setup.InstallFolder(), "readme.txt"), "<missing>");
    }
}

// "Writer™" and curly quotes from a Windows-1252 package on the Welcome page, read as
// UTF-16 from the label itself.
TEST(UnicodeEndToEnd, TheWizardShowsTheTextsOfTheCodePage) {
    SetupFolder setup;
    auto values = setup.Values();
    for (auto& [key, value] : values)
        if (key == "Title") value = "Writer\x99 \x93" "Update\x94 \x96 2";
    values.emplace_back("CodePage", "1252");
    setup.WritePackage(PackageDesc(values, SomeFiles()));
    auto app = setup.Start();
    HWND wizard = app->WaitWindow(ui::main_form_ids::kClassName);
    ASSERT_TRUE(wizard);
    const std::string title = "Writer\xE2\x84\xA2 \xE2\x80\x9CUpdate\xE2\x80\x9D \xE2\x80\x93 2";
    EXPECT_EQ(Text(wizard).rfind(title, 0), 0u) << Text(wizard);
    HWND intro = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (intro = Control(wizard, ui::main_form_ids::kLIntro1)) != nullptr; }));
    EXPECT_NE(Text(intro).find(title), std::string::npos) << Text(intro);
    Screenshot(wizard, "e2e-unicode-welcome");
}

// Run under LC_ALL=ru_RU.UTF-8: Wine's code page is then 1251.
TEST(UnicodeEndToEnd, DISABLED_OnACyrillicSystem) {
    ASSERT_EQ(GetACP(), 1251u) << "run this test under a Cyrillic Unix locale";
    ExpectInstalledNames(kPolish1250);  // the package's own code page wins over the system's
    ExpectInstalledNames({"no CodePage: the system's", nullptr, kCyrillic1251.entries});
}

// Run under LC_ALL=ja_JP.UTF-8 (code page 932): an older package without CodePage in
// Shift-JIS, whose "表" and "ソ" end in the byte of "\", still installs "データ\表ソ.txt".
TEST(UnicodeEndToEnd, DISABLED_OnAJapaneseSystem) {
    ASSERT_EQ(GetACP(), 932u) << "run this test under a Japanese Unix locale";
    ExpectInstalledNames({"Shift-JIS without CodePage", nullptr,
                          {{"\x83\x66\x81\x5B\x83\x5E\\\x95\x5C\x83\x5C.txt",
                            "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\\\xE8\xA1\xA8\xE3\x82\xBD.txt"}}});
    SetupFolder setup({.program = "\xE6\x97\xA5\xE6\x9C\xAC\\setup"});
    setup.WritePackage(PackageDesc(setup.Values(), SomeFiles()));
    EXPECT_EQ(RunQuiet(setup, ""), 0u);
    EXPECT_EQ(Installed(setup.InstallFolder(), "readme.txt"), "read me");
}
