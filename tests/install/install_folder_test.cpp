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
#include "install/update_session.h"
#include "install/win_test_support.h"
#include "install/write_access.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"

using namespace std::string_literals;

namespace {

// Checks how the installation folder is chosen, how it is judged by the files in it, and whether
// files can be created there. Package builds a package tree from the content values a test
// overrides; it goes either to an UpdateSession, which must accept it in CheckPackage before the
// other steps, or straight to IsInstallFolderValid. A recorder given to the session keeps what
// observers are told, to be compared with what the step returns. Registry values live under a
// scratch key and files mostly in temporary folders, so cases do not see each other's state.
std::unique_ptr<package::TUpdContent> Package(const std::vector<std::pair<std::string, std::string>>& overrides) {
    return MakeTree(PackageDesc(ContentValuesWith(overrides), {}));
}

// Keeps what the session's steps told.
struct SessionRecorder : install::SessionObserver {
    // Holds copies, so a test can look at them after the step that reported them has returned.
    std::vector<install::FolderChoice> chosen;
    std::vector<install::FolderCheck> checked;
    void folderChosen(const install::FolderChoice& choice, const package::TUpdObject&) override {
        chosen.push_back(choice);
    }
    void folderChecked(const install::FolderCheck& check, const package::TUpdObject&) override {
        checked.push_back(check);
    }
};

}  // namespace

// The Folder page's prefill and the unattended modes' folder: /dir, else the value the
// product recorded, else DefaultPath; and which of them it was.
TEST(ChooseFolder, TakesTheCommandLineTheRecordedFolderOrTheDefaultAndSaysWhich) {
    // The value under test is "InstallPath" in <scratch>\Product, unless a case says otherwise.
    enum class Key { Missing, Present };
    using install::FolderSource;
    const struct {
        const char* what;
        // Missing leaves the scratch key without a Product subkey, and then type, stored and
        // writeValue have no effect.
        Key key;
        DWORD type;
        // The raw bytes as they go into the registry, closing zero included. The s suffix on the
        // literals keeps embedded zeros, so a value can go on after its first one.
        std::string stored;     // written when the key is present (with type)
        bool writeValue;
        std::string regRoot;    // "%s" stands for the scratch key's path
        std::string regPath;
        // With nullopt no folder was given on the command line, and the search goes on to the
        // registry.
        std::optional<std::string> commandLine;
        std::string defaultPath;
        std::string expected;
        // Tells apart cases with the same folder text, and None marks that no place gave a folder.
        install::FolderSource source;
    } cases[] = {
        {"REG_SZ as stored", Key::Present, REG_SZ, "C:\\Apps\\Prod\0"s, true, "%s\\Product", "InstallPath",
         std::nullopt, "D:\\Default\\", "C:\\Apps\\Prod", install::FolderSource::Registry},
        {"REG_EXPAND_SZ unexpanded", Key::Present, REG_EXPAND_SZ, "%ProgramFiles%\\Prod\0"s, true, "%s\\Product",
         "InstallPath", std::nullopt, "D:\\Default\\", "%ProgramFiles%\\Prod", install::FolderSource::Registry},
        {"ends at the first zero", Key::Present, REG_SZ, "C:\\A\0C:\\B\0"s, true, "%s\\Product", "InstallPath",
         std::nullopt, "", "C:\\A", install::FolderSource::Registry},
        {"/dir wins over the registry", Key::Present, REG_SZ, "C:\\Apps\\Prod\0"s, true, "%s\\Product",
         "InstallPath", "E:\\Given", "D:\\Default", "E:\\Given", install::FolderSource::CommandLine},
        {"key missing", Key::Missing, REG_SZ, "", false, "%s\\Product", "InstallPath", std::nullopt, "D:\\Default",
         "D:\\Default", install::FolderSource::DefaultPath},
        {"value missing", Key::Present, REG_SZ, "", false, "%s\\Product", "InstallPath", std::nullopt,
         "D:\\Default", "D:\\Default", install::FolderSource::DefaultPath},
        {"value missing, no default", Key::Present, REG_SZ, "", false, "%s\\Product", "InstallPath", std::nullopt,
         "", "", install::FolderSource::None},
        {"empty value", Key::Present, REG_SZ, "\0"s, true, "%s\\Product", "InstallPath", std::nullopt, "D:\\Default",
         "D:\\Default", install::FolderSource::DefaultPath},
        {"leading backslash in RegRoot", Key::Present, REG_SZ, "E:\\Lead\0"s, true, "\\%s\\Product",
         "InstallPath", std::nullopt, "", "E:\\Lead", install::FolderSource::Registry},
        {"value name case does not matter", Key::Present, REG_SZ, "E:\\Case\0"s, true, "%s\\Product",
         "INSTALLPATH", std::nullopt, "", "E:\\Case", install::FolderSource::Registry},
        {"DefaultPath's variables expanded", Key::Missing, REG_SZ, "", false, "%s\\Product", "InstallPath",
         std::nullopt, "%UPDTEST_BASE%\\Prod %UPDTEST_BASE%", "D:\\B\xC3\xA4se\\Prod D:\\B\xC3\xA4se",
         install::FolderSource::DefaultPath},
        {"an unset variable stays as written", Key::Missing, REG_SZ, "", false, "%s\\Product", "InstallPath",
         std::nullopt, "%UPDTEST_UNSET%\\Prod", "%UPDTEST_UNSET%\\Prod", install::FolderSource::DefaultPath},
        {"/dir is taken as given", Key::Missing, REG_SZ, "", false, "%s\\Product", "InstallPath",
         "%UPDTEST_BASE%\\Given", "D:\\Default", "%UPDTEST_BASE%\\Given", install::FolderSource::CommandLine},
    };
    // A value with a letter beyond ASCII: the expansion goes through the wide form.
    ASSERT_TRUE(SetEnvironmentVariableW(L"UPDTEST_BASE", L"D:\\B\u00E4se"));
    // A null value deletes the variable, so the case holds even if the test inherited one of that
    // name.
    SetEnvironmentVariableW(L"UPDTEST_UNSET", nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchKey scratch;
        if (c.key == Key::Present) {
            // A second value makes the key exist, which separates "value missing" from "key
            // missing".
            scratch.SetRaw("Product", "Other", REG_SZ, "x"s + '\0');
            if (c.writeValue) scratch.SetRaw("Product", "InstallPath", c.type, c.stored);
        }
        std::string regRoot = c.regRoot;
        // Only the first "%s" is replaced. A backslash before it stays, so "\\%s\\Product" tests a
        // RegRoot that begins with one.
        if (auto at = regRoot.find("%s"); at != std::string::npos) regRoot.replace(at, 2, scratch.Path());
        auto root = Package({{"RegRoot", regRoot}, {"RegPath", c.regPath}, {"DefaultPath", c.defaultPath}});
        SessionRecorder recorder;
        install::UpdateSession session({&recorder});
        // ChooseFolder takes no package and works with the one handed over here as a bare pointer.
        // The tree is declared before the session and therefore outlives it.
        ASSERT_TRUE(session.CheckPackage("test.upd", root.get(), "").passed());
        const install::FolderChoice choice = session.ChooseFolder(c.commandLine);
        EXPECT_EQ(choice.folder, c.expected);
        EXPECT_EQ(choice.source, c.source);
        // Fatal, because the next line reads the first entry.
        ASSERT_EQ(recorder.chosen.size(), 1u) << "the step tells its observers once";
        EXPECT_EQ(recorder.chosen[0].folder, c.expected);
    }
}

// A recorded value of the wrong type must not be passed over in favour of DefaultPath, although
// one is set here: the choice ends with an exception that names the value.
TEST(ChooseFolder, AValueOfAnotherTypeEndsTheChoiceWithItsError) {
    ScratchKey scratch;
    // The four bytes of a DWORD; the s suffix is needed because three of them are zero and would
    // end an ordinary literal.
    scratch.SetRaw("Product", "InstallPath", REG_DWORD, "\x01\x00\x00\x00"s);
    auto root = Package({{"RegRoot", scratch.Path() + "\\Product"}, {"DefaultPath", "D:\\Default"}});
    install::UpdateSession session;
    ASSERT_TRUE(session.CheckPackage("test.upd", root.get(), "").passed());
    try {
        session.ChooseFolder(std::nullopt);
        // Reached only if no exception came; otherwise the handler compares its text.
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid data type for 'InstallPath'");
    }
}

// The program file comes first and then the required items in their order. In the third case both
// lib\core.dl and lib\y.dll are absent, and the first of them is named.
TEST(FolderCheck, NamesTheFirstMissingFile) {
    TempDir temp;
    const std::string folder = temp.File("Prod");
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA((folder + "\\lib").c_str(), nullptr);
    for (const char* file : {"Demo.exe", "lib\\x.dll"}) WriteFileBytes(folder + "\\" + file, "x");
    const struct {
        const char* exeName;
        const char* required;
        std::optional<std::string> missing;
    } cases[] = {
        {"Demo.exe", "lib\\x.dll;", std::nullopt},
        {"Prodcut.exe", "lib\\x.dll;", "Prodcut.exe"},
        {"Demo.exe", "lib\\x.dll;lib\\core.dl;lib\\y.dll;", "lib\\core.dl"},
        {"Demo.exe", "lib;", "lib"},  // a folder of that name is no file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exeName + std::string(" ") + c.required);
        auto root = Package({{"ExeName", c.exeName}, {"Required", c.required}});
        SessionRecorder recorder;
        install::UpdateSession session({&recorder});
        ASSERT_TRUE(session.CheckPackage("test.upd", root.get(), "").passed());
        const install::FolderCheck check = session.CheckFolder(folder);
        EXPECT_EQ(check.missingFile, c.missing);
        EXPECT_EQ(check.valid(), !c.missing);
        // The observers must be told the same result as the caller, and exactly once.
        ASSERT_EQ(recorder.checked.size(), 1u);
        EXPECT_EQ(recorder.checked[0].missingFile, c.missing);
    }
}

class InstallFolderValidity : public ::testing::Test {
protected:
    void SetUp() override {
        CreateDirectoryA(folder.c_str(), nullptr);
        CreateDirectoryA((folder + "\\lib").c_str(), nullptr);
        CreateDirectoryA((folder + "\\AFolder").c_str(), nullptr);
        // These are the only files present; the names with "missing" in the cases exist nowhere.
        for (const char* file : {"Demo.exe", "lib\\x.dll", "y.dat", "a.dll"}) WriteFileBytes(folder + "\\" + file, "x");
    }
    // Asks the function directly, without a session. The temporary package lasts until the call
    // has returned.
    bool Valid(const std::string& exeName, const std::string& required, const std::string& where) {
        return install::IsInstallFolderValid(*Package({{"ExeName", exeName}, {"Required", required}}), where);
    }

    // Must stay declared before folder, whose initialiser calls temp.File: members are initialised
    // in the order of their declaration.
    TempDir temp;
    std::string folder = temp.File("Prod");
};

// Required is a list in which each item ends with a semicolon. From " lib\x.dll ;;  y.dat;" come
// lib\x.dll and y.dat: the blanks around an item are dropped and the empty item is skipped. In
// "a.dll;missing.dll" only a.dll is tested, so the folder is valid.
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
        // A backslash at the end of the folder must not change the answer.
        EXPECT_EQ(Valid(c.exeName, c.required, folder + "\\"), c.valid) << c.exeName << " / " << c.required << " (\\)";
    }
}

// The answer may not be remembered from one call to the next: the second call has to look at the
// disk again. The file that appears is empty, which is enough.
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
    // The first two characters are the drive, such as "C:", and the program file is then put in
    // that drive's root.
    std::string drive = folder.substr(0, 2);
    // The process id keeps test programs running at the same time from using the same file in the
    // root.
    std::string exeName = "UpdRoot" + std::to_string(GetCurrentProcessId()) + ".exe";
    bool before = Valid(exeName, "", "");
    WriteFileBytes(drive + "\\" + exeName, "x");
    bool after = Valid(exeName, "", "");
    DeleteFileA((drive + "\\" + exeName).c_str());
    // Windows keeps a process's current directory open, so the temporary folder could not be
    // removed while it was still the current one.
    SetCurrentDirectoryA(saved);
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
}

namespace {

std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before a test compares them
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
}

// The read-only folder that ctest mounts for install.ReadOnlyFolder, as a Windows path.
std::string ReadOnlyFolder() {
    // Gives an empty string when the variable is unset or empty. Wine's drive Z: stands for the
    // Unix root, so "/mnt/ro" becomes "Z:\mnt\ro".
    const char* unixPath = std::getenv("UPD_READONLY_DIR");
    if (!unixPath || !*unixPath) return std::string();
    std::string path = std::string("Z:") + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

}  // namespace

// Whatever the probe does to find out, it may leave no file behind and may not touch the one
// already there. Both spellings of the folder, with and without a closing backslash, must work.
TEST(CanCreateFilesIn, AWritableFolderSaysYesAndKeepsNothing) {
    TempDir dir;
    WriteFileBytes(dir.File("Demo.exe"), "MZ");
    EXPECT_EQ(install::CanCreateFilesIn(dir.Path().string()), install::FolderWriteAccess::Allowed);
    EXPECT_EQ(install::CanCreateFilesIn(dir.Path().string() + "\\"), install::FolderWriteAccess::Allowed);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"Demo.exe"});
    EXPECT_EQ(ReadFileBytes(dir.File("Demo.exe")), "MZ");
}

TEST(CanCreateFilesIn, AMissingFolderIsAnotherError) {
    TempDir dir;
    // A folder that does not exist must not be reported as access denied, and asking about it must
    // not create it.
    EXPECT_EQ(install::CanCreateFilesIn(dir.File("not there")), install::FolderWriteAccess::OtherError);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "not there"));
}

// Run by ctest with a read-only mount in UPD_READONLY_DIR (file permissions alone refuse
// nothing to root).
TEST(CanCreateFilesIn, DISABLED_AReadOnlyFolderIsAccessDenied) {
    const std::string folder = ReadOnlyFolder();
    // An unset variable is a failure here and not a skip. GoogleTest leaves out tests whose name
    // begins with DISABLED_ unless told to run them, so this one runs only on request.
    ASSERT_FALSE(folder.empty()) << "UPD_READONLY_DIR not set";
    EXPECT_EQ(install::CanCreateFilesIn(folder), install::FolderWriteAccess::AccessDenied);
    // The mount has to be prepared with Demo.exe as its only entry.
    EXPECT_EQ(Names(std::getenv("UPD_READONLY_DIR")), std::vector<std::string>{"Demo.exe"});
}
