// The update session's package step and its one table of exit codes.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "install/update_session.h"
#include "support/package_builder.h"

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
        {Outcome::LinkOutsideFolder, 15, Outcome::LinkOutsideFolder},
        {Outcome::BadCommandLine, 87, Outcome::BadCommandLine},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(install::ExitCodeOf(row.outcome), row.code);
        EXPECT_EQ(install::OutcomeOfExitCode(row.code), row.readBack);
        EXPECT_NE(std::string(install::OutcomeText(row.outcome)), "");
    }
    // A code no outcome has (a crash's, or one of a later version) reads as none.
    for (int code : {10, 16, 86, -1, static_cast<int>(0xC0000005u)})
        EXPECT_EQ(install::OutcomeOfExitCode(code), std::nullopt) << code;
    EXPECT_EQ(install::OutcomeOf(install::InstallOutcome::Stopped), Outcome::FileNotWritten);
    EXPECT_EQ(install::OutcomeOf(install::InstallOutcome::CompletedFilesSkipped), Outcome::FilesSkipped);
    EXPECT_EQ(install::OutcomeOf(install::InstallOutcome::LinkOutsideFolder), Outcome::LinkOutsideFolder);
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
