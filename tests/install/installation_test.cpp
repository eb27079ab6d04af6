// The installation run against real files, sharing modes and registry of the test's
// Wine prefix, with an observer that records what the Copying page would show.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/system_error.h"
#include "install/file_writer.h"
#include "install/installation.h"
#include "install/win_test_support.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"

using namespace std::string_literals;

namespace {

// Keeps two separate lists, so a test can compare what the user would see (`events`) apart from
// what a log would hold (`reports`). Order is kept within each list, but nothing says how an entry
// in one falls relative to an entry in the other. Kept files and rollbacks go to `events`, while
// writes, failed tries and the patch level go to `reports`.
class RecordingObserver : public install::ReportsIgnored {
public:
    void progress(int percent) override { events.push_back("progress " + std::to_string(percent)); }
    void showFile(const std::string& relativePath, int64_t fileBytes) override {
        events.push_back("show " + relativePath);
        shownBytes.push_back(fileBytes);
    }
    // The answer is fixed before the run through `skip`: true goes on without the file, false
    // stops the run and has it rolled back.
    bool askSkip(const std::string& targetPath) override {
        events.push_back("ask " + targetPath);
        return skip;
    }
    // The unnamed last argument is dropped, so dates have to be checked on the written file
    // itself.
    void fileWritten(const std::string& target, int64_t bytes, int32_t) override {
        reports.push_back("written " + target + " " + std::to_string(bytes));
    }
    void fileFailed(const std::string& target, int attempt, unsigned long error) override {
        reports.push_back("failed " + target + " " + std::to_string(attempt) + " " + std::to_string(error));
    }
    void fileKept(const std::string& target) override { events.push_back("kept " + target); }
    // The two unnamed strings are dropped; what really reached the registry is read back through
    // the fixture's `PatchLevel()`.
    void patchLevel(const std::string&, const std::string& value, bool recorded, const std::string&) override {
        reports.push_back("patch level " + value + (recorded ? " recorded" : " not recorded"));
    }
    void rolledBack(bool whole) override { events.push_back(whole ? "rolled back whole" : "rolled back in part"); }

    bool skip = true;
    std::vector<std::string> events;
    std::vector<std::string> reports;  // the records a log keeps
    std::vector<int64_t> shownBytes;  // the size given with each "show"
};

class Installation : public ::testing::Test {
protected:
    // Both folders have to exist before a test plants files in them. A failed assertion here keeps
    // the test body from running.
    void SetUp() override {
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA(program.c_str(), nullptr));
    }

    // Builds a tree from the valid content values, pointing RegRoot into the scratch key and
    // setting the level to 7.1. "default" is a marker, not a path: another value, the empty string
    // included, is put in as it stands. The loop changes keys that are already there and adds
    // none.
    std::unique_ptr<package::TUpdContent> Package(const std::vector<NodeDesc>& files,
                                                  const std::string& regRoot = "default") {
        auto content = ValidContentValues();
        for (auto& [key, value] : content) {
            if (key == "RegRoot") value = regRoot == "default" ? registry.Path() + "\\Vendor\\Product" : regRoot;
            if (key == "PatchLevel") value = "7.1";
        }
        return MakeTree(PackageDesc(content, files));
    }

    // An empty `where` means the fixture's folder. The program folder is handed over with its
    // trailing backslash. Runs in one test share `observer`, so its lists grow from run to run
    // unless the test clears them.
    install::InstallOutcome Run(const package::TUpdObject& root, const std::string& where = "") {
        return install::RunInstallation(root, where.empty() ? folder : where, program + "\\", observer);
    }

    std::string Target(const std::string& relativePath) const { return folder + "\\" + relativePath; }
    std::string Loose(const std::string& name) const { return program + "\\" + name; }

    // Returns the type with the raw bytes, so a string value is compared with its terminating
    // null: 7.1 comes back as four bytes.
    std::pair<DWORD, std::string> PatchLevel() const { return registry.Raw("Vendor\\Product", "PatchLevel"); }

    // Has to stay above `folder` and `program`: members are initialised in the order of
    // declaration, and both call `temp.File`. It is also destroyed after them.
    TempDir temp;
    std::string folder = temp.File("Product");
    std::string program = temp.File("Program");
    ScratchKey registry;
    RecordingObserver observer;
};

}  // namespace

TEST_F(Installation, InstallsEveryKindOfEntryByteForByteWithItsDate) {
    // DOS times hold seconds in steps of two, so the even values 8 and 0 come back exactly; an odd
    // second would not.
    const int32_t appDate = PackDosDateTime(2019, 3, 4, 5, 6, 8);
    const int32_t looseDate = PackDosDateTime(2018, 11, 30, 22, 0, 0);
    WriteFileBytes(Loose("loose.txt"), "loose bytes");
    WriteFileBytes(Loose("zero.bin"), "");
    WriteFileBytes(Loose("beside.txt"), "from beside the program");
    // Each entry takes another route. A bracketed prefix is cut from the path, an entry without a
    // name writes nothing, and one without data is filled from the file of the same leaf name
    // beside the program. One with neither, missing.txt, drops out without an error. The null
    // inside the first data would cut it to three bytes if it were handled as a C string.
    std::vector<NodeDesc> files = {
        {"Bin\\App.dll", std::to_string(appDate), "app\0bytes"s, {}},
        {"[tag]Docs\\Read Me.txt", "not a number", "readme", {}},
        {"", "", "never written", {}},
        {"Data\\Sub\\loose.txt", std::to_string(looseDate), "", {}},
        {"Empty\\zero.bin", "-5", "", {}},
        {"dup.txt", "", "first", {}},
        {"Sized0\\beside.txt", "", "", {}},  // given Data of size 0 below
        {"missing.txt", "", "", {}},
        {"dup.txt", "", "second", {}},
    };
    auto root = Package(files);
    // Child 6, counted from 0, is Sized0\beside.txt; an entry inserted before it shifts the index.
    // A stream that exists but is empty still counts as no data, so the bytes come from the loose
    // file.
    root->GetFilesNode()->GetChild(6).Data = std::make_unique<base::MemoryStream>();

    // Taken before the run as the lower bound for files whose entry gives no usable date.
    FILETIME before = Now();
    EXPECT_EQ(Run(*root), install::InstallOutcome::Completed);

    EXPECT_EQ(ReadFileBytes(Target("Bin\\App.dll")), "app\0bytes"s);
    EXPECT_EQ(ReadFileBytes(Target("Docs\\Read Me.txt")), "readme");
    EXPECT_EQ(ReadFileBytes(Target("Data\\Sub\\loose.txt")), "loose bytes");
    EXPECT_EQ(ReadFileBytes(Target("Empty\\zero.bin")), "");
    EXPECT_EQ(ReadFileBytes(Target("dup.txt")), "second");
    EXPECT_EQ(ReadFileBytes(Target("Sized0\\beside.txt")), "from beside the program");
    // The exact listing also shows that missing.txt and the nameless entry left nothing behind,
    // and that the backup folder stays after a completed run.
    EXPECT_EQ(FolderEntries(folder),
              (std::vector<std::string>{".update-backup", "Bin", "Data", "Docs", "Empty", "Sized0", "dup.txt"}));
    EXPECT_EQ(FolderEntries(Target("Docs")), std::vector<std::string>{"Read Me.txt"});

    EXPECT_EQ(LocalTimeText(LastWriteTime(Target("Bin\\App.dll"))), "2019-03-04 05:06:08");
    EXPECT_EQ(LocalTimeText(LastWriteTime(Target("Data\\Sub\\loose.txt"))), "2018-11-30 22:00:00");
    // Text that is not a number, a negative number and an empty date all leave the file with a
    // time from this run. Two seconds of slack allow for coarse file times.
    for (const char* undated : {"Docs\\Read Me.txt", "Empty\\zero.bin", "dup.txt", "Sized0\\beside.txt"})
        EXPECT_GE(SecondsBetween(before, LastWriteTime(Target(undated))), -2.0) << undated;

    // Progress counts bytes: 9 + 6 + 11 + 0 + 5 + 23 + 6 on a total that starts at 1.
    const int64_t total = 1 + 9 + 6 + 11 + 0 + 5 + 23 + 6;
    int64_t copied = 0;
    std::vector<std::string> expected;
    // Lists the planned writes in package order. dup.txt appears twice because both entries are
    // carried out, the second over the first.
    for (auto [path, size] : std::vector<std::pair<std::string, int>>{{"Bin\\App.dll", 9},
                                                                      {"Docs\\Read Me.txt", 6},
                                                                      {"Data\\Sub\\loose.txt", 11},
                                                                      {"Empty\\zero.bin", 0},
                                                                      {"dup.txt", 5},
                                                                      {"Sized0\\beside.txt", 23},
                                                                      {"dup.txt", 6}}) {
        // The size is added before the percentage is worked out, so the figure announced ahead of
        // a file already includes that file. With a total of 61, App.dll gives 9/61, or 15 %, and
        // the last entry gives 60/61, or 98 %.
        copied += size;
        expected.push_back("progress " + std::to_string(std::lround(100.0 * copied / total)));
        expected.push_back("show " + path);
    }
    EXPECT_EQ(observer.events, expected);
    EXPECT_EQ(observer.shownBytes, (std::vector<int64_t>{9, 6, 11, 0, 5, 23, 6}));
    EXPECT_EQ(PatchLevel(), std::make_pair(DWORD{REG_SZ}, "7.1\0"s));
}

// Entries that are not written must not weigh on the total either. If the nameless entry's 100
// bytes counted, a.txt would stand at 10/151, or 7 %, instead of 20 %. The empty z.txt gets its
// own progress call although the figure does not move.
TEST_F(Installation, ProgressIsTheShareOfBytesAndStopsShortOf100) {
    WriteFileBytes(Loose("z.txt"), "");
    auto root = Package({
        {"a.txt", "", std::string(10, 'a'), {}},
        {"missing\\gone.txt", "", "", {}},
        {"z.txt", "", "", {}},
        {"b.txt", "", std::string(15, 'b'), {}},
        {"", "", std::string(100, 'n'), {}},
        {"c.txt", "", std::string(25, 'c'), {}},
    });
    EXPECT_EQ(Run(*root), install::InstallOutcome::Completed);
    // 50 bytes on a total of 51: 10 -> 20 %, 25 -> 49 %, 50 -> 98 %.
    EXPECT_EQ(observer.events, (std::vector<std::string>{"progress 20", "show a.txt", "progress 20", "show z.txt",
                                                         "progress 49", "show b.txt", "progress 98", "show c.txt"}));
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{".update-backup", "a.txt", "b.txt", "c.txt", "z.txt"}));
}

// A kept file that exists is left alone and counted; one that does not is written, and
// so are the empty files, also where nothing else gives the progress bytes to count.
TEST_F(Installation, KeptFilesAreCountedButLeftAloneAndEmptyFilesAreWritten) {
    WriteFileBytes(Target("user.ini"), "the user's");
    WriteFileBytes(Target("old.cfg"), "old bytes");
    // A decoy: an ordinary entry without data would take these bytes, but one under EmptyFiles has
    // to end up empty.
    WriteFileBytes(Loose("old.cfg"), "planted beside the program");
    // user.ini counts with the 15 bytes it has in the package, not with the 10 of the file on
    // disk. new.ini is not there yet, so its prefix does not hold it back and is cut from the
    // name.
    NodeDesc desc = PackageDesc(ValidContentValues(), {{"a.txt", "", std::string(10, 'a'), {}},
                                                       {"[keep]user.ini", "", std::string(15, 'k'), {}},
                                                       {"[Keep]new.ini", "", std::string(25, 'n'), {}}});
    // EmptyFiles stands beside the other top-level nodes, not inside Files, and its entries come
    // after those of Files. old.cfg replaces an existing file with an empty one, while the kept
    // none.txt does not exist and is created along with its folder.
    desc.children.push_back({"EmptyFiles", "", "", {{"old.cfg", "", "", {}}, {"[keep]sub\\none.txt", "", "", {}}}});
    auto root = MakeTree(desc);
    EXPECT_EQ(Run(*root), install::InstallOutcome::Completed);
    // 50 bytes on a total of 51: 10 -> 20 %, 25 -> 49 %, 50 -> 98 %; the empty files add none.
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"progress 20", "show a.txt", "progress 49", "kept " + Target("user.ini"),
                                        "progress 98", "show new.ini", "progress 98", "show old.cfg", "progress 98",
                                        "show sub\\none.txt"}));
    EXPECT_EQ(ReadFileBytes(Target("user.ini")), "the user's");
    EXPECT_EQ(ReadFileBytes(Target("new.ini")), std::string(25, 'n'));
    EXPECT_EQ(ReadFileBytes(Target("old.cfg")), "");
    EXPECT_EQ(ReadFileBytes(Target("sub\\none.txt")), "");

    // Nothing but empty files: no byte to count, and no division by none.
    RecordingObserver only;
    // The total is then just the 1 it starts with, so the share is 0/1 and progress stays at 0.
    // The tree has no content values at all, and the run still counts as completed.
    auto empty = MakeTree({"", "", "", {{"EmptyFiles", "", "", {{"x.txt", "", "", {}}}}}});
    EXPECT_EQ(install::RunInstallation(*empty, folder, program + "\\", only), install::InstallOutcome::Completed);
    EXPECT_EQ(only.events, (std::vector<std::string>{"progress 0", "show x.txt"}));
    EXPECT_EQ(ReadFileBytes(Target("x.txt")), "");
}

TEST_F(Installation, TotalsOf2GiBAndMoreCount) {
    // Huge loose files whose targets are folders: sized and counted, never copied.
    const int64_t gib = int64_t{1} << 30;
    // 2 GiB is one more than a signed 32-bit integer can hold, so a narrower size or sum would go
    // wrong here. Sparse files give that size without filling the disk.
    MakeSparseFile(Loose("two.bin"), 2 * gib);
    MakeSparseFile(Loose("one.bin"), gib);
    // A folder under the target's name makes the write fail, which leads to the question; the
    // default answer skips the file.
    ASSERT_TRUE(CreateDirectoryA(Target("two.bin").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(Target("one.bin").c_str(), nullptr));
    auto root = Package({{"two.bin", "", "", {}}, {"one.bin", "", "", {}}, {"small.txt", "", "0123456789", {}}});
    EXPECT_EQ(Run(*root), install::InstallOutcome::CompletedFilesSkipped);
    // Skipped files count as done: 2 of 3 GiB gives 67 %. The second figure is 100 because the few
    // bytes still to come vanish in the rounding, so progress can reach 100 before the last file.
    EXPECT_EQ(observer.events, (std::vector<std::string>{"progress 67", "show two.bin", "ask " + Target("two.bin"),
                                                         "progress 100", "show one.bin", "ask " + Target("one.bin"),
                                                         "progress 100", "show small.txt"}));
    EXPECT_EQ(observer.shownBytes, (std::vector<int64_t>{2 * gib, gib, 10}));
    EXPECT_EQ(ReadFileBytes(Target("small.txt")), "0123456789");
}

TEST_F(Installation, ALockedTargetSkippedLetsTheRestInstallButLeavesThePatchLevelUnrecorded) {
    WriteFileBytes(Target("b.dll"), "old b");
    // Share mode 0 refuses every other open for reading, writing or deleting, so the target cannot
    // be replaced until this handle is closed.
    HANDLE holder = CreateFileA(Target("b.dll").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // Each file has 5 bytes on a total of 16: 31.25 gives 31, 62.5 rounds up to 63 and 93.75 gives
    // 94.
    auto root = Package({{"a.dll", "", "new a", {}}, {"b.dll", "", "new b", {}}, {"c.dll", "", "new c", {}}});
    observer.skip = true;
    install::InstallOutcome outcome = Run(*root, folder + "\\");  // no second "\" is added
    // Closed before the checks, since b.dll could not be read back while it is held.
    CloseHandle(holder);

    // b.dll is still the old one: the product is not up to date, so no level is recorded.
    EXPECT_EQ(outcome, install::InstallOutcome::CompletedFilesSkipped);
    EXPECT_EQ(observer.events, (std::vector<std::string>{"progress 31", "show a.dll", "progress 63", "show b.dll",
                                                         "ask " + folder + "\\b.dll", "progress 94", "show c.dll"}));
    // Without a `FileRetry` argument a file gets a single try before the question. The list also
    // ends without a patch level record: the step is left out, not reported as failed.
    EXPECT_EQ(observer.reports,
              (std::vector<std::string>{"written " + folder + "\\a.dll 5",
                                        "failed " + folder + "\\b.dll 1 " + std::to_string(ERROR_SHARING_VIOLATION),
                                        "written " + folder + "\\c.dll 5"}));
    EXPECT_EQ(ReadFileBytes(Target("a.dll")), "new a");
    EXPECT_EQ(ReadFileBytes(Target("b.dll")), "old b");
    EXPECT_EQ(ReadFileBytes(Target("c.dll")), "new c");
    EXPECT_FALSE(registry.Exists(""));
}

TEST_F(Installation, AFileIsTriedAsOftenAsAskedAndWrittenOnceItIsFree) {
    WriteFileBytes(Target("b.dll"), "old b");
    HANDLE holder = CreateFileA(Target("b.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    auto root = Package({{"b.dll", "", "new b", {}}});
    // The holder lets go during the pause after the second try, as a scanner would.
    struct ReleasingObserver : RecordingObserver {
        // Points at the test's own handle variable, so the test can see afterwards whether the
        // file was released.
        HANDLE* holder = nullptr;
        void fileFailed(const std::string& target, int attempt, unsigned long error) override {
            RecordingObserver::fileFailed(target, attempt, error);
            // The failure is reported before the pause that follows it, so closing here leaves the
            // file free for the third try. Marking the handle invalid keeps the test from closing
            // it a second time.
            if (attempt == 2) {
                CloseHandle(*holder);
                *holder = INVALID_HANDLE_VALUE;
            }
        }
    } releasing;
    releasing.holder = &holder;
    const auto start = std::chrono::steady_clock::now();
    // Allows five tries, of which three are used. Spare tries show that the run stops trying once
    // a write succeeds.
    install::InstallOutcome outcome = install::RunInstallation(*root, folder, program + "\\", releasing,
                                                               install::FileRetry{5, std::chrono::milliseconds(100)});
    const auto took = std::chrono::steady_clock::now() - start;
    // Matters if the second try never came: the file would otherwise stay held and could not be
    // read back below.
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);

    EXPECT_EQ(outcome, install::InstallOutcome::Completed);
    const std::string target = Target("b.dll"), busy = std::to_string(ERROR_SHARING_VIOLATION);
    // Progress and name appear once for the file, not once per try, and no question is asked
    // because a later try succeeded.
    EXPECT_EQ(releasing.events, (std::vector<std::string>{"progress 83", "show b.dll"}));
    EXPECT_EQ(releasing.reports, (std::vector<std::string>{"failed " + target + " 1 " + busy,
                                                           "failed " + target + " 2 " + busy,
                                                           "written " + target + " 5", "patch level 7.1 recorded"}));
    // Two pauses of 100 ms make 200; the bound is a little lower to allow for timer granularity.
    EXPECT_GE(took, std::chrono::milliseconds(190)) << "two pauses between three tries";
    EXPECT_EQ(ReadFileBytes(Target("b.dll")), "new b");
}

TEST_F(Installation, AFileStillHeldAfterEveryTryIsAskedAboutOnce) {
    WriteFileBytes(Target("b.dll"), "old b");
    HANDLE holder = CreateFileA(Target("b.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    auto root = Package({{"b.dll", "", "new b", {}}, {"c.dll", "", "new c", {}}});
    observer.skip = false;
    // One millisecond keeps the test short; here the number of tries matters, not the waiting.
    install::InstallOutcome outcome = install::RunInstallation(*root, folder, program + "\\", observer,
                                                               install::FileRetry{3, std::chrono::milliseconds(1)});
    CloseHandle(holder);

    EXPECT_EQ(outcome, install::InstallOutcome::Stopped);
    const std::string target = Target("b.dll"), busy = std::to_string(ERROR_SHARING_VIOLATION);
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"progress 45", "show b.dll", "ask " + target, "rolled back whole"}));
    // Tries are numbered from 1 and each one is reported, while `events` holds a single question
    // for all three.
    EXPECT_EQ(observer.reports, (std::vector<std::string>{"failed " + target + " 1 " + busy,
                                                          "failed " + target + " 2 " + busy,
                                                          "failed " + target + " 3 " + busy}));
    // Entries after the stop are not reached.
    EXPECT_EQ(Attributes(Target("c.dll")), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(registry.Exists(""));
}

TEST_F(Installation, ALockedTargetAnsweredWithStopEndsTheRunAtOnce) {
    // b.dll gets its bytes from a loose file here, so the stop comes while a source file is in
    // play. The deletion at the end of the test would fail if the run still held it open without
    // delete sharing.
    WriteFileBytes(Loose("b.dll"), "new b");
    WriteFileBytes(Target("b.dll"), "old b");
    HANDLE holder = CreateFileA(Target("b.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    auto root = Package({{"a.dll", "", "new a", {}}, {"b.dll", "", "", {}}, {"c.dll", "", "new c", {}}});
    observer.skip = false;
    install::InstallOutcome outcome = Run(*root);
    CloseHandle(holder);

    EXPECT_EQ(outcome, install::InstallOutcome::Stopped);
    EXPECT_EQ(observer.events, (std::vector<std::string>{"progress 31", "show a.dll", "progress 63", "show b.dll",
                                                         "ask " + Target("b.dll"), "rolled back whole"}));
    // a.dll, written before the stop, went again with the rest of the run.
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"b.dll"});
    EXPECT_EQ(ReadFileBytes(Target("b.dll")), "old b");
    EXPECT_FALSE(registry.Exists(""));
    // The loose file was released.
    EXPECT_TRUE(DeleteFileA(Loose("b.dll").c_str()));
}

// A replaced file that fails at its last step, the rename into the backup, is asked about
// like a locked one: skipped, the old file stays and the rest goes on (a path named twice
// is written the second time); stopped, the run is rolled back. No temporary file stays.
TEST_F(Installation, AReplacedFileThatFailsAtItsRenameIsAskedAboutAndLeavesNoTemporaryFile) {
    for (const char* name : {"a.dll", "b.dll", "c.dll"}) WriteFileBytes(Target(name), "old "s + name[0]);
    // Sizes 5, 5, 7 and 5 on a total of 23 give 22, 43, 74 and 96 %. The failed first b.dll still
    // counts its 5 bytes.
    auto root = Package({{"a.dll", "", "new a", {}},
                         {"b.dll", "", "new b", {}},
                         {"b.dll", "", "newer b", {}},
                         {"c.dll", "", "new c", {}}});
    for (const bool skip : {true, false}) {
        SCOPED_TRACE(skip ? "skipped" : "stopped");
        RecordingObserver watcher;
        watcher.skip = skip;
        // The first write of b.dll (plan entry 1) fails right before its rename.
        install::file_writer_testing::beforeRename = [](const std::string& temporary) {
            // The number before ".tmp" is the entry's place in the plan, counted from 0, so this
            // hits the first b.dll and leaves the second, which ends in "-2.tmp", alone. The
            // exception carries a Windows error code, which then shows up in the "failed" record.
            if (temporary.ends_with("-1.tmp")) throw base::SystemError("stand-in failure", ERROR_WRITE_FAULT);
        };
        install::InstallOutcome outcome = install::RunInstallation(*root, folder, program + "\\", watcher);
        // The hook is global and would otherwise act on later runs too, other tests included.
        install::file_writer_testing::beforeRename = nullptr;

        const std::string fault = std::to_string(ERROR_WRITE_FAULT);
        if (skip) {
            EXPECT_EQ(outcome, install::InstallOutcome::CompletedFilesSkipped);
            EXPECT_EQ(watcher.events,
                      (std::vector<std::string>{"progress 22", "show a.dll", "progress 43", "show b.dll",
                                                "ask " + Target("b.dll"), "progress 74", "show b.dll", "progress 96",
                                                "show c.dll"}));
            // The failure concerns one plan entry, not the path: the second b.dll is written as
            // usual with its 7 bytes. The run still ends as `CompletedFilesSkipped`.
            EXPECT_EQ(watcher.reports, (std::vector<std::string>{"written " + Target("a.dll") + " 5",
                                                                 "failed " + Target("b.dll") + " 1 " + fault,
                                                                 "written " + Target("b.dll") + " 7",
                                                                 "written " + Target("c.dll") + " 5"}));
            EXPECT_EQ(ReadFileBytes(Target("a.dll")), "new a");
            EXPECT_EQ(ReadFileBytes(Target("b.dll")), "newer b");
            EXPECT_EQ(ReadFileBytes(Target("c.dll")), "new c");
        } else {
            EXPECT_EQ(outcome, install::InstallOutcome::Stopped);
            EXPECT_EQ(watcher.events.back(), "rolled back whole");
            for (const char* name : {"a.dll", "b.dll", "c.dll"}) EXPECT_EQ(ReadFileBytes(Target(name)), "old "s + name[0]);
        }
        // No temporary file stays beside the targets; the kept backup is the only other entry.
        std::vector<std::string> entries = FolderEntries(folder);
        // Does nothing if the folder is absent, so the same comparison serves both the skipped and
        // the stopped run.
        std::erase(entries, ".update-backup");
        EXPECT_EQ(entries, (std::vector<std::string>{"a.dll", "b.dll", "c.dll"}));
        // Puts the old contents back, since the skipped pass replaced them and the stopped pass
        // expects to find them after its rollback.
        for (const char* name : {"a.dll", "b.dll", "c.dll"}) WriteFileBytes(Target(name), "old "s + name[0]);
    }
}

TEST_F(Installation, AReadOnlyLooseFileInstalls) {
    WriteFileBytes(Loose("ro.dat"), "read-only bytes");
    ASSERT_TRUE(SetFileAttributesA(Loose("ro.dat").c_str(), FILE_ATTRIBUTE_READONLY));
    auto root = Package({{"Sub\\ro.dat", "", "", {}}});
    EXPECT_EQ(Run(*root), install::InstallOutcome::Completed);
    EXPECT_EQ(ReadFileBytes(Target("Sub\\ro.dat")), "read-only bytes");
    // The attribute must not travel with the bytes: a read-only target would get in the way of the
    // next replacement.
    EXPECT_EQ(Attributes(Target("Sub\\ro.dat")) & FILE_ATTRIBUTE_READONLY, 0u);
    // Windows does not delete a read-only file, so the attribute is cleared before the temporary
    // folder is removed.
    SetFileAttributesA(Loose("ro.dat").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Installation, ALooseFileThatCannotBeReadIsAnErrorBeforeAnythingIsWritten) {
    WriteFileBytes(Loose("held.dat"), "bytes");
    HANDLE holder = CreateFileA(Loose("held.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // The good entry comes first on purpose. That it is not written shows that loose files are
    // examined before the first write, where a locked target would lead to a question during the
    // run.
    auto root = Package({{"first.txt", "", "first", {}}, {"held.dat", "", "", {}}});
    EXPECT_THROW(Run(*root), std::runtime_error);
    CloseHandle(holder);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{});
    EXPECT_TRUE(observer.events.empty());
    EXPECT_FALSE(registry.Exists(""));
}

TEST_F(Installation, AnEntryLeadingOutOfTheFolderIsAnErrorBeforeAnythingIsWritten) {
    // The second name goes down into Sub, back up to the folder and then out of it, so looking at
    // the start of the path is not enough. The last two stay inside but take names the run uses
    // itself, its backup folder (in another case) and its temporary files.
    for (const char* name : {"..\\evil.txt", "[t]Sub\\..\\..\\evil.txt", "C:\\evil.txt", "\\evil.txt", ".UPDATE-BACKUP\\x",
                             "Sub\\~upd0123456789ABCDEF-1.tmp"}) {
        SCOPED_TRACE(name);
        auto root = Package({{"first.txt", "", "first", {}}, {name, "", "evil", {}}});
        EXPECT_THROW(Run(*root), std::runtime_error);
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{});
        // Also looks one level up, where "..\evil.txt" would have landed.
        EXPECT_EQ(FolderEntries(temp.Path().string()), (std::vector<std::string>{"Product", "Program"}));
    }
}

TEST_F(Installation, WithoutFileEntriesOnlyThePatchLevelIsRecorded) {
    for (bool withFilesNode : {true, false}) {
        SCOPED_TRACE(withFilesNode ? "empty Files node" : "no Files node");
        auto root = Package({});
        // Relies on the order in which `PackageDesc` lays out the nodes; the assertion after it
        // fails if that order changes.
        if (!withFilesNode) root->Children.pop_back();  // "Files" is the last child
        ASSERT_EQ(root->GetFilesNode() != nullptr, withFilesNode);

        // Plants a value of another type, so the run has to replace type and data alike. It also
        // wipes the result of the first pass, which could otherwise make the second one look
        // right.
        registry.SetRaw("Vendor\\Product", "PatchLevel", REG_DWORD, "\x03\x00\x00\x00"s);
        observer.events.clear();
        EXPECT_EQ(Run(*root), install::InstallOutcome::Completed);
        EXPECT_TRUE(observer.events.empty());
        EXPECT_EQ(PatchLevel(), std::make_pair(DWORD{REG_SZ}, "7.1\0"s));
    }
}

TEST_F(Installation, ThePatchLevelGoesUnderRegRootOrIsReportedAsNotRecorded) {
    // Windows refuses a lasting key below a volatile one, which gives a dependable way to make the
    // recording fail.
    registry.CreateVolatile("Volatile");
    // An empty RegRoot is not a failure: the run completes and no level is written. A leading
    // backslash is dropped, and missing parent keys are created.
    const struct {
        const char* what;
        std::string regRoot;
        install::InstallOutcome outcome;
        const char* key;  // where "PatchLevel" must be, relative to the scratch key; null: nowhere
    } cases[] = {
        {"new key with new parents", registry.Path() + "\\New\\Deep\\Product", install::InstallOutcome::Completed,
         "New\\Deep\\Product"},
        {"leading backslash", "\\" + registry.Path() + "\\Lead", install::InstallOutcome::Completed, "Lead"},
        {"under a volatile key", registry.Path() + "\\Volatile\\Product",
         install::InstallOutcome::PatchLevelNotRecorded, nullptr},
        {"no RegRoot", "", install::InstallOutcome::Completed, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = Package({{"file.txt", "", "installed", {}}}, c.regRoot);
        // Clears what the previous case installed, so the file's presence or absence afterwards
        // comes from this run. In the first case there is nothing to delete, and the result is
        // ignored.
        DeleteFileA(Target("file.txt").c_str());
        EXPECT_EQ(Run(*root), c.outcome);
        // A level that cannot be recorded undoes the run: the file goes again.
        if (c.outcome == install::InstallOutcome::Completed)
            EXPECT_EQ(ReadFileBytes(Target("file.txt")), "installed");
        else
            EXPECT_EQ(Attributes(Target("file.txt")), INVALID_FILE_ATTRIBUTES);
        if (c.key) {
            EXPECT_EQ(registry.Raw(c.key, "PatchLevel"), std::make_pair(DWORD{REG_SZ}, "7.1\0"s));
        }
    }
    EXPECT_FALSE(registry.Exists("Volatile\\Product"));
    // This is where the default RegRoot of `Package` would go, and every case here passes its own.
    EXPECT_FALSE(registry.Exists("Vendor"));
}

// The folder may be named in any spelling the system completes to it: the files the
// release dropped go from the same folder the new ones are written to.
TEST_F(Installation, EverySpellingOfTheFolderWritesAndRemovesInTheSameFolder) {
    // The last part of the path, Product here, lets the first spelling go up one level and come
    // back to the same folder.
    const std::string leaf = folder.substr(folder.rfind('\\') + 1);
    // Windows resolves "..", folds repeated backslashes and drops a trailing dot, so all four name
    // the fixture's folder although the strings differ.
    const std::string spellings[] = {folder + "\\..\\" + leaf, folder + "\\\\", folder + ".", folder + "\\.\\"};
    for (const std::string& where : spellings) {
        SCOPED_TRACE(where);
        // Written anew for each spelling because the run before removed it.
        WriteFileBytes(Target("old.dll"), "old");
        // Built by hand because `Package` cannot add a "Remove" value. PatchLevel therefore keeps
        // its default, which is why the record reads 7 and not 7.1.
        auto content = ValidContentValues();
        for (auto& [key, value] : content)
            if (key == "RegRoot") value = registry.Path() + "\\Vendor\\Product";
        content.push_back({"Remove", "old.dll;"});
        auto root = MakeTree(PackageDesc(content, {{"new.dll", "", "new", {}}}));
        EXPECT_EQ(Run(*root, where), install::InstallOutcome::Completed);
        EXPECT_EQ(ReadFileBytes(Target("new.dll")), "new");
        EXPECT_EQ(Attributes(Target("old.dll")), INVALID_FILE_ATTRIBUTES);
        // The observer is shared by all four runs, so the last record is the one that belongs to
        // this spelling.
        EXPECT_EQ(observer.reports.back(), "patch level 7 recorded");
        // Without this, a later run that wrote somewhere else would still find the earlier new.dll
        // here and pass.
        DeleteFileA(Target("new.dll").c_str());
    }
}
