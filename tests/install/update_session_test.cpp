// The update session's package step and its one table of exit codes.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "install/update_session.h"
#include "base/unicode.h"
#include "install/run_lock_name.h"
#include "install/win_test_support.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"

namespace {

std::unique_ptr<package::TUpdContent> WithValue(const std::string& key, const std::string& value,
                                                std::vector<NodeDesc> files = {}) {
    return MakeTree(PackageDesc(ContentValuesWith({{key, value}}), files));
}

struct PackageRecorder : install::SessionObserver {
    std::vector<install::PackageCheck> checks;
    void packageChecked(const install::PackageCheck& check) override { checks.push_back(check); }
};

}  // namespace

TEST(UpdateSession, ThePackageStepPassesAGoodRootAndSaysWhyItRefusesAnyOther) {
    const struct {
        const char* name;
        std::unique_ptr<package::TUpdContent> root;
        const char* loadFailure;
        const char* reason;  // nullptr: passes
    } cases[] = {
        {"good", WithValue("Title", "Demo"), "", nullptr},
        {"a blank title counts", WithValue("Title", " "), "", nullptr},
        {"not loaded, the load's reason", nullptr, "cannot be read: data length 5 at decompressed offset 12",
         "cannot be read: data length 5 at decompressed offset 12"},
        {"not loaded, no reason given", nullptr, "", "the file cannot be read"},
        {"an entry that leads out", WithValue("Title", "Demo", {{"..\\evil.dll", "0", "x", {}}}), "",
         "is refused: the file entry \"..\\evil.dll\" has a \"..\" component: it leads outside the installation "
         "folder"},
        {"ProductType out of range", WithValue("ProductType", "16"), "", "is refused: the content value \"ProductType\""},
        {"an empty PatchLevel", WithValue("PatchLevel", ""), "", "is refused: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackageRecorder recorder;
        install::UpdateSession session({&recorder});
        const install::PackageCheck check = session.CheckPackage("C:\\P\\Data.upd", c.root.get(), c.loadFailure);
        ASSERT_EQ(recorder.checks.size(), 1u);
        EXPECT_EQ(recorder.checks[0].reason, check.reason);
        EXPECT_EQ(check.fileName, "C:\\P\\Data.upd");
        if (!c.reason) {
            EXPECT_TRUE(check.passed()) << check.reason;
            EXPECT_EQ(&session.Root(), c.root.get());
            continue;
        }
        EXPECT_FALSE(check.passed());
        EXPECT_EQ(check.reason.rfind(c.reason, 0), 0u) << check.reason;
        EXPECT_THROW(session.Root(), std::logic_error) << "no step may run on a refused package";
    }
}

TEST(UpdateSession, EveryOutcomeHasItsExitCodeAndTheCodesReadBack) {
    using install::Outcome;
    const struct {
        Outcome outcome;
        int code;
        Outcome readBack;  // what the code stands for when another copy hands it back
    } table[] = {
        {Outcome::Installed, 0, Outcome::Installed},
        {Outcome::FilesInstalled, 0, Outcome::Installed},
        {Outcome::UsageShown, 0, Outcome::Installed},
        {Outcome::PackageRefused, 1, Outcome::PackageRefused},
        {Outcome::ProductRunning, 2, Outcome::ProductRunning},
        {Outcome::FolderNotValid, 3, Outcome::FolderNotValid},
        {Outcome::FileNotWritten, 4, Outcome::FileNotWritten},
        {Outcome::UnexpectedError, 5, Outcome::UnexpectedError},
        {Outcome::PatchLevelNotRecorded, 6, Outcome::PatchLevelNotRecorded},
        {Outcome::Cancelled, 7, Outcome::Cancelled},
        {Outcome::FolderNotWritable, 8, Outcome::FolderNotWritable},
        {Outcome::FilesSkipped, 9, Outcome::FilesSkipped},
        {Outcome::AlreadyInstalled, 10, Outcome::AlreadyInstalled},
        {Outcome::AnotherRun, 12, Outcome::AnotherRun},
        {Outcome::LinkOutsideFolder, 15, Outcome::LinkOutsideFolder},
        {Outcome::RollbackIncomplete, 16, Outcome::RollbackIncomplete},
        {Outcome::BadCommandLine, 87, Outcome::BadCommandLine},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(install::ExitCodeOf(row.outcome), row.code);
        EXPECT_EQ(install::OutcomeOfExitCode(row.code), row.readBack);
        EXPECT_NE(std::string(install::OutcomeText(row.outcome)), "");
    }
    // A code no outcome has (a crash's, or one of a later version) reads as none.
    for (int code : {11, 13, 14, 86, -1, static_cast<int>(0xC0000005u)})
        EXPECT_EQ(install::OutcomeOfExitCode(code), std::nullopt) << code;
    EXPECT_EQ(install::OutcomeOf(install::InstallOutcome::Stopped), Outcome::FileNotWritten);
    EXPECT_EQ(install::OutcomeOf(install::InstallOutcome::CompletedFilesSkipped), Outcome::FilesSkipped);
    EXPECT_EQ(install::OutcomeOf(install::InstallOutcome::LinkOutsideFolder), Outcome::LinkOutsideFolder);
    EXPECT_EQ(install::OutcomeOf(install::InstallOutcome::PatchLevelNotRecorded), Outcome::PatchLevelNotRecorded);
    EXPECT_EQ(install::OutcomeOf(install::InstallOutcome::RollbackIncomplete), Outcome::RollbackIncomplete);
}

// The folder's path and the longest entry path together, in the "\\?\" form, may have
// 32,767 UTF-16 units and not one more; the folder need not exist for that to be told.
TEST(UpdateSession, TheFolderStepRefusesAFolderTooLongForTheLongestEntry) {
    const std::string entry = "Templates\\Letter.dwt";  // 20 units
    const std::string shortEntry = "a.txt";
    auto root = MakeTree(PackageDesc(ValidContentValues(), {{shortEntry, "", "a", {}}, {entry, "", "l", {}}}));
    install::UpdateSession session;
    ASSERT_TRUE(session.CheckPackage("C:\\P\\Data.upd", root.get(), "").passed());
    // The prefix \\?\ (4), C:\ (3), the folder's name, \ (1), the entry (20).
    const size_t room = 32767 - 4 - 3 - 1 - 20;
    std::string polish;  // "ż" is one UTF-16 unit but two bytes of UTF-8
    for (size_t i = 0; i < room; ++i) polish += "\xC5\xBC";
    const struct {
        const char* name;
        std::string folder;
        bool tooLong;
    } cases[] = {
        {"exactly at the limit", "C:\\" + std::string(room, 'x'), false},
        {"one unit beyond", "C:\\" + std::string(room + 1, 'x'), true},
        {"a trailing backslash adds nothing", "C:\\" + std::string(room, 'x') + "\\", false},
        {"counted in UTF-16 units", "C:\\" + polish, false},
        {"counted in UTF-16 units, one beyond", "C:\\" + polish + "x", true},
        {"a network path takes \\\\?\\UNC\\", "\\\\s\\" + std::string(room - 2, 'x'), true},
        {"an ordinary folder", "C:\\Program Files\\Demo Writer", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const install::FolderCheck check = session.CheckFolder(c.folder);
        EXPECT_EQ(check.tooLong(), c.tooLong) << check.longestTarget;
        if (c.tooLong) {
            EXPECT_FALSE(check.valid());
        }
    }
}

struct LevelRecorder : install::SessionObserver {
    std::vector<std::pair<std::string, bool>> told;
    void alreadyInstalled(const std::string& level, bool forced) override { told.push_back({level, forced}); }
};

// Installed already only when the recorded level is exactly the package's (patch levels
// are free texts); /force is told along and decided by the caller.
TEST(UpdateSession, TheInstallationIsAtThePackagesLevelOnlyWhenTheRecordedLevelIsTheSame) {
    const struct {
        const char* name;
        std::optional<std::string> recorded;
        std::string package;
        bool installed;
    } cases[] = {
        {"the same level", "7", "7", true},
        {"another level", "6", "7", false},
        {"a level differing in case", "7a", "7A", false},
        {"a level with a blank more", "7 ", "7", false},
        {"none recorded", std::nullopt, "7", false},
    };
    for (bool forced : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (forced ? ", forced" : ""));
            ScratchKey scratch;
            scratch.SetRaw("Product", "Other", REG_SZ, std::string("x", 2));
            if (c.recorded) scratch.SetRaw("Product", "PatchLevel", REG_SZ, *c.recorded + '\0');
            auto root = MakeTree(PackageDesc(
                ContentValuesWith({{"RegRoot", scratch.Path() + "\\Product"}, {"PatchLevel", c.package}}), {}));
            LevelRecorder recorder;
            install::UpdateSession session({&recorder});
            ASSERT_TRUE(session.CheckPackage("C:\\P\\Data.upd", root.get(), "").passed());
            EXPECT_EQ(session.CheckPreviousPatchLevel(), c.recorded);
            EXPECT_EQ(session.CheckAlreadyInstalled(forced), c.installed);
            ASSERT_EQ(recorder.told.size(), c.installed ? 1u : 0u);
            if (c.installed) {
                EXPECT_EQ(recorder.told[0].first, *c.recorded);
                EXPECT_EQ(recorder.told[0].second, forced);
            }
        }
    }
}

struct ClaimRecorder : install::SessionObserver {
    std::vector<std::pair<std::string, bool>> told;
    void folderClaimed(const std::string& folder, bool claimed) override { told.push_back({folder, claimed}); }
};

// One run at a time: a second session (as a second copy would) cannot claim the folder
// under any spelling while the first holds it, and can once the first lets it go.
TEST(UpdateSession, OnlyOneSessionAtATimeClaimsAnInstallationFolder) {
    TempDir dir;
    const std::string folder = dir.File("Demo Writer");
    const std::string other = dir.File("Other");
    CreateDirectoryW(base::Wide(folder).c_str(), nullptr);
    CreateDirectoryW(base::Wide(other).c_str(), nullptr);
    auto root = MakeTree(PackageDesc(ValidContentValues(), {}));

    // Each claim runs on a thread of its own: a mutex is owned by a thread, and the same
    // thread would simply take it again.
    auto claimElsewhere = [&](const std::string& path) {
        bool claimed = false;
        std::thread([&] {
            install::UpdateSession second;
            second.CheckPackage("C:\\P\\Data.upd", root.get(), "");
            claimed = second.ClaimFolder(path);
        }).join();
        return claimed;
    };

    ClaimRecorder recorder;
    auto first = std::make_unique<install::UpdateSession>(std::vector<install::SessionObserver*>{&recorder});
    ASSERT_TRUE(first->CheckPackage("C:\\P\\Data.upd", root.get(), "").passed());
    ASSERT_TRUE(first->ClaimFolder(folder));
    EXPECT_TRUE(first->ClaimFolder(folder)) << "a claim held is held";
    EXPECT_FALSE(claimElsewhere(folder));
    EXPECT_FALSE(claimElsewhere(dir.File("DEMO WRITER") + "\\")) << "the same folder spelt otherwise";
    EXPECT_TRUE(claimElsewhere(other)) << "another installation has a lock of its own";

    ASSERT_TRUE(first->ClaimFolder(other));
    EXPECT_TRUE(claimElsewhere(folder)) << "a claim on another folder lets the first go";
    EXPECT_FALSE(claimElsewhere(other));
    first.reset();
    EXPECT_TRUE(claimElsewhere(other)) << "the session's end lets it go";
    // A claim held is not told again.
    ASSERT_EQ(recorder.told.size(), 2u);
    EXPECT_EQ(recorder.told[0], std::make_pair(folder, true));
    EXPECT_EQ(recorder.told[1], std::make_pair(other, true));
}

// A holder that ended without letting the lock go (killed) blocks nobody.
TEST(UpdateSession, AnAbandonedRunLockIsTakenOver) {
    TempDir dir;
    const std::string folder = dir.File("Demo Writer");
    CreateDirectoryW(base::Wide(folder).c_str(), nullptr);
    auto root = MakeTree(PackageDesc(ValidContentValues(), {}));
    // Held under the name the program uses by a thread that ends holding it; the handle
    // stays open so that the mutex lives on, abandoned.
    HANDLE held = nullptr;
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        held = CreateMutexW(nullptr, TRUE, base::Wide(install::RunLockName(install::RunLockPath(folder))).c_str());
        SetEvent(taken);
        WaitForSingleObject(end, INFINITE);
    });
    WaitForSingleObject(taken, INFINITE);
    ASSERT_NE(held, nullptr);
    install::UpdateSession session;
    ASSERT_TRUE(session.CheckPackage("C:\\P\\Data.upd", root.get(), "").passed());
    EXPECT_FALSE(session.ClaimFolder(folder)) << "held by a thread that lives";
    SetEvent(end);
    holder.join();
    EXPECT_TRUE(session.ClaimFolder(folder)) << "abandoned";
    CloseHandle(held);
    CloseHandle(taken);
    CloseHandle(end);
}
