// What a start finds in the folder's backup is as untrusted as a package: someone who can
// write the installation folder may plant a link, a journal or an old file there for an
// administrator's run to act on. Real files under Wine; the links are made on the Unix
// side, which Wine follows as Windows follows a junction.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/long_paths.h"
#include "install/installation.h"
#include "install/journal.h"
#include "install/transaction.h"
#include "install/undo.h"
#include "install/win_test_support.h"
#include "package/reserved_names.h"
#include "platform/final_path.h"
#include "platform/object_security.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "support/unix_shell.h"

using namespace std::string_literals;

namespace {

constexpr uint64_t kRunId = 0x00C0FFEE12345678ull;

class Observer : public install::ReportsIgnored {
public:
    void progress(int) override {}
    void showFile(const std::string&, int64_t) override {}
    bool askSkip(const std::string&) override { return false; }
    void linkRefused(const std::string& path, const std::string&) override { refused.push_back(path); }
    std::vector<std::string> refused;
};

class BackupTrust : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
        // What an attacker would like gone: a file of somebody else's, read-only too.
        WriteFileBytes(outside + "\\secret.txt", "secret");
        WriteFileBytes(outside + "\\readonly.txt", "kept");
        ASSERT_TRUE(SetFileAttributesA((outside + "\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    }
    void TearDown() override {
        // The C++ library's removal of the temporary folder does not end on a link.
        for (const std::string& link : links) RunUnixShell("rm -f '" + UnixPath(link) + "'");
        SetFileAttributesA((outside + "\\readonly.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    std::string Target(const std::string& relativePath) const { return folder + "\\" + relativePath; }
    std::string Backup() const { return Target(package::kBackupFolderName); }
    std::string RunFolder() const { return Backup() + "\\" + install::RunFolderName(kRunId); }
    std::string Product() const { return registry.Path() + "\\Vendor\\Product"; }

    void Link(const std::string& target, const std::string& link) {
        ASSERT_TRUE(RunUnixShell("ln -s '" + UnixPath(target) + "' '" + UnixPath(link) + "'"));
        links.push_back(link);
    }
    void PlantJournal(const install::Journal& plan, const std::vector<uint8_t>& more = {}) {
        CreateDirectoryA(Backup().c_str(), nullptr);
        CreateDirectoryA(RunFolder().c_str(), nullptr);
        std::vector<uint8_t> bytes = install::EncodePlan(plan);
        bytes.insert(bytes.end(), more.begin(), more.end());
        WriteFileBytes(RunFolder() + "\\journal", std::string(bytes.begin(), bytes.end()));
    }
    install::Journal Plan(std::vector<install::PlanEntry> entries) const {
        install::Journal plan;
        plan.runId = kRunId;
        plan.regRoot = Product();
        plan.previousLevel = "6";
        plan.newLevel = "7.1";
        plan.entries = std::move(entries);
        return plan;
    }
    install::Recovery Recover(install::LinksOutside links = install::LinksOutside::Refuse) const {
        return install::RecoverInterruptedRuns(folder, Product(), links, install::PatchLevelRestore::Yes);
    }
    std::map<std::string, Item> Outside() const { return Snapshot(outside); }
    // An update of the product that writes "new a" to a.txt.
    install::InstallOutcome InstallANewA() {
        auto root = MakeTree(PackageDesc(ContentValuesWith({{"RegRoot", Product()}}), {{"a.txt", "", "new a", {}}}));
        Observer observer;
        const std::string program = temp.File("Program");
        CreateDirectoryA(program.c_str(), nullptr);
        return install::RunInstallation(*root, folder, program + "\\", observer);
    }

    TempDir temp;
    std::string folder = temp.File("Product");
    std::string outside = temp.File("Outside");
    std::vector<std::string> links;
    ScratchKey registry;
};

}  // namespace

// A link anywhere in the backup (the backup folder itself, a run's folder, an old file in
// one) refuses the recovery, /follow-links or not: nothing outside is deleted or moved in,
// nothing inside is rolled back.
TEST_F(BackupTrust, ALinkInTheBackupRefusesTheRecoveryAndTouchesNothing) {
    const struct {
        const char* what;
        bool journal;      // an interrupted run's journal in the run folder
        const char* link;  // below the folder
        const char* to;    // below the outside folder; "" for the folder itself
    } cases[] = {
        {"a run folder that is a link, with no journal", false, ".update-backup\\00C0FFEE12345678", ""},
        {"a run folder that is a link, with a journal", true, ".update-backup\\00C0FFEE12345678", ""},
        {"the backup folder as a link", false, ".update-backup", ""},
        {"an old file that is a link", true, ".update-backup\\00C0FFEE12345678\\0.old", "secret.txt"},
    };
    for (const auto& c : cases) {
        for (const install::LinksOutside rule : {install::LinksOutside::Refuse, install::LinksOutside::Follow}) {
            SCOPED_TRACE(std::string(c.what) + (rule == install::LinksOutside::Follow ? ", links followed" : ""));
            const std::string link = Target(c.link);
            if (std::string(c.link) != package::kBackupFolderName) CreateDirectoryA(Backup().c_str(), nullptr);
            if (std::string(c.link).ends_with(".old")) CreateDirectoryA(RunFolder().c_str(), nullptr);
            if (c.journal) {
                // Copied into the outside folder too when the run folder is the link.
                if (!*c.to) WriteFileBytes(outside + "\\journal", "");
                WriteFileBytes(Target("App.exe"), "new app");
            }
            Link(*c.to ? outside + "\\" + c.to : outside, link);
            if (c.journal) {
                const std::vector<uint8_t> plan = install::EncodePlan(Plan({{install::PlanAction::Replace, "App.exe", 0}}));
                WriteFileBytes(RunFolder() + "\\journal", std::string(plan.begin(), plan.end()));
            }
            const std::map<std::string, Item> outsideBefore = Outside();

            const install::Recovery recovery = Recover(rule);
            EXPECT_EQ(recovery.result, install::Recovery::Result::LinkRefused);
            EXPECT_FALSE(recovery.path.empty());
            EXPECT_EQ(Outside(), outsideBefore);
            if (c.journal) {
                EXPECT_EQ(ReadFileBytes(Target("App.exe")), "new app") << "nothing rolled back";
            }
            EXPECT_EQ(registry.Raw("Vendor\\Product", "PatchLevel").first, DWORD{REG_NONE});

            RunUnixShell("rm -f '" + UnixPath(link) + "'");
            links.pop_back();
            DeleteFileA((outside + "\\journal").c_str());
            DeleteFileA((RunFolder() + "\\journal").c_str());
            DeleteFileA(Target("App.exe").c_str());
            RemoveDirectoryA(RunFolder().c_str());
            RemoveDirectoryA(Backup().c_str());
        }
    }
}

// A complete run discards earlier runs' backups, but never empties one that is a link.
TEST_F(BackupTrust, ACompleteRunLeavesARunFolderThatIsALinkAlone) {
    ASSERT_TRUE(CreateDirectoryA(Backup().c_str(), nullptr));
    Link(outside, RunFolder());
    const std::map<std::string, Item> outsideBefore = Outside();
    EXPECT_EQ(InstallANewA(), install::InstallOutcome::Completed);
    EXPECT_EQ(ReadFileBytes(Target("a.txt")), "new a");
    EXPECT_EQ(Outside(), outsideBefore);
}

// A journal names the key whose patch level it restores: only the package's own product
// key is ever written, whatever key or level a planted journal names.
TEST_F(BackupTrust, AJournalNamingAnotherKeyIsNotActedOn) {
    const struct {
        const char* what;
        std::string regRoot;
    } cases[] = {
        {"another key of the same hive", registry.Path() + "\\Microsoft\\Windows\\CurrentVersion\\Run"},
        {"the same path in the machine's hive", "HKLM\\" + registry.Path() + "\\Vendor\\Product"},
        {"the same path in the 32-bit view", "HKLM32\\" + registry.Path() + "\\Vendor\\Product"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(Target("added.txt"), "the user's own");
        install::Journal plan = Plan({{install::PlanAction::Add, "added.txt", 0}});
        plan.regRoot = c.regRoot;
        plan.previousLevel = "C:\\Users\\Public\\evil.exe /stay";
        plan.newLevel = std::nullopt;
        PlantJournal(plan);

        const install::Recovery recovery = Recover();
        EXPECT_EQ(recovery.result, install::Recovery::Result::Untrusted);
        EXPECT_NE(recovery.problem.find("not this product's"), std::string::npos) << recovery.problem;
        EXPECT_EQ(ReadFileBytes(Target("added.txt")), "the user's own");
        EXPECT_FALSE(registry.Exists("Microsoft"));

        DeleteFileA((RunFolder() + "\\journal").c_str());
        RemoveDirectoryA(RunFolder().c_str());
        RemoveDirectoryA(Backup().c_str());
    }
    // The same key in another spelling is the product's own.
    install::Journal plan = Plan({{install::PlanAction::Add, "added.txt", 0}});
    plan.regRoot = "\\" + registry.Path() + "\\VENDOR\\product\\";
    PlantJournal(plan);
    registry.SetRaw("Vendor\\Product", "PatchLevel", REG_SZ, "7.1\0"s);
    EXPECT_EQ(Recover().result, install::Recovery::Result::RolledBack);
    EXPECT_EQ(registry.Raw("Vendor\\Product", "PatchLevel"), std::make_pair(DWORD{REG_SZ}, "6\0"s));
}

// A run that had begun its commit wrote all its files first: one damaged byte in its
// commit does not roll back a complete update. Without every file done, it is rolled back.
TEST_F(BackupTrust, ADamagedCommitOfACompleteRunIsNotRolledBack) {
    for (const bool complete : {true, false}) {
        SCOPED_TRACE(complete ? "every file written" : "the last file not written");
        WriteFileBytes(Target("App.exe"), "new app");
        if (complete) WriteFileBytes(Target("added.txt"), "added");
        std::vector<uint8_t> commit = install::EncodeDoneAndCommit(kRunId, {true, {{0, std::nullopt}, {1, std::nullopt}}});
        commit[6] ^= 0x40;  // inside the done record
        PlantJournal(Plan({{install::PlanAction::Replace, "App.exe", FILE_ATTRIBUTE_ARCHIVE},
                           {install::PlanAction::Add, "added.txt", 0}}),
                     commit);
        WriteFileBytes(RunFolder() + "\\0.old", "old app");
        registry.SetRaw("Vendor\\Product", "PatchLevel", REG_SZ, "7.1\0"s);

        const install::Recovery recovery = Recover();
        if (complete) {
            EXPECT_EQ(recovery.result, install::Recovery::Result::CompleteKept);
            EXPECT_EQ(ReadFileBytes(Target("App.exe")), "new app");
            EXPECT_EQ(ReadFileBytes(Target("added.txt")), "added");
            EXPECT_EQ(registry.Raw("Vendor\\Product", "PatchLevel"), std::make_pair(DWORD{REG_SZ}, "7.1\0"s));
        } else {
            EXPECT_EQ(recovery.result, install::Recovery::Result::RolledBack);
            EXPECT_EQ(ReadFileBytes(Target("App.exe")), "old app");
            EXPECT_EQ(registry.Raw("Vendor\\Product", "PatchLevel"), std::make_pair(DWORD{REG_SZ}, "6\0"s));
        }
        DeleteFileA(Target("App.exe").c_str());
        DeleteFileA(Target("added.txt").c_str());
        DeleteFileA((RunFolder() + "\\0.old").c_str());
        DeleteFileA((RunFolder() + "\\journal").c_str());
        RemoveDirectoryA(RunFolder().c_str());
        RemoveDirectoryA(Backup().c_str());
    }
}

// An undo acts on a committed journal found in the folder: not through a link below the
// folder, not from an old file that is a link, not on another product's key.
TEST_F(BackupTrust, AnUndoRefusesAPlantedBackup) {
    const struct {
        const char* what;
        bool otherKey;
        const char* link;  // below the folder; "" for none
        const char* to;    // below the outside folder; "" for the folder itself
        install::UndoOutcome outcome;
    } cases[] = {
        {"an added file through a folder link", false, "Docs", "", install::UndoOutcome::LinkOutsideFolder},
        {"an old file that is a link", false, ".update-backup\\00C0FFEE12345678\\1.old", "secret.txt",
         install::UndoOutcome::LinkOutsideFolder},
        {"another product's key", true, "", "", install::UndoOutcome::Changed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        install::Journal plan = Plan({{install::PlanAction::Add, "Docs\\secret.txt", 0},
                                      {install::PlanAction::Replace, "App.exe", FILE_ATTRIBUTE_ARCHIVE}});
        if (c.otherKey) plan.regRoot = registry.Path() + "\\Other\\Product";
        PlantJournal(plan, install::EncodeDoneAndCommit(kRunId, {true, {{0, std::nullopt}, {1, std::nullopt}}}));
        if (!std::string(c.link).ends_with(".old")) WriteFileBytes(RunFolder() + "\\1.old", "planted");
        WriteFileBytes(Target("App.exe"), "new app");
        if (*c.link) Link(*c.to ? outside + "\\" + c.to : outside, Target(c.link));
        registry.SetRaw("Vendor\\Product", "PatchLevel", REG_SZ, "7.1\0"s);
        const std::map<std::string, Item> outsideBefore = Outside();

        Observer observer;
        const install::UndoResult result =
            install::RunUndo(folder, Product(), observer, install::LinksOutside::Refuse);
        EXPECT_EQ(result.outcome, c.outcome) << result.reason;
        EXPECT_EQ(Outside(), outsideBefore);
        EXPECT_EQ(ReadFileBytes(Target("App.exe")), "new app");
        EXPECT_EQ(registry.Raw("Vendor\\Product", "PatchLevel"), std::make_pair(DWORD{REG_SZ}, "7.1\0"s));

        if (*c.link) {
            RunUnixShell("rm -f '" + UnixPath(Target(c.link)) + "'");
            links.pop_back();
        }
        DeleteFileA(Target("App.exe").c_str());
        DeleteFileA((RunFolder() + "\\1.old").c_str());
        DeleteFileA((RunFolder() + "\\journal").c_str());
        RemoveDirectoryA(RunFolder().c_str());
        RemoveDirectoryA(Backup().c_str());
    }
}

// An administrator's or the system's run trusts the backup only when no account with fewer
// rights could have changed it: its owner and its access list show it. Wine maps a file's
// Unix permissions to an access list, so a file others may write here stands in for one
// whose access list lets Users write on Windows.
TEST_F(BackupTrust, ABackupOthersMayChangeIsNotActedOnByAPrivilegedRun) {
    ASSERT_TRUE(platform::RunsPrivileged()) << "Wine's user runs elevated";
    const struct {
        const char* what;
        std::string loose;  // made writable by everyone
    } cases[] = {
        {"the backup folder", Backup()},
        {"a run's folder", RunFolder()},
        {"a journal", RunFolder() + "\\journal"},
        {"an old file", RunFolder() + "\\1.old"},
    };
    for (const auto& c : cases) {
        for (const bool committed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (committed ? ", an undo" : ", a recovery"));
            const install::Journal plan = Plan({{install::PlanAction::Add, "added.txt", 0},
                                                {install::PlanAction::Replace, "App.exe", FILE_ATTRIBUTE_ARCHIVE}});
            PlantJournal(plan, committed ? install::EncodeDoneAndCommit(kRunId, {true, {{0, {}, {}}, {1, {}, {}}}})
                                         : std::vector<uint8_t>());
            WriteFileBytes(RunFolder() + "\\1.old", "old app");
            WriteFileBytes(Target("App.exe"), "new app");
            WriteFileBytes(Target("added.txt"), "added");
            registry.SetRaw("Vendor\\Product", "PatchLevel", REG_SZ, "7.1\0"s);
            ASSERT_TRUE(RunUnixShell("chmod o+w '" + UnixPath(c.loose) + "'"));
            const std::map<std::string, Item> before = Snapshot(folder);

            if (committed) {
                Observer observer;
                const install::UndoResult result =
                    install::RunUndo(folder, Product(), observer, install::LinksOutside::Refuse);
                EXPECT_EQ(result.outcome, install::UndoOutcome::BackupOpenToOthers) << result.reason;
                EXPECT_NE(result.reason.find("Everyone"), std::string::npos) << result.reason;
            } else {
                const install::Recovery recovery = Recover();
                EXPECT_EQ(recovery.result, install::Recovery::Result::OpenToOthers) << recovery.problem;
                EXPECT_EQ(recovery.path, base::WithoutExtendedPrefix(platform::LongPathOf(c.loose)));
                EXPECT_EQ(recovery.account, "Everyone");
            }
            EXPECT_EQ(Snapshot(folder), before) << "nothing was rolled back, undone or removed";
            EXPECT_EQ(registry.Raw("Vendor\\Product", "PatchLevel"), std::make_pair(DWORD{REG_SZ}, "7.1\0"s));

            ASSERT_TRUE(RunUnixShell("rm -rf '" + UnixPath(Backup()) + "'"));
        }
    }
}

// In a folder everyone may write, the backup a privileged run makes is its own all the same:
// nobody with fewer rights can change what a later rollback or undo would act on.
TEST_F(BackupTrust, APrivilegedRunMakesItsBackupItsOwnInAFolderOthersMayWrite) {
    ASSERT_TRUE(RunUnixShell("chmod 0777 '" + UnixPath(folder) + "'"));
    const auto open = [](const std::string& path) { return platform::OpenToInspect(platform::LongPathOf(path)); };
    ASSERT_EQ(platform::LessPrivilegedWriter(open(folder)), "Everyone") << "the check sees a loose folder";
    WriteFileBytes(Target("a.txt"), "old a");
    ASSERT_EQ(InstallANewA(), install::InstallOutcome::Completed);
    int checked = 0;
    for (const auto& [name, item] : Snapshot(Backup())) {
        EXPECT_EQ(platform::LessPrivilegedWriter(open(Backup() + "\\" + name)), std::nullopt) << name;
        ++checked;
    }
    EXPECT_GE(checked, 3) << "a run folder, its journal and the old file";
    EXPECT_EQ(platform::LessPrivilegedWriter(open(Backup())), std::nullopt);
    // And so a later undo acts on it.
    Observer observer;
    EXPECT_EQ(install::RunUndo(folder, Product(), observer, install::LinksOutside::Refuse).outcome,
              install::UndoOutcome::Undone);
    EXPECT_EQ(ReadFileBytes(Target("a.txt")), "old a");
}
