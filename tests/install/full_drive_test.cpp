// Run only by the ctest test "install.FullDrive", which mounts a small drive of its own
// (a tmpfs, see CMakeLists.txt) and names it in UPD_SMALL_DRIVE: a run that fills it,
// wherever that happens, is rolled back and says the drive is full.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "install/installation.h"
#include "install/undo.h"
#include "install/update_session.h"
#include "install/win_test_support.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"

namespace {

class Observer : public install::ReportsIgnored {
public:
    void progress(int) override {}
    void showFile(const std::string&, int64_t) override {}
    bool askSkip(const std::string&) override {
        ++asked;
        return true;
    }
    void fileFailed(const std::string&, int, unsigned long error) override { errors.push_back(error); }
    void backupRefused(const std::string& reason) override { refused = reason; }
    int asked = 0;
    std::vector<unsigned long> errors;
    std::string refused;
};

// Writes a file until the drive refuses more.
void FillDrive(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string piece(4096, 'f');
    DWORD written = 0;
    while (WriteFile(file, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr) && written) {
    }
    CloseHandle(file);
}

}  // namespace

TEST(FullDrive, ARunThatFillsTheDriveIsRolledBackAndSaysSo) {
    const char* unixPath = std::getenv("UPD_SMALL_DRIVE");
    if (!unixPath || !*unixPath) GTEST_SKIP() << "UPD_SMALL_DRIVE names no small drive";
    std::string drive = std::string("Z:") + unixPath;
    std::replace(drive.begin(), drive.end(), '/', '\\');
    const std::string program = drive + "\\Program";
    ASSERT_TRUE(CreateDirectoryA(program.c_str(), nullptr));

    const struct {
        const char* what;
        bool fill;          // the drive is full before the run starts
        size_t newBytes;    // of the file the run writes
    } cases[] = {
        {"while the journal is written", true, 10},
        {"while a file is written", false, 8 * 1024 * 1024},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = drive + "\\Product" + std::to_string(++n);
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        WriteFileBytes(folder + "\\App.exe", "old app");
        WriteFileBytes(folder + "\\ReadMe.txt", "old read me");
        auto root = MakeTree(PackageDesc(ValidContentValues(), {{"ReadMe.txt", "", "new read me", {}},
                                                                {"App.exe", "", NoiseBytes(c.newBytes), {}}}));
        const std::string filler = drive + "\\filler";
        if (c.fill) FillDrive(filler);
        const std::map<std::string, Item> before = Snapshot(folder);

        Observer observer;
        EXPECT_EQ(install::RunInstallation(*root, folder, program + "\\", observer, {5, std::chrono::milliseconds(1)}),
                  install::InstallOutcome::DiskFull);
        EXPECT_EQ(install::OutcomeOf(install::InstallOutcome::DiskFull), install::Outcome::NotEnoughSpace);
        EXPECT_EQ(Snapshot(folder), before) << "rolled back, nothing of the run left";
        EXPECT_EQ(observer.asked, 0) << "skipping a file makes no room";
        if (c.fill) {
            EXPECT_NE(observer.refused.find("journal"), std::string::npos) << observer.refused;
        } else {
            EXPECT_EQ(observer.errors, std::vector<unsigned long>{ERROR_DISK_FULL}) << "tried once";
        }
        DeleteFileA(filler.c_str());
    }
}

// An undo copies each old file back before the update's backup goes: it first checks that
// the drive has room for them, and refuses with nothing changed when it has not.
TEST(FullDrive, AnUndoWithoutRoomForTheOldFilesChangesNothing) {
    const char* unixPath = std::getenv("UPD_SMALL_DRIVE");
    if (!unixPath || !*unixPath) GTEST_SKIP() << "UPD_SMALL_DRIVE names no small drive";
    std::string drive = std::string("Z:") + unixPath;
    std::replace(drive.begin(), drive.end(), '/', '\\');
    const std::string folder = drive + "\\Undone", program = drive + "\\UndoProgram";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(program.c_str(), nullptr));
    WriteFileBytes(folder + "\\App.exe", NoiseBytes(300 * 1024));
    auto root = MakeTree(PackageDesc(ValidContentValues(), {{"App.exe", "", "new app", {}}}));
    Observer observer;
    ASSERT_EQ(install::RunInstallation(*root, folder, program + "\\", observer), install::InstallOutcome::Completed);
    const std::string filler = drive + "\\filler";
    FillDrive(filler);
    const std::map<std::string, Item> before = Snapshot(folder);

    const install::UndoResult result =
        install::RunUndo(folder, root->GetContentValue("RegRoot"), observer, install::LinksOutside::Refuse);
    EXPECT_EQ(result.outcome, install::UndoOutcome::NotEnoughSpace) << result.reason;
    EXPECT_NE(result.reason.find("the undo needs "), std::string::npos) << result.reason;
    EXPECT_EQ(install::OutcomeOf(result.outcome), install::Outcome::NotEnoughSpace);
    EXPECT_EQ(Snapshot(folder), before);

    // With room again, the same undo goes through.
    DeleteFileA(filler.c_str());
    const install::UndoResult undone =
        install::RunUndo(folder, root->GetContentValue("RegRoot"), observer, install::LinksOutside::Refuse);
    EXPECT_EQ(undone.outcome, install::UndoOutcome::Undone) << undone.reason;
    EXPECT_TRUE(ReadFileBytes(folder + "\\App.exe") == NoiseBytes(300 * 1024)) << "the old bytes are back";
}
