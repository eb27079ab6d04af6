// The run as a transaction through the real updsetup.exe: a stopped run leaves the
// folder byte for byte as before, a run killed at any point is undone at the next start,
// and Skip's Done page says that the update is not complete.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "e2e/setup_fixture.h"
#include "install/win_test_support.h"
#include "support/unix_shell.h"
#include "support/windows_path.h"
#include "ui/main_form_ids.h"
#include "ui/message_box.h"

using namespace e2e;
using namespace ui::main_form_ids;
namespace fs = std::filesystem;

namespace {

// Next on Welcome and Folder (prefilled); the Ready page is then up, unless a message came.
// installAgain: Yes to the question whether to install an update recorded as installed.
HWND ToReadyPage(Process& app, bool installAgain = false) {
    HWND wizard = app.WaitWindow(kClassName, 30s);
    if (!wizard) return nullptr;
    for (int page = 0; page < 2; ++page) {
        if (!WaitUntil([&] { return PageShown(wizard, page); })) return nullptr;
        Click(Control(wizard, kBtnNext));
        if (page == 1 && installAgain) {  // asked once the folder is known to hold the product
            HWND question = app.WaitWindow(ui::kMessageFormClass, 30s);
            if (!question) return nullptr;
            Click(Control(question, ui::kResultYes));
        }
    }
    return wizard;
}

// Answers the next message with button after checking its text; false when none came.
bool Answer(Process& app, const std::string& text, int button) {
    HWND message = app.WaitWindow(ui::kMessageFormClass, 60s);
    if (!message) return false;
    EXPECT_EQ(Text(Control(message, ui::kMessageTextId)), text);
    Click(Control(message, button));
    return WaitUntil([&] { return !IsWindow(message); });
}

// The old release: the product's exe, a read-only file, a hidden one in a folder, a file
// in use at times; each with a date of its own.
void OldRelease(const SetupFolder& setup) {
    const std::string folder = setup.InstallFolder();
    fs::create_directory(PathOf(folder + "\\Docs"));
    const struct {
        const char* path;
        const char* bytes;
        DWORD attributes;
        int year;
    } files[] = {
        {"ro.dll", "old ro", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, 2001},
        {"Docs\\read.txt", "old read", FILE_ATTRIBUTE_HIDDEN, 2002},
        {"locked.dll", "old locked", FILE_ATTRIBUTE_ARCHIVE, 2003},
    };
    for (const auto& f : files) WriteReleaseFile(folder + "\\" + f.path, f.bytes, f.attributes, f.year);
}

// Many files, one of them large; locked.dll last but one.
std::vector<NodeDesc> NewRelease() {
    std::vector<NodeDesc> files = {{"ro.dll", "", "new ro", {}}, {"Docs\\read.txt", "", "new read", {}}};
    for (int i = 0; i < 12; ++i) files.push_back({"Lib\\Sub\\part" + std::to_string(i) + ".dat", "", "part", {}});
    std::string large(6 << 20, '\0');
    for (size_t i = 0; i < large.size(); i += 997) large[i] = static_cast<char>(i / 997);
    files.push_back({"Data\\large.bin", "", large, {}});
    files.push_back({"locked.dll", "", "new locked", {}});
    files.push_back({"last.txt", "", "last", {}});
    return files;
}

// A file that another process holds open without sharing, as a running helper would.
class Held {
public:
    explicit Held(const std::string& path)
        : handle_(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~Held() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// The program started in this scope ends itself at a named point of its run.
class KillAt {
public:
    explicit KillAt(const std::string& point) { SetEnvironmentVariableA("UPDSETUP_KILL_AT", point.c_str()); }
    ~KillAt() { SetEnvironmentVariableA("UPDSETUP_KILL_AT", nullptr); }
};
constexpr DWORD kKilled = 0xDEAD;

// The folder less its kept backup, which a complete run leaves on purpose.
std::map<std::string, Item> Files(const std::string& folder) {
    std::map<std::string, Item> items = Snapshot(folder);
    std::erase_if(items, [](const auto& item) { return item.first.starts_with(".update-backup"); });
    return items;
}

// Nothing of an unfinished run: no temporary file anywhere, and in the backup folder at
// most the one committed run whose backup is kept.
void ExpectNoTraceOfAnUnfinishedRun(const std::string& folder, size_t keptRuns) {
    for (const auto& [path, item] : Snapshot(folder))
        EXPECT_FALSE(fs::path(path).filename().string().starts_with("~upd")) << path;
    const std::string backup = folder + "\\.update-backup";
    std::vector<std::string> runs = fs::exists(PathOf(backup)) ? FolderEntries(backup) : std::vector<std::string>{};
    std::erase(runs, "lock");  // a live session's run lock
    EXPECT_EQ(runs.size(), keptRuns);
    for (const std::string& run : runs)
        EXPECT_FALSE(fs::exists(PathOf(backup + "\\" + run + "\\journal.new"))) << run;
}

std::string LogOf(const SetupFolder& setup) { return setup.Folder() + "update.log"; }

const char kRolledBack[] =
    "The update was stopped. Nothing was changed: the files of Demo Product are as they were before the update.";
const char kRecovered[] =
    "An earlier update of Demo Product was interrupted before it finished. Its changes have been undone: the "
    "files are as they were before it.";

}  // namespace

TEST(TransactionEndToEnd, CancelAtAFileInUseLeavesTheFolderAsItWas) {
    SetupFolder setup;
    OldRelease(setup);
    setup.WritePackage(PackageDesc(setup.Values(), NewRelease()));
    const auto before = Snapshot(setup.InstallFolder());
    auto held = std::make_unique<Held>(setup.InstallFolder() + "\\locked.dll");
    ASSERT_TRUE(held->held());

    auto app = setup.Start();
    HWND wizard = ToReadyPage(*app);
    ASSERT_TRUE(wizard);
    ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 2); }));
    Click(Control(wizard, kBtnNext));
    HWND question = app->WaitWindow(ui::kMessageFormClass, 60s);
    ASSERT_TRUE(question);
    EXPECT_NE(Text(Control(question, ui::kMessageTextId)).find("locked.dll"), std::string::npos);
    Click(Control(question, ui::kResultCancel));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(question); }));
    ASSERT_TRUE(Answer(*app, kRolledBack, ui::kResultOk));
    EXPECT_EQ(ExitCode(*app), 4u);
    held.reset();
    EXPECT_EQ(Snapshot(setup.InstallFolder()), before) << "names, bytes, dates and attributes as before the run";
}

TEST(TransactionEndToEnd, QuietStoppedByAFileInUseLeavesTheFolderAsItWas) {
    SetupFolder setup;
    OldRelease(setup);
    setup.WritePackage(PackageDesc(setup.Values(), NewRelease()));
    const auto before = Snapshot(setup.InstallFolder());
    {
        Held held(setup.InstallFolder() + "\\locked.dll");
        ASSERT_TRUE(held.held());
        auto app = setup.Start("/quiet \"/log=" + LogOf(setup) + "\"", StartWait::None);
        EXPECT_EQ(ExitCode(*app, 120s), 4u);
    }
    EXPECT_EQ(Snapshot(setup.InstallFolder()), before);
    const std::string log = ReadFileBytes(LogOf(setup));
    EXPECT_NE(log.find("Rolled back: nothing was changed"), std::string::npos) << log;
    EXPECT_NE(log.find("Outcome: a file could not be written; the run stopped and nothing was changed"),
              std::string::npos);
    std::string level;
    EXPECT_FALSE(setup.ReadValue("PatchLevel", level));
}

// The files the release dropped go with the run, into its backup, and come back with its
// rollback; one listed but gone already is no error.
TEST(TransactionEndToEnd, RemovedFilesGoWithTheRunAndComeBackWithItsRollback) {
    SetupFolder setup;
    OldRelease(setup);
    const std::string folder = setup.InstallFolder();
    fs::create_directory(PathOf(folder + "\\Legacy"));
    WriteFileBytes(folder + "\\Legacy\\old.dll", "old legacy");
    SetFileAttributesA((folder + "\\Legacy\\old.dll").c_str(), FILE_ATTRIBUTE_READONLY);
    auto values = setup.Values();
    values.push_back({"Remove", "Legacy\\old.dll; gone.dll; LEGACY\\OLD.DLL;"});  // listed twice, removed once
    setup.WritePackage(PackageDesc(values, NewRelease()));
    const auto before = Snapshot(folder);
    {
        Held held(folder + "\\locked.dll");
        ASSERT_TRUE(held.held());
        auto app = setup.Start("/quiet \"/log=" + LogOf(setup) + "\"", StartWait::None);
        EXPECT_EQ(ExitCode(*app, 120s), 4u);
    }
    EXPECT_EQ(Snapshot(folder), before) << "the removed file is back, read-only as it was";

    auto app = setup.Start("/quiet \"/log=" + LogOf(setup) + "\"", StartWait::None);
    EXPECT_EQ(ExitCode(*app, 120s), 0u);
    EXPECT_FALSE(fs::exists(PathOf(folder + "\\Legacy\\old.dll")));
    EXPECT_EQ(ReadFileBytes(folder + "\\last.txt"), "last");
    const std::string log = ReadFileBytes(LogOf(setup));
    const std::string removedLine = "Removed: " + folder + "\\Legacy\\old.dll";
    const size_t removed = log.find(removedLine);
    EXPECT_NE(removed, std::string::npos) << log;
    EXPECT_EQ(log.find(removedLine, removed + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("gone.dll"), std::string::npos) << log;
    ExpectNoTraceOfAnUnfinishedRun(folder, 1);
}

TEST(TransactionEndToEnd, SkipInstallsTheRestAndTheDonePageSaysTheUpdateIsIncomplete) {
    SetupFolder setup;
    OldRelease(setup);
    setup.WritePackage(PackageDesc(setup.Values(), NewRelease()));
    const std::string locked = setup.InstallFolder() + "\\locked.dll";
    auto app = setup.Start();
    {
        Held held(locked);
        ASSERT_TRUE(held.held());
        HWND wizard = ToReadyPage(*app);
        ASSERT_TRUE(wizard);
        ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 2); }));
        Click(Control(wizard, kBtnNext));
        HWND question = app->WaitWindow(ui::kMessageFormClass, 60s);
        ASSERT_TRUE(question);
        Click(Control(question, ui::kResultOk));
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(question); }));
        HWND skipped = app->WaitWindow(ui::kMessageFormClass, 60s);  // names the skipped file
        ASSERT_TRUE(skipped);
        Click(Control(skipped, ui::kResultCancel));
        ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 4); }, 60s));
        EXPECT_EQ(Text(Control(wizard, kLDone)),
                  "Demo Update 1.1 could not be installed completely: some files were skipped. Close Demo Product "
                  "and run this update again.");
        Screenshot(wizard, "done-files-skipped");
        Click(Control(wizard, kBtnCancel));
    }
    EXPECT_EQ(ExitCode(*app), 9u);
    EXPECT_EQ(ReadFileBytes(locked), "old locked");
    EXPECT_EQ(ReadFileBytes(setup.InstallFolder() + "\\last.txt"), "last");
    ExpectNoTraceOfAnUnfinishedRun(setup.InstallFolder(), 1);
}

// Each run is killed at a point; the next start (the wizard, up to its Ready page) finds
// the folder wholly old again, or wholly new when the run stood; then a /quiet run
// installs, and the folder is wholly new with nothing of the killed run left.
TEST(TransactionEndToEnd, ARunKilledAtAnyPointIsUndoneAtTheNextStart) {
    const struct {
        const char* point;
        bool stood;      // the run had committed: nothing to undo
        bool lockFirst;  // the killed run is a /quiet one stopped by a file in use
    } cases[] = {
        {"planned", false, false},            // the journal written, nothing else yet
        {"written#3", false, false},          // between files
        {"piece#17", false, false},           // in the middle of the large file
        {"durable", false, false},            // every file flushed, the patch level recorded, no commit yet
        {"commit", false, false},             // the patch level recorded, the commit not yet
        {"committed", true, false},           // the commit written, the earlier backup not yet gone
        {"rolled back", false, true},         // a rollback's files back, its journal not yet gone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        SetupFolder setup({.build = SetupBuild::WithKillPoints});
        OldRelease(setup);
        setup.WritePackage(PackageDesc(setup.Values(), NewRelease()));
        const auto oldFiles = Files(setup.InstallFolder());
        {
            KillAt kill(c.point);
            std::unique_ptr<Held> held;
            if (c.lockFirst) held = std::make_unique<Held>(setup.InstallFolder() + "\\locked.dll");
            auto killed = setup.Start("/quiet", StartWait::None);
            ASSERT_EQ(ExitCode(*killed, 120s), kKilled) << "the run did not pass the kill point";
        }

        // Only a run that stood counts as installed (the wizard asks whether to install
        // again); one killed after it recorded its patch level is undone on the Folder
        // page's Next.
        auto wizard = setup.Start();
        HWND form = ToReadyPage(*wizard, c.stood);
        ASSERT_TRUE(form);
        if (!c.stood) {
            ASSERT_TRUE(Answer(*wizard, kRecovered, ui::kResultOk));
            EXPECT_EQ(Files(setup.InstallFolder()), oldFiles) << "wholly the old release";
            std::string level;
            EXPECT_FALSE(setup.ReadValue("PatchLevel", level)) << "the level the killed run recorded went back";
            ExpectNoTraceOfAnUnfinishedRun(setup.InstallFolder(), 0);
        }
        ASSERT_TRUE(WaitUntil([&] { return PageShown(form, 2); }));
        Click(Control(form, kBtnCancel));
        EXPECT_TRUE(wizard->WaitExit(10s));

        auto again = setup.Start("/quiet /force", StartWait::None);
        EXPECT_EQ(ExitCode(*again, 120s), 0u);
        EXPECT_EQ(ReadFileBytes(setup.InstallFolder() + "\\ro.dll"), "new ro");
        EXPECT_EQ(ReadFileBytes(setup.InstallFolder() + "\\locked.dll"), "new locked");
        EXPECT_EQ(fs::file_size(PathOf(setup.InstallFolder() + "\\Data\\large.bin")), 6u << 20);
        EXPECT_EQ(ReadFileBytes(setup.InstallFolder() + "\\last.txt"), "last");
        ExpectNoTraceOfAnUnfinishedRun(setup.InstallFolder(), 1);
    }
}

// The program that ships has no kill points: UPDSETUP_KILL_AT stops only the build for
// these tests, and the shipped program does not even hold the variable's name.
TEST(TransactionEndToEnd, OnlyTheTestsBuildHasKillPoints) {
    const struct {
        const char* label;
        SetupBuild build;
        DWORD exitCode;
        const char* installed;  // a.txt afterwards
    } cases[] = {
        {"shipped", SetupBuild::Shipped, 0, "new a"},
        {"with kill points", SetupBuild::WithKillPoints, kKilled, "<missing>"},
    };
    const std::wstring name = L"UPDSETUP_KILL_AT";  // as GetEnvironmentVariableW is handed it
    const std::string nameBytes(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(wchar_t));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SetupFolder setup({.build = c.build});
        setup.WritePackage(PackageDesc(setup.Values(), {{"a.txt", "", "new a", {}}}));
        {
            KillAt kill("planned");
            auto app = setup.Start("/quiet", StartWait::None);
            EXPECT_EQ(ExitCode(*app, 120s), c.exitCode);
        }
        const std::string path = setup.InstallFolder() + "\\a.txt";
        EXPECT_EQ(fs::exists(PathOf(path)) ? ReadFileBytes(path) : "<missing>", c.installed);
        const bool named = ReadFileBytes(setup.Folder() + "updsetup.exe").find(nameBytes) != std::string::npos;
        EXPECT_EQ(named, c.build == SetupBuild::WithKillPoints);
    }
}

// A run killed after it recorded its patch level and before its commit: that level does
// not stand. The next start rolls the run back first and checks what is left, so an
// unattended run installs instead of ending as already installed, and an AppliesTo that
// names only the level from before (none here) still applies; the wizard does not ask
// whether to install again either.
TEST(TransactionEndToEnd, ALevelRecordedByARunKilledBeforeItsCommitDoesNotStand) {
    const struct {
        const char* appliesTo;
        bool wizard;
    } cases[] = {{"", false}, {"(none)", false}, {"(none)", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.appliesTo) + (c.wizard ? ", wizard" : ", /quiet"));
        SetupFolder setup({.build = SetupBuild::WithKillPoints});
        OldRelease(setup);
        auto values = setup.Values();
        if (*c.appliesTo) values.push_back({"AppliesTo", c.appliesTo});
        setup.WritePackage(PackageDesc(values, NewRelease()));
        const auto oldFiles = Files(setup.InstallFolder());
        {
            KillAt kill("commit");
            auto killed = setup.Start("/quiet", StartWait::None);
            ASSERT_EQ(ExitCode(*killed, 120s), kKilled);
        }
        std::string level;
        ASSERT_TRUE(setup.ReadValue("PatchLevel", level)) << "the killed run had recorded its level";

        if (c.wizard) {
            // Nor does it ask whether to install again.
            auto wizard = setup.Start();
            HWND form = ToReadyPage(*wizard);
            ASSERT_TRUE(form);
            ASSERT_TRUE(Answer(*wizard, kRecovered, ui::kResultOk));
            ASSERT_TRUE(WaitUntil([&] { return PageShown(form, 2); })) << "the base was refused";
            EXPECT_EQ(Files(setup.InstallFolder()), oldFiles);
            Click(Control(form, kBtnCancel));
            EXPECT_TRUE(wizard->WaitExit(10s));
            continue;
        }
        auto again = setup.Start("/quiet", StartWait::None);
        EXPECT_EQ(ExitCode(*again, 120s), 0u);
        EXPECT_EQ(ReadFileBytes(setup.InstallFolder() + "\\ro.dll"), "new ro");
        EXPECT_EQ(ReadFileBytes(setup.InstallFolder() + "\\last.txt"), "last");
        EXPECT_TRUE(setup.ReadValue("PatchLevel", level));
        ExpectNoTraceOfAnUnfinishedRun(setup.InstallFolder(), 1);
    }
}

// A kill while the next start undoes a killed run: the start after that finishes it.
TEST(TransactionEndToEnd, ARecoveryKilledHalfWayIsFinishedByTheStartAfter) {
    SetupFolder setup({.build = SetupBuild::WithKillPoints});
    OldRelease(setup);
    setup.WritePackage(PackageDesc(setup.Values(), NewRelease()));
    const auto oldFiles = Files(setup.InstallFolder());
    for (const char* point : {"written#8", "recovered files"}) {
        SCOPED_TRACE(point);
        KillAt kill(point);
        auto killed = setup.Start("/quiet /force", StartWait::None);
        ASSERT_EQ(ExitCode(*killed, 120s), kKilled);
    }
    auto wizard = setup.Start();
    HWND form = ToReadyPage(*wizard);
    ASSERT_TRUE(form);
    ASSERT_TRUE(Answer(*wizard, kRecovered, ui::kResultOk));
    EXPECT_EQ(Files(setup.InstallFolder()), oldFiles);
    ExpectNoTraceOfAnUnfinishedRun(setup.InstallFolder(), 0);
    ASSERT_TRUE(WaitUntil([&] { return PageShown(form, 2); }));
    Click(Control(form, kBtnCancel));
    EXPECT_TRUE(wizard->WaitExit(10s));
}

// A journal that cannot be read whole is never guessed at: the start refuses to write.
TEST(TransactionEndToEnd, ADamagedJournalStopsTheStartWithNothingWritten) {
    SetupFolder setup;
    OldRelease(setup);
    setup.WritePackage(PackageDesc(setup.Values(), NewRelease()));
    const std::string run = setup.InstallFolder() + "\\.update-backup\\0123456789ABCDEF";
    fs::create_directories(PathOf(run));
    WriteFileBytes(run + "\\journal", std::string("\x20\x00\x00\x00garbage", 11));
    const auto before = Snapshot(setup.InstallFolder());

    auto app = setup.Start("/quiet \"/log=" + LogOf(setup) + "\"", StartWait::None);
    EXPECT_EQ(ExitCode(*app, 60s), 16u);
    EXPECT_EQ(Snapshot(setup.InstallFolder()), before);
    const std::string log = ReadFileBytes(LogOf(setup));
    EXPECT_NE(log.find("Recovery refused: the journal of an interrupted update cannot be trusted"), std::string::npos)
        << log;
}

// Run by the ctest test e2e.DurableBeforeCommit under strace, which checks the order of the
// flushes; here the run itself, over a release it replaces in part, and the list of files
// it wrote (Unix paths) for the check.
TEST(TransactionEndToEnd, DISABLED_EveryWrittenFileIsDurableBeforeTheCommit) {
    const char* list = std::getenv("UPD_WRITTEN_LIST");
    ASSERT_TRUE(list) << "not run under the trace";
    SetupFolder setup;
    OldRelease(setup);
    setup.WritePackage(PackageDesc(setup.Values(), NewRelease()));
    auto run = setup.Start("/quiet", StartWait::None);
    ASSERT_EQ(ExitCode(*run, 120s), 0u);
    std::string written;
    for (const NodeDesc& file : NewRelease()) written += UnixPath(setup.InstallFolder() + "\\" + file.name) + "\n";
    std::FILE* out = std::fopen(WindowsPath(list).c_str(), "wb");
    ASSERT_TRUE(out);
    std::fwrite(written.data(), 1, written.size(), out);
    std::fclose(out);
}
