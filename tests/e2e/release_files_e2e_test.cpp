// Release folders as they are, through the real updsetup.exe: empty files installed as
// empty files (also over a file with bytes), "[keep]" files left alone where they exist
// and written where they do not, and a package of nothing but empty files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "e2e/setup_fixture.h"
#include "support/package_builder.h"
#include "ui/main_form_ids.h"

using namespace e2e;
using namespace ui::main_form_ids;
namespace fs = std::filesystem;

namespace {

// DOS date and time packed into one number: years since 1980 from bit 25, month from 21, day from
// 16, hour from 11, minute from 5, and seconds halved in the low bits. Here 41, 7, 14, 9, 30 and 6
// give 1391348678. Seconds must be even to come back unchanged, and a year from 2044 on would no
// longer fit the signed 32 bits.
constexpr int32_t kDate = (2021 - 1980) << 25 | 7 << 21 | 14 << 16 | 9 << 11 | 30 << 5 | 12 / 2;  // 2021-07-14 09:30:12

// An absent file gives "<missing>" and an empty one "", so a check for "" also proves that the
// file exists.
std::string Installed(const SetupFolder& setup, const std::string& relative) {
    const std::string path = setup.InstallFolder() + "\\" + relative;
    return fs::exists(path) ? ReadFileBytes(path) : "<missing>";
}

// Makes the parent folders first, so that a test can plant a file such as Settings\User.ini in a
// folder that is not there yet.
void Put(const SetupFolder& setup, const std::string& relative, const std::string& bytes) {
    const fs::path path = fs::path(setup.InstallFolder()) / fs::path(relative);
    fs::create_directories(path.parent_path());
    WriteFileBytes(path.string(), bytes);
}

// A package of these entries in "Files" and these in "EmptyFiles".
NodeDesc Package(const SetupFolder& setup, const std::vector<NodeDesc>& files, const std::vector<NodeDesc>& empty) {
    NodeDesc desc = PackageDesc(setup.Values(), files);
    // The group is added to the root node, beside what PackageDesc put there, and not below
    // "Files".
    desc.children.push_back({"EmptyFiles", "", "", empty});
    return desc;
}

// The log's lines, each without its time stamp ("YYYY-MM-DD hh:mm:ss.mmm ").
std::vector<std::string> LogLines(const std::string& path) {
    // If the log cannot be opened the result is empty, and the HasLine checks then fail.
    std::vector<std::string> lines;
    std::ifstream file(path, std::ios::binary);
    for (std::string line; std::getline(file, line);) {
        // The file is read in binary mode, so the "\r" of a "\r\n" ending is still on the line and
        // would spoil the exact comparison in HasLine.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The stamp is 10 + 1 + 12 + 1 = 24 characters with its two spaces. A shorter line cannot
        // hold one and is kept whole.
        lines.push_back(line.size() >= 24 ? line.substr(24) : line);
    }
    return lines;
}

// Compares whole lines, so a different path, byte count or date in the log fails the check.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += "\n  " + line;
    return all;
}

}  // namespace

TEST(ReleaseFilesEndToEnd, WizardInstallsEmptyFilesAndKeepsWhatTheUserHas) {
    SetupFolder setup;
    Put(setup, "Config\\Old.cfg", "bytes the update empties");
    Put(setup, "Settings\\User.ini", "edited by the user");
    const std::string userIni = setup.InstallFolder() + "\\Settings\\User.ini";
    // Taken before the program starts. Compared again at the end, it shows that the kept file did
    // not get the package's date either.
    const std::string before = LocalWriteTime(userIni);
    // A file beside the program of an empty file's name must never be taken for it.
    setup.WriteLoose("Old.cfg", "planted beside the program");
    const std::string date = std::to_string(kDate);
    // The tag is written in both cases, "[keep]" and "[KEEP]", and in both groups. It is no part
    // of the path: the preview list and the installed files are checked without it.
    setup.WritePackage(Package(setup,
                               {{"bin\\app.dll", date, "packed bytes", {}},
                                {"[keep]Settings\\User.ini", date, "defaults", {}},
                                {"[KEEP]Settings\\New.ini", date, "new defaults", {}}},
                               {{"Config\\Old.cfg", date, "", {}}, {"Log\\none.txt", date, "", {}},
                                {"[keep]Settings\\Empty.ini", date, "", {}}}));

    auto app = setup.Start();
    HWND wizard = app->WaitWindow(kClassName);
    ASSERT_TRUE(wizard);
    HWND next = Control(wizard, kBtnNext);
    Click(next);  // Welcome
    // The same button serves every page, so each click waits until the page before it has given
    // way to the next one.
    ASSERT_TRUE(WaitUntil([&] { return Visible(Control(wizard, kFirstPage + 1)); }));
    Click(next);  // Folder
    ASSERT_TRUE(WaitUntil([&] { return Visible(Control(wizard, kFirstPage + 2)); }));
    // The Ready page lists every entry, kept and empty ones as all others.
    EXPECT_EQ(ListItems(Control(wizard, kLstPreview)),
              (std::vector<std::string>{"bin\\app.dll", "Settings\\User.ini", "Settings\\New.ini", "Config\\Old.cfg",
                                        "Log\\none.txt", "Settings\\Empty.ini"}));
    Click(next);  // Ready
    // Page 4 is the Done page. The copying happens before it appears, hence the longer wait.
    ASSERT_TRUE(WaitUntil([&] { return Visible(Control(wizard, kFirstPage + 4)); }, 30s));
    // On the Done page this button closes the wizard, and the run still ends with 0.
    Click(Control(wizard, kBtnCancel));
    // 99 is none of the codes expected here, so a code that was never filled in cannot pass for
    // success.
    DWORD code = 99;
    ASSERT_TRUE(app->WaitExit(10s, &code));
    EXPECT_EQ(code, 0u);

    EXPECT_EQ(Installed(setup, "bin\\app.dll"), "packed bytes");
    EXPECT_EQ(Installed(setup, "Config\\Old.cfg"), "") << "an empty file replaces one with bytes";
    EXPECT_EQ(Installed(setup, "Log\\none.txt"), "");
    // The date has to be set on files without bytes too, both on the replaced one and on the new
    // one.
    EXPECT_EQ(LocalWriteTime(setup.InstallFolder() + "\\Config\\Old.cfg"), "2021-07-14 09:30:12");
    EXPECT_EQ(LocalWriteTime(setup.InstallFolder() + "\\Log\\none.txt"), "2021-07-14 09:30:12");
    EXPECT_EQ(Installed(setup, "Settings\\User.ini"), "edited by the user");
    EXPECT_EQ(LocalWriteTime(userIni), before);
    EXPECT_EQ(Installed(setup, "Settings\\New.ini"), "new defaults") << "a kept file is written where it is missing";
    EXPECT_EQ(Installed(setup, "Settings\\Empty.ini"), "");
    std::string patchLevel;
    EXPECT_TRUE(setup.ReadValue("PatchLevel", patchLevel));
    EXPECT_EQ(patchLevel, "7");
}

// Unattended: the log names what was kept and what was written; a package of nothing
// but empty files (no bytes to count progress by) installs them and records the level.
TEST(ReleaseFilesEndToEnd, QuietRunsLogKeptFilesAndInstallAPackageOfOnlyEmptyFiles) {
    const std::string date = std::to_string(kDate);
    struct Case {
        const char* label;
        bool onlyEmpty;
    } cases[] = {{"kept and written", false}, {"only empty files", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetupFolder setup;
        Put(setup, "Settings\\User.ini", "edited by the user");
        Put(setup, "a.txt", "old bytes");
        // With only empty files, the [keep] entry is itself empty, so ignoring the tag would wipe
        // User.ini. Deep\Er does not exist beforehand and must be made by the run. Its entry has
        // "-1" in place of a packed date, and only its content is checked.
        if (c.onlyEmpty)
            setup.WritePackage(Package(setup, {}, {{"a.txt", date, "", {}}, {"[keep]Settings\\User.ini", date, "", {}},
                                                   {"Deep\\Er\\b.txt", "-1", "", {}}}));
        else
            setup.WritePackage(Package(setup, {{"[keep]Settings\\User.ini", date, "defaults", {}},
                                               {"[keep]Settings\\New.ini", date, "new", {}}},
                                       {{"a.txt", date, "", {}}}));
        const std::string log = setup.Folder() + "run.log";
        // The whole /log argument is quoted, so a space in the path does not split it.
        auto app = setup.Start("/quiet \"/log=" + log + "\"", StartWait::None);
        DWORD code = 99;
        ASSERT_TRUE(app->WaitExit(60s, &code));
        EXPECT_EQ(code, 0u);
        const std::vector<std::string> lines = LogLines(log);
        const std::string folder = setup.InstallFolder();
        // The log gives the full target path without the tag.
        EXPECT_TRUE(HasLine(lines, "Kept: " + folder +
                                       "\\Settings\\User.ini (a [keep] file that exists already is left as it is)"))
            << Joined(lines);
        EXPECT_TRUE(HasLine(lines, "Written: " + folder + "\\a.txt (0 bytes, date 2021-07-14 09:30:12)")) << Joined(lines);
        EXPECT_EQ(Installed(setup, "Settings\\User.ini"), "edited by the user");
        EXPECT_EQ(Installed(setup, "a.txt"), "");
        if (c.onlyEmpty) {
            EXPECT_EQ(Installed(setup, "Deep\\Er\\b.txt"), "");
        } else {
            EXPECT_EQ(Installed(setup, "Settings\\New.ini"), "new");
            // The 3 bytes are the length of "new".
            EXPECT_TRUE(HasLine(lines, "Written: " + folder + "\\Settings\\New.ini (3 bytes, date 2021-07-14 09:30:12)"))
                << Joined(lines);
        }
        std::string patchLevel;
        // Only the presence of the value is checked, as a sign that the run was recorded.
        EXPECT_TRUE(setup.ReadValue("PatchLevel", patchLevel));
    }
}
