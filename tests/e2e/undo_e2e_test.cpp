// /undo through the real updsetup.exe: an update installed over a release and undone
// leaves the folder byte for byte as before it and the patch level as it was; an undo is
// refused with nothing changed when the installation changed since; a killed undo is
// rolled back at the next start; no backup, nothing to undo.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "e2e/setup_fixture.h"
#include "install/win_test_support.h"
#include "support/unix_shell.h"
#include "ui/message_box.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// The release before the update: a read-only file and a hidden one it replaces, a file it
// removes, each with a date of its own.
void OldRelease(const SetupFolder& setup) {
    const std::string folder = setup.InstallFolder();
    // create_directory makes a single level, so the install folder has to exist already. The files
    // below need both folders.
    fs::create_directory(PathOf(folder + "\\Docs"));
    fs::create_directory(PathOf(folder + "\\Legacy"));
    const struct {
        const char* path;
        const char* bytes;
        DWORD attributes;
        int year;
    } files[] = {
        {"ro.dll", "old ro", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, 2001},
        {"Docs\\read.txt", "old read", FILE_ATTRIBUTE_HIDDEN, 2002},
        {"Legacy\\old.dll", "old legacy", FILE_ATTRIBUTE_READONLY, 2003},
    };
    // Attributes and year differ from file to file, so an undo that mixes up two files, or stamps
    // them with the time of the undo, makes the Snapshot maps differ.
    for (const auto& f : files) WriteReleaseFile(folder + "\\" + f.path, f.bytes, f.attributes, f.year);
}

// Replaces two files, adds files in new folders and beside them, removes Legacy\old.dll.
NodeDesc Update(const SetupFolder& setup, const std::string& flavour = "new",
                std::vector<std::pair<std::string, std::string>> extra = {}) {
    auto values = setup.Values();
    values.push_back({"Remove", "Legacy\\old.dll;"});
    // The extra values go last, after the Remove entry; this is how the KeepBackup cases get their
    // setting into an otherwise identical package.
    for (auto& value : extra) values.push_back(value);
    // The flavour is the first word of each file's bytes, so a test can tell whose files lie in
    // the folder: "first" puts "first ro" into ro.dll.
    std::vector<NodeDesc> files = {{"ro.dll", "", flavour + " ro", {}},
                                   {"Docs\\read.txt", "", flavour + " read", {}},
                                   {"Lib\\Sub\\part.dat", "", flavour + " part", {}},
                                   {"added.txt", "", flavour + " added", {}}};
    return PackageDesc(values, files);
}

// Folder() already ends in a backslash. The log lies beside the program and not in the install
// folder, so writing it never disturbs a Snapshot of that folder.
std::string LogOf(const SetupFolder& setup) { return setup.Folder() + "undo.log"; }

// Blocks until the program has ended, so it suits only runs that need no answer from a user. The
// quotes enclose the whole /log argument, which keeps a path with spaces in one piece.
DWORD RunSetup(const SetupFolder& setup, const std::string& arguments) {
    auto app = setup.Start(arguments + " \"/log=" + LogOf(setup) + "\"", StartWait::None);
    return ExitCode(*app);
}

// A missing value is nullopt and not an empty string, so a comparison with the level before the
// update also checks that an undo takes away a value that was not there before.
std::optional<std::string> Level(const SetupFolder& setup) {
    std::string value;
    if (!setup.ReadValue("PatchLevel", value)) return std::nullopt;
    return value;
}

// The backup lies inside the install folder, so a Snapshot of that folder covers it too. Tests
// that want to compare the product's files alone have to filter it out.
bool BackupExists(const SetupFolder& setup) { return fs::exists(PathOf(setup.InstallFolder() + "\\.update-backup")); }

// Puts other bytes into the old file of the backup that holds oldBytes.
void SwapBackup(const SetupFolder& setup, const std::string& oldBytes) {
    // The backup holds one folder for each run, with the kept files inside. The file is picked by
    // its content, so the test does not depend on how kept files are named beyond the .old
    // extension.
    for (const auto& run : fs::directory_iterator(PathOf(setup.InstallFolder() + "\\.update-backup")))
        for (const auto& file : fs::directory_iterator(run.path()))
            if (file.path().extension() == ".old" && ReadFileBytes(file.path().string()) == oldBytes) {
                // The files swapped by the tests were read-only in the release, and the kept copy
                // may be too; writing to it would then fail.
                SetFileAttributesW(file.path().c_str(), FILE_ATTRIBUTE_NORMAL);
                WriteFileBytes(file.path().string(), "planted");
                return;
            }
    // Reached only when no file matched. FAIL ends this helper alone: the calling test is marked
    // as failed but runs on.
    FAIL() << "no old file holds " << oldBytes;
}

}  // namespace

TEST(UndoEndToEnd, AnUndoneUpdateLeavesTheFolderAndThePatchLevelAsBefore) {
    const struct {
        const char* what;
        std::optional<std::string> level;  // recorded before the update
        const char* mode;
    } cases[] = {
        {"quiet, over a recorded level", "6", "/quiet"},
        {"the progress window and its message, over none", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetupFolder setup;
        OldRelease(setup);
        if (c.level) setup.WriteValue("PatchLevel", *c.level);
        setup.WritePackage(Update(setup));
        // Taken before the first run, when there is neither a backup nor an added file. Equality
        // after the undo therefore also requires that both are gone.
        const auto before = Snapshot(setup.InstallFolder());
        ASSERT_EQ(RunSetup(setup, "/quiet"), 0u);
        ASSERT_EQ(ReadFileBytes(setup.InstallFolder() + "\\Lib\\Sub\\part.dat"), "new part");
        ASSERT_EQ(Level(setup), "7");

        // An empty mode has its terminating zero here and takes the window branch. RunSetup would
        // not do there, because it waits for the exit while the program waits for OK.
        if (*c.mode) {
            EXPECT_EQ(RunSetup(setup, std::string("/undo ") + c.mode), 0u);
        } else {
            auto app = setup.Start("/undo \"/log=" + LogOf(setup) + "\"", StartWait::None);
            // The message comes when the undo is over, so the long limit has to cover the whole
            // undo and not just the opening of a window.
            HWND message = app->WaitWindow(ui::kMessageFormClass, 120s);
            ASSERT_TRUE(message);
            EXPECT_EQ(Text(Control(message, ui::kMessageTextId)), "The last update of Demo Product has been undone.");
            Click(Control(message, ui::kResultOk));
            EXPECT_EQ(ExitCode(*app), 0u);
        }
        EXPECT_EQ(Snapshot(setup.InstallFolder()), before) << "names, bytes, dates and attributes as before";
        // In the second case both sides must be nullopt: the "7" of the update has to be deleted,
        // not replaced by an empty value.
        EXPECT_EQ(Level(setup), c.level);
        EXPECT_FALSE(BackupExists(setup));
        const std::string log = ReadFileBytes(LogOf(setup));
        EXPECT_NE(log.find("Restored: " + setup.InstallFolder() + "\\ro.dll"), std::string::npos) << log;
        EXPECT_NE(log.find("Removed: " + setup.InstallFolder() + "\\added.txt (the update had added it)"),
                  std::string::npos);

        // 14 is the exit code that goes with "Nothing to undo: " in the log. A repeated undo must
        // end there and leave the restored files alone.
        EXPECT_EQ(RunSetup(setup, "/undo /quiet"), 14u) << "the undo took the backup with it";
        EXPECT_EQ(Snapshot(setup.InstallFolder()), before);
    }
}

TEST(UndoEndToEnd, AnInstallationChangedSinceTheUpdateIsNotUndone) {
    const struct {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture anything; each gets the
        // fixture of its own round as the argument.
        void (*change)(const SetupFolder&);
        const char* reason;
    } cases[] = {
        {"a file the update wrote was changed",
         [](const SetupFolder& s) { WriteFileBytes(s.InstallFolder() + "\\Lib\\Sub\\part.dat", "patched by hand"); },
         "Lib\\Sub\\part.dat has changed since the update wrote it"},
        {"a file the update wrote is gone",
         [](const SetupFolder& s) { fs::remove(PathOf(s.InstallFolder() + "\\added.txt")); },
         "added.txt, which the update wrote, is gone"},
        {"the patch level was changed", [](const SetupFolder& s) { s.WriteValue("PatchLevel", "8"); },
         "the patch level is \"8\", the update left \"7\""},
        {"the old bytes of a replaced file were swapped in the backup",
         [](const SetupFolder& s) { SwapBackup(s, "old ro"); }, "\\ro.dll has changed since the update kept it"},
        {"the old bytes of a removed file were swapped in the backup",
         [](const SetupFolder& s) { SwapBackup(s, "old legacy"); },
         "\\Legacy\\old.dll has changed since the update kept it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case keeps the changes from adding up, so each refusal has a
        // single cause.
        SetupFolder setup;
        OldRelease(setup);
        setup.WritePackage(Update(setup));
        ASSERT_EQ(RunSetup(setup, "/quiet"), 0u);
        c.change(setup);
        // Taken after the change, because the refused undo must keep the altered state, "planted"
        // bytes included, and not bring back the updated one.
        const auto changed = Snapshot(setup.InstallFolder());
        // "8" in the case that changes the patch level, "7" in the others.
        const std::optional<std::string> level = Level(setup);

        EXPECT_EQ(RunSetup(setup, "/undo /quiet"), 11u);
        EXPECT_EQ(Snapshot(setup.InstallFolder()), changed) << "nothing was changed, the backup included";
        EXPECT_EQ(Level(setup), level);
        const std::string log = ReadFileBytes(LogOf(setup));
        EXPECT_NE(log.find("Undo refused: "), std::string::npos) << log;
        // All five cases end with 11, so only the reason in the log shows that the undo was
        // refused for the change made here. "kept it" points to the backup, "wrote it" to an
        // installed file.
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    }
}

TEST(UndoEndToEnd, AnUndoKilledHalfWayIsRolledBackAndTheUpdateCanStillBeUndone) {
    SetupFolder setup({.build = SetupBuild::WithKillPoints});
    OldRelease(setup);
    setup.WriteValue("PatchLevel", "6");
    setup.WritePackage(Update(setup));
    const auto before = Snapshot(setup.InstallFolder());
    ASSERT_EQ(RunSetup(setup, "/quiet"), 0u);
    const auto updated = Snapshot(setup.InstallFolder());
    {
        // The child inherits the environment of this process at its start, so the variable is set
        // just before Start and deleted right after the run. Left in place, it would reach the
        // later runs as well.
        SetEnvironmentVariableA("UPDSETUP_KILL_AT", "undone#3");
        auto killed = setup.Start("/undo /quiet", StartWait::None);
        // EXPECT and not ASSERT: the test goes on after a wrong exit code, so the variable is
        // deleted in either case.
        EXPECT_EQ(ExitCode(*killed), 0xDEADu) << "the undo did not reach its third step";
        SetEnvironmentVariableA("UPDSETUP_KILL_AT", nullptr);
    }
    ASSERT_NE(Snapshot(setup.InstallFolder()), updated) << "the killed undo had done nothing";
    {
        // The next start rolls the undo back first; stopped right after its own plan stands,
        // it shows the folder as the update left it.
        SetEnvironmentVariableA("UPDSETUP_KILL_AT", "planned");
        // This run gets a log because the line about the recovery is looked for in it below.
        auto next = setup.Start("/undo /quiet \"/log=" + LogOf(setup) + "\"", StartWait::None);
        EXPECT_EQ(ExitCode(*next), 0xDEADu);
        SetEnvironmentVariableA("UPDSETUP_KILL_AT", nullptr);
    }
    auto files = Snapshot(setup.InstallFolder());
    // The map is taken by value, so the snapshots themselves stay whole. Everything under
    // .update-backup is left out, since the run stopped at "planned" may have left files of its
    // own there.
    auto withoutBackup = [](std::map<std::string, Item> items) {
        std::erase_if(items, [](const auto& item) { return item.first.starts_with(".update-backup"); });
        return items;
    };
    EXPECT_EQ(withoutBackup(files), withoutBackup(updated));
    EXPECT_EQ(Level(setup), "7");
    EXPECT_NE(ReadFileBytes(LogOf(setup)).find("Recovered: "), std::string::npos);

    // With the kill point cleared this undo runs to its end. It must reach the state before the
    // update from the same backup, after one undo was rolled back and another was stopped.
    EXPECT_EQ(RunSetup(setup, "/undo /quiet"), 0u);
    EXPECT_EQ(Snapshot(setup.InstallFolder()), before);
    EXPECT_EQ(Level(setup), "6");
}

// Run as an administrator (Wine's user is one), the program acts on no backup that an
// account with fewer rights could have changed: not to undo it, not to roll it back, and
// it ends with its own exit code.
TEST(UndoEndToEnd, ABackupOthersMayChangeIsRefusedWithItsOwnExitCode) {
    // The second run installs the same package again; /force is there because its patch level is
    // already recorded. Both runs must stop at the backup before they write anything.
    for (const char* arguments : {"/undo /quiet", "/quiet /force"}) {
        SCOPED_TRACE(arguments);
        SetupFolder setup;
        OldRelease(setup);
        setup.WritePackage(Update(setup));
        ASSERT_EQ(RunSetup(setup, "/quiet"), 0u);
        const std::string backup = setup.InstallFolder() + "\\.update-backup";
        // Wine derives the Windows access rights from the Unix mode, so write permission for
        // others appears as a right of Everyone, the name expected in the log. -R includes the
        // files within the backup.
        ASSERT_TRUE(RunUnixShell("chmod -R o+w '" + UnixPath(backup) + "'"));
        const auto updated = Snapshot(setup.InstallFolder());

        EXPECT_EQ(RunSetup(setup, arguments), 18u);
        EXPECT_EQ(Snapshot(setup.InstallFolder()), updated);
        EXPECT_EQ(Level(setup), "7");
        const std::string log = ReadFileBytes(LogOf(setup));
        EXPECT_NE(log.find("Refused: " + backup + " may have been changed by Everyone, who has fewer rights than "
                           "this run; nothing is written"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Exit code: 18"), std::string::npos) << log;
    }
}

TEST(UndoEndToEnd, WithoutABackupThereIsNothingToUndo) {
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> values;
        const char* arguments;
    } cases[] = {
        {"the package's KeepBackup \"0\"", {{"KeepBackup", "0"}}, "/quiet"},
        {"the administrator's /nobackup", {}, "/quiet /nobackup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetupFolder setup;
        OldRelease(setup);
        setup.WritePackage(Update(setup, "new", c.values));
        ASSERT_EQ(RunSetup(setup, c.arguments), 0u);
        // Shows that the update did take place, so the missing backup is not just the result of a
        // run that did nothing.
        EXPECT_EQ(ReadFileBytes(setup.InstallFolder() + "\\ro.dll"), "new ro");
        EXPECT_FALSE(BackupExists(setup));
        const auto updated = Snapshot(setup.InstallFolder());
        EXPECT_EQ(RunSetup(setup, "/undo /quiet"), 14u);
        EXPECT_EQ(Snapshot(setup.InstallFolder()), updated);
        EXPECT_NE(ReadFileBytes(LogOf(setup)).find("Nothing to undo: "), std::string::npos);
    }
    // Any other value keeps it.
    SetupFolder setup;
    OldRelease(setup);
    setup.WritePackage(Update(setup, "new", {{"KeepBackup", "1"}}));
    ASSERT_EQ(RunSetup(setup, "/quiet"), 0u);
    EXPECT_TRUE(BackupExists(setup));
}

// A crash between a commit and the discard of the backup before it leaves two committed
// backups: the newer run is the one undone, and both backups go.
TEST(UndoEndToEnd, OfTwoCommittedBackupsTheNewerRunIsUndone) {
    SetupFolder setup;
    OldRelease(setup);
    setup.WritePackage(Update(setup, "first"));
    ASSERT_EQ(RunSetup(setup, "/quiet"), 0u);
    const auto afterFirst = Snapshot(setup.InstallFolder());
    const std::string backup = setup.InstallFolder() + "\\.update-backup";
    const std::vector<std::string> firstRuns = FolderEntries(backup);
    ASSERT_EQ(firstRuns.size(), 1u);
    // The copy is kept outside the install folder, because the second update discards the first
    // run's backup. Put back later, it recreates the state after the crash.
    const fs::path kept = setup.Temp().Path() / "first-run";
    fs::copy(PathOf(backup + "\\" + firstRuns[0]), kept, fs::copy_options::recursive);

    auto values = setup.Values();
    for (auto& [key, value] : values)
        if (key == "PatchLevel") value = "8";
    // This package brings only two files and no Remove entry, so Docs\read.txt and
    // Lib\Sub\part.dat keep their "first" bytes through the second update and its undo.
    setup.WritePackage(PackageDesc(values, {{"ro.dll", "", "second ro", {}}, {"added.txt", "", "second added", {}}}));
    ASSERT_EQ(RunSetup(setup, "/quiet"), 0u);
    ASSERT_EQ(Level(setup), "8");
    fs::copy(kept, PathOf(backup + "\\" + firstRuns[0]), fs::copy_options::recursive);
    // One folder is the second run's own, the other the restored one. Had both runs used the same
    // name, the count would be 1 and the test would stop here.
    ASSERT_EQ(FolderEntries(backup).size(), 2u);

    EXPECT_EQ(RunSetup(setup, "/undo /quiet"), 0u);
    auto files = Snapshot(setup.InstallFolder());
    EXPECT_FALSE(files.contains(".update-backup")) << "both backups went with the undo";
    auto expected = afterFirst;
    std::erase_if(expected, [](const auto& item) { return item.first.starts_with(".update-backup"); });
    EXPECT_EQ(files, expected);
    // Undoing the first run instead would have left no level at all, since none was recorded
    // before it, and "old ro" in ro.dll.
    EXPECT_EQ(Level(setup), "7");
    // A second undo must not go on to the older backup and take the folder back to the release.
    EXPECT_EQ(RunSetup(setup, "/undo /quiet"), 14u);
}
