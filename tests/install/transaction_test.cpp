// The installation run as a transaction against real files under Wine: what a run keeps
// in the backup folder, the folder put back byte for byte after a failure, and the
// recovery of a run that a crash interrupted.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "install/installation.h"
#include "install/journal.h"
#include "install/transaction.h"
#include "install/win_test_support.h"
#include "package/reserved_names.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"

using namespace std::string_literals;

namespace {

// Sets only the last-write time; the two null pointers leave the creation and access times alone.
// FILE_WRITE_ATTRIBUTES is all the access this needs, so the bytes are not touched. A failed
// ASSERT ends this helper but not the test that called it.
void SetWriteTime(const std::string& path, int year) {
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    // The fields run year, month, weekday, day, hour, minute, second, millisecond: 2001 gives 6
    // May 2001, 07:08:09 UTC. The weekday of 0 need not be right, since SystemTimeToFileTime
    // ignores it.
    SYSTEMTIME t{static_cast<WORD>(year), 5, 0, 6, 7, 8, 9, 0};
    FILETIME time{};
    SystemTimeToFileTime(&t, &time);
    SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
}

// Stands in for the user and keeps what the run reports. askSkip notes the target and gives the
// answer set in skip: false is Cancel, true lets the run go on without that file. rollbacks gets
// one element for each rolledBack call, so its size shows how often a rollback was reported and
// the element whether it was whole.
class Observer : public install::ReportsIgnored {
public:
    void progress(int) override {}
    void showFile(const std::string&, int64_t) override {}
    bool askSkip(const std::string& target) override {
        asked.push_back(target);
        return skip;
    }
    void rolledBack(bool whole) override { rollbacks.push_back(whole); }

    bool skip = false;
    std::vector<std::string> asked;
    std::vector<bool> rollbacks;
};

// Each test gets a fresh fixture, with a product folder, a separate program folder and a scratch
// registry key of its own. The tests build a package, run it over the product folder, and then
// judge the run by the files, the journal and the registry left behind.
class Transaction : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA(program.c_str(), nullptr));
    }

    // Starts from a valid set of content values and overwrites two of them in place. The loop
    // changes entries that are there and adds none, so both keys must already be in the valid set.
    // The level is fixed at 7.1, which the journal test expects to find again as newLevel.
    std::unique_ptr<package::TUpdContent> Package(const std::vector<NodeDesc>& files, const std::string& regRoot) {
        auto content = ValidContentValues();
        for (auto& [key, value] : content) {
            if (key == "RegRoot") value = regRoot;
            if (key == "PatchLevel") value = "7.1";
        }
        return MakeTree(PackageDesc(content, files));
    }
    // The scratch key itself exists from the start, but Vendor below it does not. Finding Vendor
    // after a run therefore means that the run wrote to the registry.
    std::string Regular() const { return registry.Path() + "\\Vendor\\Product"; }

    // The product folder is passed without a trailing backslash and the program folder with one.
    install::InstallOutcome Run(const package::TUpdObject& root) {
        return install::RunInstallation(root, folder, program + "\\", observer);
    }
    std::string Target(const std::string& relativePath) const { return folder + "\\" + relativePath; }
    std::string Backup() const { return Target(package::kBackupFolderName); }

    // An installation with files of every kind of attribute and old dates.
    void OldRelease() {
        ASSERT_TRUE(CreateDirectoryA(Target("Docs").c_str(), nullptr));
        const struct {
            const char* path;
            const char* bytes;
            DWORD attributes;
        } files[] = {
            {"App.exe", "old app", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
            {"Docs\\read.txt", "old read", FILE_ATTRIBUTE_HIDDEN},
            {"Docs\\keep.txt", "untouched", FILE_ATTRIBUTE_ARCHIVE},
            {"locked.dll", "old locked", FILE_ATTRIBUTE_ARCHIVE},
        };
        for (const auto& f : files) {
            // The order matters: writing the bytes would change the date, so the date comes
            // second, and the attributes come last because a read-only App.exe could no longer be
            // written.
            WriteFileBytes(Target(f.path), f.bytes);
            SetWriteTime(Target(f.path), 2001);
            ASSERT_TRUE(SetFileAttributesA(Target(f.path).c_str(), f.attributes));
        }
    }
    // The order of this list fixes the numbers in the journal and in the backup's file names. With
    // Bin and Bin\Sub still to be made, these take 0 and 1, new.dll is 2, App.exe 3, read.txt 4,
    // added.txt 5 and locked.dll 6. Docs\keep.txt is not listed, so a run has no reason to touch
    // it.
    std::vector<NodeDesc> NewRelease() const {
        return {{"Bin\\Sub\\new.dll", "", "new dll", {}},
                {"App.exe", "", "new app", {}},
                {"Docs\\read.txt", "", "new read", {}},
                {"added.txt", "", "added", {}},
                {"locked.dll", "", "new locked", {}}};
    }
    // The run folders in the backup folder.
    std::vector<std::string> RunFolders() const {
        // A missing backup folder reads as no runs, so callers can check the size without asking
        // first whether the folder is there.
        return Attributes(Backup()) == INVALID_FILE_ATTRIBUTES ? std::vector<std::string>{} : FolderEntries(Backup());
    }
    // Decodes the file named journal in the given run folder. The state tells whether the run was
    // committed, and problem holds the decoder's reason for a failing assertion to print.
    install::DecodedJournal JournalOf(const std::string& runFolder) const {
        const std::string bytes = ReadFileBytes(Backup() + "\\" + runFolder + "\\journal");
        return install::DecodeJournal(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    TempDir temp;
    std::string folder = temp.File("Product");
    std::string program = temp.File("Program");
    ScratchKey registry;
    Observer observer;
};

}  // namespace

TEST_F(Transaction, EveryFailureLeavesTheFolderByteForByteAsBefore) {
    // Windows lets no lasting key be created below a volatile one. A RegRoot under this key thus
    // makes the last step, recording the patch level, fail after the files have been dealt with.
    registry.CreateVolatile("Volatile");
    const struct {
        const char* what;
        bool lock;             // locked.dll held open, and Cancel answered
        std::string regRoot;
        install::InstallOutcome outcome;
    } cases[] = {
        {"Cancel at a file that is in use", true, Regular(), install::InstallOutcome::Stopped},
        {"a patch level that the registry refuses", false, registry.Path() + "\\Volatile\\Product",
         install::InstallOutcome::PatchLevelNotRecorded},
    };
    OldRelease();
    // Taken once for both cases: the second case runs over what the first one's rollback left, so
    // a flaw there would show in both.
    const std::map<std::string, Item> before = Snapshot(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the reports of the case before and sets skip back to false, which is the Cancel
        // answer.
        observer = Observer();
        auto root = Package(NewRelease(), c.regRoot);
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (c.lock) {
            // Share mode 0 keeps everyone else from opening locked.dll while this handle lives, so
            // the run meets a file in use and has to ask.
            holder = CreateFileA(Target("locked.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        }
        const install::InstallOutcome outcome = Run(*root);
        // The handle must go before the snapshot below, which could not read locked.dll while it
        // is held without sharing.
        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);

        EXPECT_EQ(outcome, c.outcome);
        // Exactly one rollback was reported, and it was whole. An empty list or a second report
        // would fail here too.
        EXPECT_EQ(observer.rollbacks, std::vector<bool>{true});
        EXPECT_EQ(Snapshot(folder), before) << "names, bytes, dates and attributes as before; no backup left";
        EXPECT_FALSE(registry.Exists("Vendor"));
    }
}

TEST_F(Transaction, ACompleteRunKeepsItsBackupUntilTheNextRunStands) {
    OldRelease();
    auto first = Package(NewRelease(), Regular());
    ASSERT_EQ(Run(*first), install::InstallOutcome::Completed);
    EXPECT_EQ(ReadFileBytes(Target("App.exe")), "new app");
    EXPECT_EQ(ReadFileBytes(Target("Bin\\Sub\\new.dll")), "new dll");
    // The new file's attributes are the writer's, not the old file's.
    EXPECT_EQ(Attributes(Target("App.exe")) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
    EXPECT_EQ(Attributes(Target("Docs\\read.txt")) & FILE_ATTRIBUTE_HIDDEN, 0u);
    // The backup folder is kept out of the user's sight in the product folder.
    EXPECT_NE(Attributes(Backup()) & FILE_ATTRIBUTE_HIDDEN, 0u);

    const std::vector<std::string> runs = RunFolders();
    ASSERT_EQ(runs.size(), 1u);
    const install::DecodedJournal journal = JournalOf(runs[0]);
    ASSERT_EQ(journal.state, install::JournalState::Committed) << journal.problem;
    // The folder's name is derived from the run ID inside the journal, so the two can be checked
    // against each other; recovery refuses a journal whose ID does not fit its folder.
    EXPECT_EQ(install::RunFolderName(journal.journal.runId), runs[0]);
    EXPECT_EQ(journal.journal.newLevel, "7.1");
    // No level had been recorded under RegRoot, and the journal keeps that as an absent value
    // rather than an empty text.
    EXPECT_FALSE(journal.journal.previousLevel);
    // Bin and Bin\Sub made, then the five files; the old bytes of the three replaced.
    std::vector<std::string> plan;
    // Each entry becomes its action's number and its path, so one comparison covers kind, order
    // and path: 3 makes a folder, 2 adds a file, 1 replaces one.
    for (const install::PlanEntry& entry : journal.journal.entries)
        plan.push_back(std::to_string(static_cast<int>(entry.action)) + " " + entry.relativePath);
    EXPECT_EQ(plan, (std::vector<std::string>{"3 Bin", "3 Bin\\Sub", "2 Bin\\Sub\\new.dll", "1 App.exe",
                                              "1 Docs\\read.txt", "2 added.txt", "1 locked.dll"}));
    // An old file is stored under its entry's zero-based place in the plan: App.exe is 3, read.txt
    // 4 and locked.dll 6. Entries 0, 1, 2 and 5 made something new and have no old bytes to keep.
    EXPECT_EQ(FolderEntries(Backup() + "\\" + runs[0]),
              (std::vector<std::string>{"3.old", "4.old", "6.old", "journal"}));
    EXPECT_EQ(ReadFileBytes(Backup() + "\\" + runs[0] + "\\3.old"), "old app");

    // The next run replaces the backup: only the latest is kept.
    std::vector<NodeDesc> next = NewRelease();
    // Index 1 in the release list is App.exe.
    next[1].data = "newer app";
    auto second = Package(next, Regular());
    ASSERT_EQ(Run(*second), install::InstallOutcome::Completed);
    const std::vector<std::string> after = RunFolders();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], runs[0]);
    // Bin and Bin\Sub exist by now, so this plan has no folders to make: new.dll is entry 0 and
    // App.exe entry 1. Its backup holds the first run's bytes, not those of the old release.
    EXPECT_EQ(ReadFileBytes(Backup() + "\\" + after[0] + "\\1.old"), "new app");
}

TEST_F(Transaction, ASkippedFileStaysOldAndTheRestOfTheRunStands) {
    OldRelease();
    observer.skip = true;
    auto root = Package(NewRelease(), Regular());
    HANDLE holder = CreateFileA(Target("locked.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const install::InstallOutcome outcome = Run(*root);
    // Released before the checks, since locked.dll could not be read back while held without
    // sharing.
    CloseHandle(holder);

    EXPECT_EQ(outcome, install::InstallOutcome::CompletedFilesSkipped);
    EXPECT_TRUE(observer.rollbacks.empty());
    EXPECT_EQ(ReadFileBytes(Target("locked.dll")), "old locked");
    EXPECT_EQ(ReadFileBytes(Target("App.exe")), "new app");
    const std::vector<std::string> runs = RunFolders();
    ASSERT_EQ(runs.size(), 1u);
    // A skipped file does not undo the run: the journal is committed all the same. The patch level
    // is not recorded, though, as the missing Vendor key shows.
    EXPECT_EQ(JournalOf(runs[0]).state, install::JournalState::Committed);
    EXPECT_FALSE(registry.Exists("Vendor"));
}

TEST_F(Transaction, AnEntryInTheBackupFolderIsRefusedBeforeAnythingIsWritten) {
    // The harmless entry stands first on purpose of the check: if entries were judged one by one
    // while writing, first.txt would already be in the folder when the second is refused.
    auto root = Package({{"first.txt", "", "first", {}}, {".Update-Backup\\0000000000000001\\journal", "", "x", {}}},
                        Regular());
    EXPECT_THROW(Run(*root), std::runtime_error);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{});
}

namespace {

// As a run folder's name this is 00C0FFEE12345678: sixteen upper-case hex digits with the leading
// zeros kept. The table in the last test spells that name out.
constexpr uint64_t kRunId = 0x00C0FFEE12345678ull;

}  // namespace

// States a killed run leaves, made by hand from a plan, and what the next start does.
TEST_F(Transaction, AnInterruptedRunIsRolledBackAtTheNextStart) {
    install::Journal plan;
    plan.runId = kRunId;
    plan.regRoot = Regular();
    plan.previousLevel = "6";
    plan.newLevel = "7.1";
    // The places in this list are used below: App.exe is entry 2, so its old file is 2.old, and
    // gone.txt is entry 3, with 3.old and a temporary file ending in -3. The attributes are those
    // the old files had; the folder and the added file had none to keep.
    plan.entries = {{install::PlanAction::MakeFolder, "Bin", 0},
                    {install::PlanAction::Add, "Bin\\new.dll", 0},
                    {install::PlanAction::Replace, "App.exe", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
                    {install::PlanAction::Replace, "gone.txt", FILE_ATTRIBUTE_ARCHIVE}};
    // Only the plan is encoded. With no commit record after it, the journal reads as that of a run
    // that never finished.
    const std::vector<uint8_t> planBytes = install::EncodePlan(plan);
    const std::string run = Backup() + "\\" + install::RunFolderName(kRunId);

    WriteFileBytes(Target("App.exe"), "old app");
    SetWriteTime(Target("App.exe"), 2001);
    ASSERT_TRUE(SetFileAttributesA(Target("App.exe").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    WriteFileBytes(Target("gone.txt"), "old gone");
    SetWriteTime(Target("gone.txt"), 2002);
    ASSERT_TRUE(SetFileAttributesA(Target("gone.txt").c_str(), FILE_ATTRIBUTE_ARCHIVE));
    // Taken before the backup folder exists, so matching it later also demands that the backup,
    // Bin and the temporary file are all gone.
    const std::map<std::string, Item> before = Snapshot(folder);

    // The run had replaced App.exe and stopped half-way in gone.txt's replacement (its
    // name gone, the old file in the backup), with the patch level already new.
    ASSERT_TRUE(CreateDirectoryA(Backup().c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(run.c_str(), nullptr));
    WriteFileBytes(run + "\\journal", std::string(planBytes.begin(), planBytes.end()));
    // The moved file loses its read-only bit here, so 2.old no longer shows it. The rollback can
    // restore it only from the attributes in the plan.
    ASSERT_TRUE(SetFileAttributesA(Target("App.exe").c_str(), FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_TRUE(MoveFileA(Target("App.exe").c_str(), (run + "\\2.old").c_str()));
    ASSERT_TRUE(MoveFileA(Target("gone.txt").c_str(), (run + "\\3.old").c_str()));
    // The temporary file lies beside its target and carries the run ID and the entry's number,
    // here ~upd00C0FFEE12345678-3.tmp.
    WriteFileBytes(Target("~upd" + install::RunFolderName(kRunId) + "-3.tmp"), "new gone");
    WriteFileBytes(Target("App.exe"), "new app");
    ASSERT_TRUE(CreateDirectoryA(Target("Bin").c_str(), nullptr));
    WriteFileBytes(Target("Bin\\new.dll"), "new dll");
    // The s suffix keeps the written-out zero in the string, so the value is stored with its
    // terminator.
    registry.SetRaw("Vendor\\Product", "PatchLevel", REG_SZ, "7.1\0"s);

    {
        // While a live run holds its journal, it is left alone.
        HANDLE live = CreateFileA((run + "\\journal").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(live, INVALID_HANDLE_VALUE);
        const install::Recovery held =
            install::RecoverInterruptedRuns(folder, Regular(), install::LinksOutside::Refuse, install::PatchLevelRestore::Yes);
        CloseHandle(live);
        EXPECT_EQ(held.result, install::Recovery::Result::Nothing);
        EXPECT_EQ(ReadFileBytes(Target("App.exe")), "new app");
    }

    const install::Recovery recovery =
        install::RecoverInterruptedRuns(folder, Regular(), install::LinksOutside::Refuse, install::PatchLevelRestore::Yes);
    EXPECT_EQ(recovery.result, install::Recovery::Result::RolledBack);
    EXPECT_EQ(Snapshot(folder), before);
    // The old level comes from previousLevel in the plan, since the registry held only 7.1 by
    // then.
    EXPECT_EQ(registry.Raw("Vendor\\Product", "PatchLevel"), std::make_pair(DWORD{REG_SZ}, "6\0"s));
}

TEST_F(Transaction, WhatTheStartFindsInTheBackupFolderDecidesWhatItDoes) {
    install::Journal plan;
    plan.runId = kRunId;
    plan.entries = {{install::PlanAction::Add, "added.txt", 0}};
    // The same bytes serve several rows: the plan alone is an interrupted run, and the plan with
    // the commit record appended is a finished one.
    const std::vector<uint8_t> planBytes = install::EncodePlan(plan),
                               commit = install::EncodeDoneAndCommit(kRunId, {false, {{0, std::nullopt}}});
    const std::string whole(planBytes.begin(), planBytes.end());
    // A journal.new never became the journal, so its run had not begun to change files: the folder
    // is cleared away and added.txt stays. A journal that is one byte short or whose ID ends in 78
    // in a folder ending in 79 is reported and left untouched. A folder whose name is no run ID is
    // passed over.
    const struct {
        const char* what;
        const char* name;     // the run folder's name
        const char* file;     // the journal's name in it
        std::string journal;
        install::Recovery::Result result;
        bool added;  // added.txt still there afterwards
        bool runFolder;  // the run folder still there afterwards
    } cases[] = {
        {"an interrupted run", "00C0FFEE12345678", "journal", whole, install::Recovery::Result::RolledBack, false,
         false},
        {"a committed run", "00C0FFEE12345678", "journal", whole + std::string(commit.begin(), commit.end()),
         install::Recovery::Result::Nothing, true, true},
        {"a run that died writing its journal", "00C0FFEE12345678", "journal.new", whole.substr(0, 9),
         install::Recovery::Result::Nothing, true, false},
        {"a journal cut short", "00C0FFEE12345678", "journal", whole.substr(0, whole.size() - 1),
         install::Recovery::Result::Untrusted, true, true},
        {"a journal in another run's folder", "00C0FFEE12345679", "journal", whole,
         install::Recovery::Result::Untrusted, true, true},
        {"a folder of another name", "other", "journal", whole, install::Recovery::Result::Nothing, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string run = Backup() + "\\" + c.name;
        ASSERT_TRUE(CreateDirectoryA(Backup().c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA(run.c_str(), nullptr));
        WriteFileBytes(run + "\\" + c.file, c.journal);
        WriteFileBytes(Target("added.txt"), "added");

        const install::Recovery recovery =
            install::RecoverInterruptedRuns(folder, Regular(), install::LinksOutside::Refuse, install::PatchLevelRestore::Yes);
        EXPECT_EQ(recovery.result, c.result);
        // The caller is told which journal could not be used and why; nothing in the folder has
        // been changed on its word.
        if (c.result == install::Recovery::Result::Untrusted) {
            EXPECT_EQ(recovery.journal, run + "\\journal");
            EXPECT_FALSE(recovery.problem.empty());
        }
        EXPECT_EQ(Attributes(Target("added.txt")) != INVALID_FILE_ATTRIBUTES, c.added);
        EXPECT_EQ(Attributes(run) != INVALID_FILE_ATTRIBUTES, c.runFolder);
        // Nothing of a run that was undone is left: not even the backup folder.
        if (!c.runFolder) EXPECT_EQ(Attributes(Backup()), INVALID_FILE_ATTRIBUTES);

        // Which of these are still there depends on the row, so the results are not checked. The
        // order counts, as RemoveDirectoryA takes only empty folders, and the next row's
        // CreateDirectoryA would fail on one left behind.
        DeleteFileA(Target("added.txt").c_str());
        DeleteFileA((run + "\\" + c.file).c_str());
        RemoveDirectoryA(run.c_str());
        RemoveDirectoryA(Backup().c_str());
    }
}
