// The update session's package step and its one table of exit codes.
#include <windows.h>

#include <gtest/gtest.h>


#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "install/update_session.h"
#include "base/threads.h"
#include "base/unicode.h"
#include "install/win_test_support.h"
#include "package/applies_to.h"
#include "support/package_builder.h"
#include "support/registry_lock.h"
#include "support/temp_dir.h"
#include "support/unix_shell.h"

namespace {

// Builds a package that is valid but for the one value given, so a refusal can be put down to that
// value or to the files passed along.
std::unique_ptr<package::TUpdContent> WithValue(const std::string& key, const std::string& value,
                                                std::vector<NodeDesc> files = {}) {
    return MakeTree(PackageDesc(ContentValuesWith({{key, value}}), files));
}

// Keeps each result that the session reports, so a test can compare what observers hear with what
// the call returns.
struct PackageRecorder : install::SessionObserver {
    std::vector<install::PackageCheck> checks;
    void packageChecked(const install::PackageCheck& check) override { checks.push_back(check); }
};

}  // namespace

TEST(UpdateSession, ThePackageStepPassesAGoodRootAndSaysWhyItRefusesAnyOther) {
    const struct {
        const char* name;
        std::unique_ptr<package::TUpdContent> root;
        // Counts only when root is null; a package that did load is judged by its content.
        const char* loadFailure;
        // Only the beginning of the reason is compared, so a row can stop where the exact wording
        // no longer matters, as "is refused: " does for the empty PatchLevel. The row with
        // .UPDATE-BACKUP shows that the backup folder's name is matched without regard to case.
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
        {"an entry in the run's backup folder", WithValue("Title", "Demo", {{".UPDATE-BACKUP\\x", "0", "x", {}}}), "",
         "is refused: the file entry \".UPDATE-BACKUP\\x\" lies in the folder \".UPDATE-BACKUP\""},
        {"ProductType out of range", WithValue("ProductType", "16"), "", "is refused: the content value \"ProductType\""},
        {"an empty PatchLevel", WithValue("PatchLevel", ""), "", "is refused: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackageRecorder recorder;
        install::UpdateSession session({&recorder});
        const install::PackageCheck check = session.CheckPackage("C:\\P\\Data.upd", c.root.get(), c.loadFailure);
        // One check gives one report, whether the package passes or not.
        ASSERT_EQ(recorder.checks.size(), 1u);
        EXPECT_EQ(recorder.checks[0].reason, check.reason);
        EXPECT_EQ(check.fileName, "C:\\P\\Data.upd");
        if (!c.reason) {
            EXPECT_TRUE(check.passed()) << check.reason;
            // The session refers to the caller's package and makes no copy, so the package has to
            // outlive the session.
            EXPECT_EQ(&session.Root(), c.root.get());
            continue;
        }
        EXPECT_FALSE(check.passed());
        // rfind with position 0 can match only at the very start, which makes this a test for a
        // prefix.
        EXPECT_EQ(check.reason.rfind(c.reason, 0), 0u) << check.reason;
        EXPECT_THROW(session.Root(), std::logic_error) << "no step may run on a refused package";
    }
}

TEST(UpdateSession, EveryOutcomeHasItsExitCodeAndTheCodesReadBack) {
    using install::Outcome;
    // Going from outcome to code loses detail where outcomes share a code. Code 0 covers
    // Installed, FilesInstalled, UsageShown and Undone, and reads back as Installed; code 11
    // covers WrongBase and UndoRefused, and reads back as WrongBase. The other rows read back as
    // themselves.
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
        {Outcome::WrongBase, 11, Outcome::WrongBase},
        {Outcome::AnotherRun, 12, Outcome::AnotherRun},
        {Outcome::NotEnoughSpace, 13, Outcome::NotEnoughSpace},
        {Outcome::NothingToUndo, 14, Outcome::NothingToUndo},
        {Outcome::Undone, 0, Outcome::Installed},
        {Outcome::UndoRefused, 11, Outcome::WrongBase},
        {Outcome::LinkOutsideFolder, 15, Outcome::LinkOutsideFolder},
        {Outcome::RollbackIncomplete, 16, Outcome::RollbackIncomplete},
        {Outcome::BackupOpenToOthers, 18, Outcome::BackupOpenToOthers},
        {Outcome::BadCommandLine, 87, Outcome::BadCommandLine},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(install::ExitCodeOf(row.outcome), row.code);
        EXPECT_EQ(install::OutcomeOfExitCode(row.code), row.readBack);
        // Made into a std::string so that the text is compared and not an address.
        EXPECT_NE(std::string(install::OutcomeText(row.outcome)), "");
    }
    // A code no outcome has (a crash's, or one of a later version) reads as none.
    for (int code : {19, 86, -1, static_cast<int>(0xC0000005u)})
        EXPECT_EQ(install::OutcomeOfExitCode(code), std::nullopt) << code;
    // An installation's result reaches its exit code in two steps: Stopped becomes FileNotWritten
    // here, and the table above turns that into 4.
    EXPECT_EQ(install::OutcomeOf(install::InstallOutcome::Stopped), Outcome::FileNotWritten);
    EXPECT_EQ(install::OutcomeOf(install::InstallOutcome::CompletedFilesSkipped), Outcome::FilesSkipped);
    EXPECT_EQ(install::OutcomeOf(install::InstallOutcome::LinkOutsideFolder), Outcome::LinkOutsideFolder);
    EXPECT_EQ(install::OutcomeOf(install::InstallOutcome::PatchLevelNotRecorded), Outcome::PatchLevelNotRecorded);
    EXPECT_EQ(install::OutcomeOf(install::InstallOutcome::RollbackIncomplete), Outcome::RollbackIncomplete);
    EXPECT_EQ(install::OutcomeOf(install::UndoOutcome::Undone), Outcome::Undone);
    EXPECT_EQ(install::OutcomeOf(install::UndoOutcome::NothingToUndo), Outcome::NothingToUndo);
    // Changed becomes UndoRefused, which leaves with code 11, the same as a wrong base.
    EXPECT_EQ(install::OutcomeOf(install::UndoOutcome::Changed), Outcome::UndoRefused);
    // A stopped undo and a stopped installation end in the same outcome, and so in the same code
    // 4.
    EXPECT_EQ(install::OutcomeOf(install::UndoOutcome::Stopped), Outcome::FileNotWritten);
    EXPECT_EQ(install::OutcomeOf(install::UndoOutcome::RollbackIncomplete), Outcome::RollbackIncomplete);
}

// The folder's path and the longest entry path together, in the "\\?\" form, may have
// 32,767 UTF-16 units and not one more; the folder need not exist for that to be told.
TEST(UpdateSession, TheFolderStepRefusesAFolderTooLongForTheLongestEntry) {
    const std::string entry = "Templates\\Letter.dwt";  // 20 units
    const std::string shortEntry = "a.txt";
    // Two entries of different length, the short one first: measuring with a.txt, at 5 units,
    // would let a folder pass that is 15 units too long for the other.
    auto root = MakeTree(PackageDesc(ValidContentValues(), {{shortEntry, "", "a", {}}, {entry, "", "l", {}}}));
    install::UpdateSession session;
    // The package has to be accepted first, because the folder step takes the longest entry from
    // it.
    ASSERT_TRUE(session.CheckPackage("C:\\P\\Data.upd", root.get(), "").passed());
    // The prefix \\?\ (4), C:\ (3), the folder's name, \ (1), the entry (20).
    const size_t room = 32767 - 4 - 3 - 1 - 20;
    std::string polish;  // "ż" is one UTF-16 unit but two bytes of UTF-8
    // The name has 32,739 units but 65,478 bytes, so a limit counted in bytes would wrongly refuse
    // it.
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
        // Too long implies not valid. The reverse is not tested, since a folder of fitting length
        // may still be invalid for another reason, such as not existing.
        if (c.tooLong) {
            EXPECT_FALSE(check.valid());
        }
    }
}

// Keeps the level and the force flag of each report that the package's level is already installed.
struct LevelRecorder : install::SessionObserver {
    std::vector<std::pair<std::string, bool>> told;
    void alreadyInstalled(const std::string& level, bool forced) override { told.push_back({level, forced}); }
};

// Installed already only when the recorded level is exactly the package's (patch levels
// are free texts); /force is told along and decided by the caller.
TEST(UpdateSession, TheInstallationIsAtThePackagesLevelOnlyWhenTheRecordedLevelIsTheSame) {
    // The comparison is exact, byte for byte: neither case nor a trailing blank is evened out, so
    // "7a" is not "7A" and "7 " is not "7".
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
    // Each row runs with and without force and expects the same answer, which shows that the flag
    // is only passed on.
    for (bool forced : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (forced ? ", forced" : ""));
            // A new key for each round, so that no level recorded in one row is found by the next.
            ScratchKey scratch;
            // The length of 2 takes in the literal's terminating zero. This other value makes the
            // Product key exist, so "none recorded" means a key without a PatchLevel and not a
            // missing key.
            scratch.SetRaw("Product", "Other", REG_SZ, std::string("x", 2));
            // The terminator is added by hand because SetRaw is given the data as raw bytes; the
            // level must come back without it.
            if (c.recorded) scratch.SetRaw("Product", "PatchLevel", REG_SZ, *c.recorded + '\0');
            auto root = MakeTree(PackageDesc(
                ContentValuesWith({{"RegRoot", scratch.Path() + "\\Product"}, {"PatchLevel", c.package}}), {}));
            LevelRecorder recorder;
            install::UpdateSession session({&recorder});
            ASSERT_TRUE(session.CheckPackage("C:\\P\\Data.upd", root.get(), "").passed());
            // Reads the level from the registry under the package's RegRoot. The next call
            // compares that level with the package's, so the two belong in this order.
            EXPECT_EQ(session.CheckPreviousPatchLevel(), c.recorded);
            EXPECT_EQ(session.CheckAlreadyInstalled(forced), c.installed);
            // Observers are told only when the levels match; a different or missing level passes
            // in silence.
            ASSERT_EQ(recorder.told.size(), c.installed ? 1u : 0u);
            if (c.installed) {
                EXPECT_EQ(recorder.told[0].first, *c.recorded);
                EXPECT_EQ(recorder.told[0].second, forced);
            }
        }
    }
}

// Keeps each result of the base step that the session reports.
struct BaseRecorder : install::SessionObserver {
    std::vector<install::BaseCheck> told;
    void baseChecked(const install::BaseCheck& check) override { told.push_back(check); }
};

// AppliesTo against the level recorded under RegRoot, or the one an elevated copy is
// handed; /force has no part in it. Observers hear of it only when the package has a list.
TEST(UpdateSession, TheBaseStepComparesAppliesToWithTheRecordedLevel) {
    // The first row has blanks after a semicolon and a semicolon at the end, and still names two
    // levels. The entry (none) stands for an installation with no recorded level. Without it in
    // the list, such an installation is refused. A recorded 7 is refused like any other level that
    // the list does not name.
    const struct {
        const char* name;
        const char* appliesTo;  // nullptr: the package has none
        std::optional<std::string> recorded;
        bool applies;
    } cases[] = {
        {"the named level", "1.0; 1.1;", "1.1", true},
        {"another level", "1.0", "1.1", false},
        {"the package's own level is no exception", "1.0", "7", false},
        {"none recorded, (none) listed", "(none);1.0", std::nullopt, true},
        {"none recorded, not listed", "1.0", std::nullopt, false},
        {"no AppliesTo: any level", nullptr, "0.1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchKey scratch;
        // Makes the Product key exist without a PatchLevel, with the zero counted into the data,
        // so the rows with none recorded still have a key to look in.
        scratch.SetRaw("Product", "Other", REG_SZ, std::string("x", 2));
        if (c.recorded) scratch.SetRaw("Product", "PatchLevel", REG_SZ, *c.recorded + '\0');
        std::vector<std::pair<std::string, std::string>> values = {{"RegRoot", scratch.Path() + "\\Product"}};
        // The value is added only when the row has one: a null pointer cannot become a
        // std::string, and a package without AppliesTo differs from one with an empty list.
        if (c.appliesTo) values.push_back({"AppliesTo", c.appliesTo});
        auto root = MakeTree(PackageDesc(ContentValuesWith(values), {}));

        BaseRecorder recorder;
        install::UpdateSession session({&recorder});
        ASSERT_TRUE(session.CheckPackage("C:\\P\\Data.upd", root.get(), "").passed());
        // Called for its effect, not its result: it gives the session the level that CheckBase
        // compares.
        session.CheckPreviousPatchLevel();
        const install::BaseCheck check = session.CheckBase();
        EXPECT_EQ(check.applies, c.applies);
        // The result carries the level it was judged by, and stays without a value when none was
        // recorded.
        EXPECT_EQ(check.level, c.recorded);
        ASSERT_EQ(recorder.told.size(), c.appliesTo ? 1u : 0u);
        if (c.appliesTo) {
            EXPECT_EQ(recorder.told[0].applies, c.applies);
            // The observer gets the list already split into levels, by the same parser the
            // expectation uses.
            EXPECT_EQ(recorder.told[0].appliesTo, package::ParseAppliesTo(c.appliesTo).levels);
        }

        // An elevated copy reads nothing: it is handed the level, and the same answer follows.
        install::UpdateSession elevated;
        ASSERT_TRUE(elevated.CheckPackage("C:\\P\\Data.upd", root.get(), "").passed());
        // Takes the place of CheckPreviousPatchLevel. An empty optional is handed over as well and
        // means that no level was recorded, so the (none) row gives the same answer here.
        elevated.UsePreviousPatchLevel(c.recorded);
        EXPECT_EQ(elevated.CheckBase().applies, c.applies);
    }
}

// Keeps the folder as it was spelt in the claim, and whether the claim was taken.
struct ClaimRecorder : install::SessionObserver {
    std::vector<std::pair<std::string, bool>> told;
    void folderClaimed(const std::string& folder, const install::Claim& claim) override {
        told.push_back({folder, claim.taken()});
    }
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

    // Each claim runs on a thread of its own, as a second copy would.
    auto claimElsewhere = [&](const std::string& path) {
        bool claimed = false;
        base::Thread([&] {
            install::UpdateSession second;
            second.CheckPackage("C:\\P\\Data.upd", root.get(), "");
            claimed = second.ClaimFolder(path).taken();
        }).Join();
        return claimed;
    };

    ClaimRecorder recorder;
    // Held by pointer so that the test can end this session early with reset while the recorder
    // lives on.
    auto first = std::make_unique<install::UpdateSession>(std::vector<install::SessionObserver*>{&recorder});
    ASSERT_TRUE(first->CheckPackage("C:\\P\\Data.upd", root.get(), "").passed());
    ASSERT_TRUE(first->ClaimFolder(folder).taken());
    EXPECT_TRUE(first->ClaimFolder(folder).taken()) << "a claim held is held";
    EXPECT_FALSE(claimElsewhere(folder));
    // Differs from the claimed path in case and by a trailing backslash; both spellings must lead
    // to the same lock.
    EXPECT_FALSE(claimElsewhere(dir.File("DEMO WRITER") + "\\")) << "the same folder spelt otherwise";
    EXPECT_TRUE(claimElsewhere(other)) << "another installation has a lock of its own";

    // A session holds one folder at a time. Claiming other gives up folder, as the next two lines
    // confirm from a second session.
    ASSERT_TRUE(first->ClaimFolder(other).taken());
    EXPECT_TRUE(claimElsewhere(folder)) << "a claim on another folder lets the first go";
    EXPECT_FALSE(claimElsewhere(other));
    first.reset();
    EXPECT_TRUE(claimElsewhere(other)) << "the session's end lets it go";
    // A claim held is not told again.
    ASSERT_EQ(recorder.told.size(), 2u);
    EXPECT_EQ(recorder.told[0], std::make_pair(folder, true));
    EXPECT_EQ(recorder.told[1], std::make_pair(other, true));
}

// The lock is a file in the backup folder: one left behind by a power cut blocks nobody,
// one held open by another copy does, and one behind a link is refused, with nothing made
// where the link leads. Only who can write the folder can make the file at all: a backup
// folder that takes no file is no other run, and one that others may change is refused
// by an elevated run (Wine's user is elevated; its access list follows the Unix mode).
TEST(UpdateSession, TheRunLockIsAFileOfTheFoldersOwn) {
    // The state of the backup folder before the claim. The rows below pair each state with the
    // claim's result and, where the claim fails, with the outcome the run ends in.
    enum class Left { Nothing, LeftBehind, HeldOpen, BackupIsALink, TakesNoFile, OpenToOthers };
    const struct {
        const char* what;
        Left left;
        install::Claim::Result result;
        // Without a value when the claim is taken, because the run then goes on and has no outcome
        // yet.
        std::optional<install::Outcome> outcome;
    } cases[] = {
        {"nothing there", Left::Nothing, install::Claim::Result::Taken, std::nullopt},
        {"a lock left behind", Left::LeftBehind, install::Claim::Result::Taken, std::nullopt},
        {"a lock held open by another copy", Left::HeldOpen, install::Claim::Result::Held, install::Outcome::AnotherRun},
        {"a backup folder that is a link", Left::BackupIsALink, install::Claim::Result::LinkRefused,
         install::Outcome::LinkOutsideFolder},
        {"a backup folder that takes no file", Left::TakesNoFile, install::Claim::Result::NotWritable,
         install::Outcome::FolderNotWritable},
        {"a backup folder others may change", Left::OpenToOthers, install::Claim::Result::OpenToOthers,
         install::Outcome::BackupOpenToOthers},
    };
    auto root = MakeTree(PackageDesc(ValidContentValues(), {}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own folder, so that a lock, a link or a changed mode does not reach
        // the next one.
        TempDir dir;
        const std::string folder = dir.File("Demo Writer"), outside = dir.File("Outside");
        const std::string backup = folder + "\\.update-backup";
        CreateDirectoryW(base::Wide(folder).c_str(), nullptr);
        CreateDirectoryW(base::Wide(outside).c_str(), nullptr);
        HANDLE held = INVALID_HANDLE_VALUE;
        // Both cases have the same empty lock file. They differ only in the open handle made
        // below, which is what decides between Taken and Held: that the file exists says nothing.
        if (c.left == Left::LeftBehind || c.left == Left::HeldOpen) {
            CreateDirectoryW(base::Wide(backup).c_str(), nullptr);
            WriteFileBytes(backup + "\\lock", "");
        }
        if (c.left == Left::HeldOpen)
            held = CreateFileA((backup + "\\lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        if (c.left == Left::BackupIsALink)
            ASSERT_TRUE(RunUnixShell("ln -s '" + UnixPath(outside) + "' '" + UnixPath(backup) + "'"));
        if (c.left == Left::TakesNoFile || c.left == Left::OpenToOthers)
            CreateDirectoryW(base::Wide(backup).c_str(), nullptr);
        // Opens the folder to other users in its Unix mode, which Wine shows as an access list
        // that lets others change it.
        if (c.left == Left::OpenToOthers) ASSERT_TRUE(RunUnixShell("chmod o+w '" + UnixPath(backup) + "'"));
        // The immutable flag stops root too, as a folder without write permission stops a user.
        if (c.left == Left::TakesNoFile)
            ASSERT_TRUE(RunUnixShell("chattr +i '" + UnixPath(backup) + "'")) << "chattr needs root and ext4 or the like";
        {
            // The session lives in a block of its own, so its lock is let go before the checks
            // below look at what is left on disk.
            install::UpdateSession session;
            ASSERT_TRUE(session.CheckPackage("C:\\P\\Data.upd", root.get(), "").passed());
            const install::Claim claim = session.ClaimFolder(folder);
            EXPECT_EQ(claim.result, c.result);
            // A failed claim is turned into the outcome that the table of exit codes knows: Held
            // gives AnotherRun and so code 12.
            EXPECT_EQ(OutcomeOf(claim), c.outcome);
            // For these two results the claim names the backup folder itself, not the product
            // folder or the lock file.
            if (c.result == install::Claim::Result::LinkRefused || c.result == install::Claim::Result::OpenToOthers)
                EXPECT_TRUE(claim.path.ends_with(".update-backup")) << claim.path;
            // A folder that cannot be written gives a reason in problem as well.
            if (c.result == install::Claim::Result::NotWritable) EXPECT_NE(claim.problem, "");
        }
        // Closed before the temporary folder is cleaned up, which could not delete the lock file
        // while it is open without sharing.
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        // The folder must be empty: the refused claim left no file in it. The immutable flag has
        // to be cleared before the folder is removed, since neither this call nor the temporary
        // folder's own cleanup could delete it otherwise.
        if (c.left == Left::TakesNoFile) {
            EXPECT_TRUE(std::filesystem::is_empty(base::Wide(backup)));
            RunUnixShell("chattr -i '" + UnixPath(backup) + "'");
            RemoveDirectoryW(base::Wide(backup).c_str());
        }
        // The test made this folder and takes it away itself, so that the check for a missing
        // backup folder below also holds for this row.
        if (c.left == Left::OpenToOthers) RemoveDirectoryW(base::Wide(backup).c_str());
        if (c.left == Left::BackupIsALink) {
            EXPECT_TRUE(std::filesystem::is_empty(outside)) << "nothing made where the link leads";
            // Removes the link itself and leaves the folder it points to for the temporary
            // folder's cleanup.
            RunUnixShell("rm -f '" + UnixPath(backup) + "'");
        } else if (c.left != Left::HeldOpen) {
            // This tells something about two rows: with nothing there before, and with a lock left
            // behind, the session cleared away both the file and the folder. For the rows that the
            // test cleaned up itself it holds anyway. HeldOpen is left out because its lock file
            // and folder are still there.
            EXPECT_EQ(GetFileAttributesW(base::Wide(backup).c_str()), INVALID_FILE_ATTRIBUTES)
                << "the lock and its folder go once let go";
        }
    }
}

// Counts the folder checks and keeps the key checks with their names, so a test can tell a key
// that was not asked about from one that was found writable.
struct AccessRecorder : install::SessionObserver {
    std::vector<std::pair<std::string, bool>> keys;
    int folders = 0;
    void writeAccessChecked(const std::string&, install::FolderWriteAccess) override { ++folders; }
    void keyAccessChecked(const std::string& keyName, bool writable) override { keys.push_back({keyName, writable}); }
};

// The write check covers a machine-wide product's key as well as the folder: a key that
// takes no value refuses the run as an unwritable folder does. A per-user product's key
// is not asked about (the user's own hive is always open to the user).
TEST(UpdateSession, TheWriteCheckCoversAMachineWideKeyOnly) {
    // The process ID keeps two test runs on one machine apart, as HKEY_LOCAL_MACHINE is shared by
    // them.
    const std::string path = "Software\\UpdTests\\SessionWriteCheck-" + std::to_string(GetCurrentProcessId());
    const struct {
        const char* name;
        std::string regRoot;
        // Names the registry view in which the key is locked. The same path below
        // HKEY_LOCAL_MACHINE\Software is a different key in the 64-bit and the 32-bit view, so a
        // lock in one must not refuse a package that writes to the other.
        REGSAM lockView;  // 0: no lock
        bool refused;
        std::string told;  // the key named to the observers; empty: none
    } cases[] = {
        {"per user", path, 0, false, ""},
        {"HKLM, writable", "HKLM\\" + path, 0, false, "HKEY_LOCAL_MACHINE\\" + path},
        {"HKLM, locked", "HKLM\\" + path, KEY_WOW64_64KEY, true, "HKEY_LOCAL_MACHINE\\" + path},
        {"HKLM32, locked", "HKLM32\\" + path, KEY_WOW64_32KEY, true, "HKEY_LOCAL_MACHINE\\" + path + " (32-bit view)"},
        // A lock on the other view is another key.
        {"HKLM32, the 64-bit view locked", "HKLM32\\" + path, KEY_WOW64_64KEY, false,
         "HKEY_LOCAL_MACHINE\\" + path + " (32-bit view)"},
    };
    TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<KeyValueLock> lock;
        // The lock is in place before the session looks, and the optional stays empty in the rows
        // without one.
        if (c.lockView) lock.emplace(HKEY_LOCAL_MACHINE, c.lockView, path);
        auto root = MakeTree(PackageDesc(ContentValuesWith({{"RegRoot", c.regRoot}}), {}));
        AccessRecorder recorder;
        install::UpdateSession session({&recorder});
        ASSERT_TRUE(session.CheckPackage("C:\\P\\Data.upd", root.get(), "").passed());
        const install::WriteAccess access = session.CheckWriteAccess(folder.Path().string());
        // The folder is writable in each row, so whatever refused() says below comes from the key
        // alone.
        EXPECT_EQ(access.folder, install::FolderWriteAccess::Allowed);
        EXPECT_EQ(access.keyRefused, c.refused);
        EXPECT_EQ(access.refused(), c.refused);
        EXPECT_EQ(recorder.folders, 1);
        if (c.told.empty()) {
            EXPECT_TRUE(recorder.keys.empty());
        } else {
            // A key that is asked about is reported whether or not it can be written, and by its
            // full name, with the 32-bit view marked.
            ASSERT_EQ(recorder.keys.size(), 1u);
            EXPECT_EQ(recorder.keys[0].first, c.told);
            EXPECT_EQ(recorder.keys[0].second, !c.refused);
        }
        // The lock goes first, so that it is no longer in force when the keys are deleted.
        lock.reset();
        // Both views are cleared after each row, whichever one it used, so that the next row
        // starts without the key.
        for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
            HKEY parent = nullptr;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\UpdTests", 0, KEY_ALL_ACCESS | view, &parent) == 0) {
                // Deletes only the last part of the path, SessionWriteCheck with the process ID,
                // and what lies below it. The parent UpdTests stays, as other tests may have keys
                // there.
                RegDeleteTreeA(parent, path.substr(path.rfind('\\') + 1).c_str());
                RegCloseKey(parent);
            }
        }
    }
}

namespace {

// Keeps each space check in the order it was reported; the test looks at the second one by its
// index.
struct SpaceRecorder : install::SessionObserver {
    std::vector<install::SpaceCheck> told;
    void spaceChecked(const install::SpaceCheck& check) override { told.push_back(check); }
};

// A sealed program's loose files are sized from the seal: opening one would hash it.
struct SizedLooseFiles : install::LooseFiles {
    // Fails the test if the space check opens a file where asking for its size would do.
    std::unique_ptr<base::Stream> Open(size_t, const std::string&) override {
        ADD_FAILURE() << "the space check opened a loose file";
        return nullptr;
    }
    // Gives 40 MiB, or 41,943,040 bytes, for whichever file is asked about. That is far more than
    // the file on disk, so the sum shows which source was used.
    std::optional<int64_t> Size(size_t, const std::string&) override { return int64_t{40} << 20; }
};

}  // namespace

// The figures themselves are tested natively (space_needed_test.cpp); here, where the
// loose files are sized and what the volume says.
TEST(UpdateSession, TheSpaceStepSizesLooseFilesWhereTheRunTakesThemAndAsksTheFoldersVolume) {
    TempDir dir;
    const std::string folder = dir.File("Demo Writer");
    const std::string program = dir.File("setup");
    CreateDirectoryW(base::Wide(folder).c_str(), nullptr);
    CreateDirectoryW(base::Wide(program).c_str(), nullptr);
    // The first file is packed with 3 bytes. The second has no data in the package and is looked
    // for beside the program under its bare name, Big.dat, without the Samples folder.
    auto root = MakeTree(PackageDesc(ValidContentValues(), {{"ReadMe.txt", "", "abc", {}},
                                                            {"[x]Samples\\Big.dat", "", "", {}}}));
    SpaceRecorder recorder;
    install::UpdateSession session({&recorder});
    ASSERT_TRUE(session.CheckPackage("C:\\P\\Data.upd", root.get(), "").passed());
    constexpr int64_t kMiB = 1 << 20;

    // The packed file has only 3 bytes, so a need of at least 1 MiB shows that the check adds a
    // margin to the files' sizes. A loose file that is not there adds nothing and does not make
    // the check fail.
    const install::SpaceCheck without = session.CheckFreeSpace(folder, program);
    EXPECT_GE(without.needed, kMiB);
    EXPECT_LT(without.needed, 2 * kMiB) << "no loose file beside the program: only the packed one counts";
    ASSERT_TRUE(without.free.has_value()) << "the temporary folder's volume tells its free space";
    EXPECT_GT(*without.free, 0);
    EXPECT_TRUE(without.enough());

    // Adds 3 MiB to a need that lay between 1 and 2 MiB, so the next check must fall between 4 and
    // 5 MiB.
    WriteFileBytes(program + "\\Big.dat", std::string(3 * kMiB, 'b'));
    const install::SpaceCheck beside = session.CheckFreeSpace(folder, program);
    EXPECT_GE(beside.needed, 4 * kMiB);
    EXPECT_LT(beside.needed, 5 * kMiB);

    SizedLooseFiles sized;
    // From here on the session asks this source for the sizes. The 40 MiB and the margin of at
    // least 1 give the 41 below, which the 3 MiB file on disk could not reach.
    session.UseLooseFiles(&sized);
    EXPECT_GE(session.CheckFreeSpace(folder, program).needed, 41 * kMiB) << "the program's own source tells the size";

    // Each of the three calls was reported, the one in the expectation above included.
    ASSERT_EQ(recorder.told.size(), 3u);
    EXPECT_EQ(recorder.told[1].folder, folder);
    EXPECT_EQ(recorder.told[1].needed, beside.needed);
    // Not enough is only the free space below the need.
    EXPECT_FALSE((install::SpaceCheck{folder, 100, 99}).enough());
    EXPECT_TRUE((install::SpaceCheck{folder, 100, 100}).enough());
    EXPECT_TRUE((install::SpaceCheck{folder, 100, std::nullopt}).enough()) << "unknown: the run goes on";
}
