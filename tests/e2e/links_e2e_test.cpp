// The real updsetup.exe on an installation folder that holds a link leading outside it
// (made on the Unix side: Wine follows it as Windows follows a junction), and on a
// folder whose path is longer than MAX_PATH.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/setup_fixture.h"
#include "ui/main_form_ids.h"
#include "ui/message_box.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file below folder, as relative paths with "/".
std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

int RunQuiet(const SetupFolder& setup, const std::string& more) {
    auto app = setup.Start("/quiet " + more, StartWait::None);
    DWORD code = 99;
    if (!app->WaitExit(60s, &code)) return -1;
    return static_cast<int>(code);
}

}  // namespace

// A folder link and a file link below the folder: each refuses the run (exit 15, the log
// names it and where it leads) before anything is written, outside or inside; with
// /follow-links the run goes through them.
TEST(LinksEndToEnd, ALinkOutOfTheFolderRefusesTheRunUnlessFollowLinksIsGiven) {
    const struct {
        const char* name;
        const char* link;    // below the installation folder
        const char* target;  // below the outside folder; "" for the folder itself
    } cases[] = {
        {"a folder link", "Templates", ""},
        {"a file link", "ReadMe.txt", "victim.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupFolder setup;
        // a.txt comes first: a refusal found only while writing would leave it written.
        setup.WritePackage(PackageDesc(setup.Values(), {{"a.txt", "", "new a", {}},
                                                         {"Templates\\Letter.dwt", "", "letter", {}},
                                                         {"ReadMe.txt", "", "read me", {}}}));
        const std::string outside = setup.Folder() + "outside";
        fs::create_directories(outside);
        WriteFileBytes(outside + "\\victim.txt", "victim");
        const std::string link = setup.InstallFolder() + "\\" + c.link;
        const std::string target = *c.target ? outside + "\\" + c.target : outside;
        ASSERT_TRUE(RunUnixShell("ln -s '" + UnixPath(target) + "' '" + UnixPath(link) + "'"));
        const std::vector<std::string> insideBefore = FilesBelow(setup.InstallFolder());

        const std::string log = setup.Folder() + "run.log";
        EXPECT_EQ(RunQuiet(setup, "\"/log=" + log + "\""), 15);
        EXPECT_EQ(FilesBelow(outside), std::vector<std::string>{"victim.txt"});
        EXPECT_EQ(ReadFileBytes(outside + "\\victim.txt"), "victim");
        EXPECT_EQ(FilesBelow(setup.InstallFolder()), insideBefore) << "nothing written inside either";
        const std::string lines = ReadFileBytes(log);
        EXPECT_TRUE(Has(lines, "Refused: " + link + " leads outside the installation folder, to ")) << lines;
        EXPECT_TRUE(Has(lines, "Exit code: 15")) << lines;
        std::string patchLevel;
        EXPECT_FALSE(setup.ReadValue("PatchLevel", patchLevel));

        EXPECT_EQ(RunQuiet(setup, "/follow-links"), 0);
        EXPECT_EQ(ReadFileBytes(setup.InstallFolder() + "\\a.txt"), "new a");
        EXPECT_EQ(ReadFileBytes(setup.InstallFolder() + "\\Templates\\Letter.dwt"), "letter");
        EXPECT_EQ(ReadFileBytes(setup.InstallFolder() + "\\ReadMe.txt"), "read me");
        if (!*c.target) {
            EXPECT_EQ(ReadFileBytes(outside + "\\Letter.dwt"), "letter") << "written through the link";
        }

        // The C++ library's folder removal under Wine does not end on a link.
        EXPECT_TRUE(RunUnixShell("rm -f '" + UnixPath(link) + "'"));
    }
}

// The wizard says which link it refused and where it leads, and ends with exit code 15.
TEST(LinksEndToEnd, TheWizardNamesTheLinkItRefused) {
    using namespace ui::main_form_ids;
    SetupFolder setup;
    setup.WritePackage(PackageDesc(setup.Values(), {{"Templates\\Letter.dwt", "", "letter", {}}}));
    const std::string outside = setup.Folder() + "outside";
    fs::create_directories(outside);
    const std::string link = setup.InstallFolder() + "\\Templates";
    ASSERT_TRUE(RunUnixShell("ln -s '" + UnixPath(outside) + "' '" + UnixPath(link) + "'"));

    auto app = setup.Start();
    HWND wizard = app->WaitWindow(kClassName);
    ASSERT_TRUE(wizard);
    for (int page = 0; page < 3; ++page) {  // Welcome, Folder (prefilled), Ready
        ASSERT_TRUE(WaitUntil([&] { return Visible(Control(wizard, kFirstPage + page)); }));
        Click(Control(wizard, kBtnNext));
    }
    HWND message = app->WaitWindow(ui::kMessageFormClass, 30s);
    ASSERT_TRUE(message);
    const std::string text = Text(Control(message, ui::kMessageTextId));
    EXPECT_EQ(text.rfind("'" + link + "' leads outside the installation folder, to '", 0), 0u) << text;
    EXPECT_TRUE(Has(text, "outside'. The update was stopped before it wrote anything there.")) << text;
    EXPECT_TRUE(Has(text, "run the update with /follow-links.")) << text;
    Screenshot(message, "e2e-link-refused");
    Click(Control(message, ui::kResultCancel));
    DWORD code = 99;
    ASSERT_TRUE(app->WaitExit(10s, &code));
    EXPECT_EQ(code, 15u);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(RunUnixShell("rm -f '" + UnixPath(link) + "'"));
}

// A folder link on the way to a folder the run would make: refused before the folder is
// made out there.
TEST(LinksEndToEnd, NoFolderIsMadeThroughALink) {
    SetupFolder setup;
    setup.WritePackage(PackageDesc(setup.Values(), {{"Data\\New\\b.txt", "", "b", {}}}));
    const std::string outside = setup.Folder() + "outside";
    fs::create_directories(outside);
    const std::string link = setup.InstallFolder() + "\\Data";
    ASSERT_TRUE(RunUnixShell("ln -s '" + UnixPath(outside) + "' '" + UnixPath(link) + "'"));
    EXPECT_EQ(RunQuiet(setup, ""), 15);
    EXPECT_TRUE(fs::is_empty(outside)) << "neither the folder New nor b.txt stays outside";
    EXPECT_TRUE(RunUnixShell("rm -f '" + UnixPath(link) + "'"));
}

// A folder whose path passes MAX_PATH (260) takes the package's files, in folders made
// below it, and a link there is refused as anywhere (Wine's GetFinalPathNameByHandleW
// gives up beyond MAX_PATH: the check falls back to the volume and the path on it). Wine
// on Linux stops at 255 bytes a name and 4,096 a path, so the folder here is about 300
// characters long.
TEST(LongPathsEndToEnd, InstallsIntoAFolderBeyondMaxPath) {
    SetupFolder setup;
    setup.WritePackage(PackageDesc(setup.Values(), {{"Sub\\Deeper\\c.txt", "", "deep", {}}}));
    std::string folder = setup.Folder() + "long";
    while (folder.size() < 300) folder += "\\" + std::string(60, 'd');
    const std::wstring wide = L"\\\\?\\" + std::wstring(folder.begin(), folder.end());
    fs::create_directories(wide);
    {
        std::ofstream exe(fs::path(wide) / L"Demo.exe", std::ios::binary);
        exe << "MZ demo";
    }
    const std::string log = setup.Folder() + "run.log";
    EXPECT_EQ(RunQuiet(setup, "\"/dir=" + folder + "\" \"/log=" + log + "\""), 0) << ReadFileBytes(log);
    std::ifstream written(fs::path(wide) / L"Sub" / L"Deeper" / L"c.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "deep");

    const std::string outside = setup.Folder() + "outside";
    fs::create_directories(outside);
    const std::string link = folder + "\\Sub\\Linked";
    ASSERT_TRUE(RunUnixShell("ln -s '" + UnixPath(outside) + "' '" + UnixPath(link) + "'"));
    setup.WritePackage(PackageDesc(setup.Values(), {{"Sub\\Linked\\x.txt", "", "x", {}}}));
    // The same patch level as the run before: /force, or it would end as installed already.
    EXPECT_EQ(RunQuiet(setup, "/force \"/dir=" + folder + "\""), 15);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(RunUnixShell("rm -f '" + UnixPath(link) + "'"));
}

// A folder that, with the package's longest entry path, would pass 32,767 characters is
// refused as not valid (exit 3), and the log says it is too long. (A command line holds
// at most 32,767 characters, so the entry's path makes up the rest.)
TEST(LongPathsEndToEnd, AFolderTooLongForTheLongestEntryIsRefused) {
    SetupFolder setup;
    const std::string component(200, 'e');
    setup.WritePackage(PackageDesc(setup.Values(), {{component + "\\" + component + "\\c.txt", "", "x", {}}}));
    const std::string folder = "C:\\" + std::string(32400, 'x');
    const std::string log = setup.Folder() + "run.log";
    EXPECT_EQ(RunQuiet(setup, "\"/dir=" + folder + "\" \"/log=" + log + "\""), 3);
    EXPECT_TRUE(Has(ReadFileBytes(log), "Check: the folder's path is too long for the package: "));
}
