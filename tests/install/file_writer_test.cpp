// The file writer against the real file system, attributes, times and sharing modes of
// the test's Wine prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "install/file_writer.h"
#include "base/memory_stream.h"
#include "install/win_test_support.h"
#include "support/temp_dir.h"
#include "support/unix_shell.h"

namespace {

// Writes real files through install::WriteStreamToFile and checks both what a success leaves and
// what a failure must not touch. Tests pass a stream through Write or directly, then compare the
// target's bytes, attributes and times and list its folder, where a stray temporary file shows as
// an extra entry. Failures come from a breaking stream, a held handle, a folder or link in the
// way, or a hook called just before the rename. The mask here selects the three attributes under
// test, so that other bits, such as the archive bit, do not disturb the comparisons.
constexpr DWORD kSpecialAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Gives the same bytes for the same size on each call, so a test can check a file against a second
// call instead of keeping the first result.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    uint32_t x = 12345;  // fixed seed
    // The multiplication is meant to wrap modulo 2 to the 32nd. Bits 16 to 23 of the state are
    // used because the low bits of such a generator repeat after short cycles.
    for (char& c : bytes) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    return bytes;
}

// Returns the writer's result instead of asserting it, so that tests expecting a failure can use
// it too. It passes no folder guard.
bool Write(const std::string& bytes, const std::string& target, int32_t date) {
    base::MemoryStream source(bytes.data(), bytes.size());
    bool result = install::WriteStreamToFile(source, target, date);
    // The writer reads the source but leaves it to the caller, where it stopped.
    if (result) {
        // Checked on success only: a failed write may stop anywhere in the source.
        EXPECT_EQ(source.Position(), source.Size());
    }
    return result;
}

// Delivers `good` bytes of a larger stream, then fails as a broken medium would.
class BreakingStream final : public base::Stream {
public:
    BreakingStream(int64_t size, int64_t good) : size_(size), good_(good) {}
    // Gives bytes up to the good mark and throws on the next call. With good_ at 200000 and reads
    // of 65536 bytes, the fourth read returns 3392 bytes and the fifth throws.
    size_t Read(void* buffer, size_t count) override {
        if (position_ >= good_) throw std::runtime_error("read error");
        // The minimum is taken in int64_t because count is unsigned and the positions are signed.
        // The check above keeps the difference positive, so the cast back to size_t loses nothing.
        size_t n = static_cast<size_t>(std::min<int64_t>(count, good_ - position_));
        std::memset(buffer, 'b', n);
        position_ += static_cast<int64_t>(n);
        return n;
    }
    void Write(const void*, size_t) override { throw std::logic_error("read only"); }
    // Reports the full size even though Read stops earlier, so the size gives the writer no
    // warning of the failure to come.
    int64_t Size() const override { return size_; }
    int64_t Position() const override { return position_; }
    void Seek(int64_t position) override { position_ = position; }

private:
    int64_t size_, good_, position_ = 0;
};

// Wine 8 reports a file's last-write time as its creation time too, so there the
// creation time cannot show whether it was left alone; Windows keeps it apart.
bool SystemKeepsCreationTime() {
    // Moves only the last-write time of a new file into the past and reads both times back. The
    // answer is true when the write time was stored exactly and the creation time did not follow
    // it.
    TempDir temp;
    std::string probe = temp.File("probe");
    WriteFileBytes(probe, "");
    FILETIME old{};
    old.dwHighDateTime = 0x01C00000;  // the 1990s
    HANDLE file = CreateFileA(probe.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The two null pointers leave the creation and access times alone, so a creation time equal to
    // old can come only from the system's way of reporting it.
    SetFileTime(file, nullptr, nullptr, &old);
    CloseHandle(file);
    FILETIME written = LastWriteTime(probe), created = CreationTime(probe);
    return CompareFileTime(&old, &written) == 0 && CompareFileTime(&old, &created) != 0;
}

}  // namespace

// Every case here must succeed. The table varies the old file, its attributes, the content and the
// date, and one loop checks the result in the same way for each.
TEST(WriteStreamToFile, WritesReplacesAndDatesFiles) {
    // OfWriting expects a last-write time between the moments before and after the call; Given
    // expects exactly the text in localTime.
    enum class Time { OfWriting, Given };
    const struct {
        const char* what;
        const char* path;                    // inside the test folder
        // With nullopt no file exists before the write, and oldAttributes is then not looked at.
        std::optional<std::string> old;      // an existing target's content
        DWORD oldAttributes;
        std::string bytes;
        // A packed DOS date keeps the year as an offset from 1980 in its top seven bits. The year
        // 2044 gives 64, which sets the sign bit, so such dates are negative and get the time of
        // writing, as -1 does. Seconds are kept in steps of two: 59 is stored as 29 and read back
        // as 58.
        int32_t date;
        Time time;
        const char* localTime;               // for Time::Given
    } cases[] = {
        {"new nested folders", "a\\b c\\d\\file.bin", std::nullopt, 0, "hello", -1, Time::OfWriting, ""},
        {"read-only target", "ro.txt", "old content", FILE_ATTRIBUTE_READONLY, "new", -1, Time::OfWriting, ""},
        {"hidden target", "hidden.txt", "old", FILE_ATTRIBUTE_HIDDEN, "new", -1, Time::OfWriting, ""},
        {"system target", "system.txt", "old", FILE_ATTRIBUTE_SYSTEM, "new", -1, Time::OfWriting, ""},
        {"read-only hidden system target", "all.txt", "old", kSpecialAttributes, "new!", -1, Time::OfWriting, ""},
        {"empty source truncates", "trunc.txt", "old content", 0, "", -1, Time::OfWriting, ""},
        {"empty source, new file", "empty.txt", std::nullopt, 0, "", -1, Time::OfWriting, ""},
        {"several pieces", "big.bin", "old", 0, Pattern(3 * 1024 * 1024 + 17), PackDosDateTime(2021, 6, 15, 13, 45, 30),
         Time::Given, "2021-06-15 13:45:30"},
        {"valid date", "dated.txt", std::nullopt, 0, "x", PackDosDateTime(2021, 6, 15, 13, 45, 30), Time::Given,
         "2021-06-15 13:45:30"},
        {"first DOS date", "first.txt", std::nullopt, 0, "x", PackDosDateTime(1980, 1, 1, 0, 0, 0), Time::Given,
         "1980-01-01 00:00:00"},
        {"last date before 2044", "last.txt", "old", FILE_ATTRIBUTE_READONLY, "x",
         PackDosDateTime(2043, 12, 31, 23, 59, 58), Time::Given, "2043-12-31 23:59:58"},
        {"odd seconds round down", "odd.txt", std::nullopt, 0, "x", PackDosDateTime(2000, 2, 29, 8, 7, 59), Time::Given,
         "2000-02-29 08:07:58"},
        {"date -1", "minus1.txt", std::nullopt, 0, "x", -1, Time::OfWriting, ""},
        {"other negative date", "negative.txt", std::nullopt, 0, "x", -123456, Time::OfWriting, ""},
        {"2044 or later", "y2044.txt", std::nullopt, 0, "x", PackDosDateTime(2044, 1, 1, 0, 0, 0), Time::OfWriting, ""},
        {"month 13", "month13.txt", std::nullopt, 0, "x", PackDosDateTime(2021, 13, 1, 0, 0, 0), Time::OfWriting, ""},
        {"month 0", "month0.txt", std::nullopt, 0, "x", PackDosDateTime(2021, 0, 1, 0, 0, 0), Time::OfWriting, ""},
        {"February 30", "feb30.txt", std::nullopt, 0, "x", PackDosDateTime(2021, 2, 30, 0, 0, 0), Time::OfWriting, ""},
        {"hour 24", "hour24.txt", std::nullopt, 0, "x", PackDosDateTime(2021, 5, 1, 24, 0, 0), Time::OfWriting, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps the listing below free of earlier cases' files.
        TempDir temp;
        std::string target = temp.File(c.path);
        if (c.old) {
            WriteFileBytes(target, *c.old);
            // FILE_ATTRIBUTE_NORMAL is how Windows is told to clear the attributes. It lies
            // outside the mask, so the next check still expects 0.
            ASSERT_TRUE(SetFileAttributesA(target.c_str(), c.oldAttributes ? c.oldAttributes : FILE_ATTRIBUTE_NORMAL));
            ASSERT_EQ(Attributes(target) & kSpecialAttributes, c.oldAttributes);  // the prefix keeps them
        }
        // The two readings of the clock enclose the write, and the times of the new file are
        // judged against them.
        FILETIME before = Now();
        ASSERT_TRUE(Write(c.bytes, target, c.date));
        FILETIME after = Now();

        EXPECT_EQ(ReadFileBytes(target), c.bytes);
        // The new file takes over none of the old one's read-only, hidden or system attributes.
        EXPECT_EQ(Attributes(target) & kSpecialAttributes, 0u);
        // Nothing else is left beside the file.
        EXPECT_EQ(FolderEntries(temp.File(c.path) + "\\.."), std::vector<std::string>{temp.File(c.path).substr(
                                                                  temp.File(c.path).find_last_of('\\') + 1)});
        FILETIME written = LastWriteTime(target);
        if (c.time == Time::Given) {
            // DOS dates carry no time zone and are read as local time, so the comparison is made
            // in local time as well.
            EXPECT_EQ(LocalTimeText(written), c.localTime);
            // Only the last-write time is set: the creation time is that of the writing.
            if (SystemKeepsCreationTime()) {
                EXPECT_GE(SecondsBetween(before, CreationTime(target)), -2.0);
                EXPECT_GE(SecondsBetween(CreationTime(target), after), -2.0);
            }
        } else {
            // Two seconds of slack on either side: a file stamped 1.5 seconds before the first
            // reading gives -1.5 and still passes.
            EXPECT_GE(SecondsBetween(before, written), -2.0) << LocalTimeText(written);
            EXPECT_GE(SecondsBetween(written, after), -2.0) << LocalTimeText(written);
        }
    }
}

TEST(WriteStreamToFile, AFolderInTheFilesPlaceFails) {
    TempDir temp;
    std::string target = temp.File("Data");
    ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
    // The file inside shows that the folder was neither emptied nor replaced by a new one of the
    // same name.
    WriteFileBytes(target + "\\inside.txt", "kept");
    EXPECT_FALSE(Write("bytes", target, -1));
    EXPECT_TRUE(Attributes(target) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(ReadFileBytes(target + "\\inside.txt"), "kept");
    EXPECT_EQ(FolderEntries(temp.Path().string()), std::vector<std::string>{"Data"});
}

// A target that somebody holds open must be noticed before the copying starts, even when the
// holder shares reading, writing and deleting.
TEST(WriteStreamToFile, ATargetHeldOpenKeepsItsContentAndAttributes) {
    const struct {
        const char* what;
        DWORD access;
        DWORD share;
        DWORD attributes;
    } cases[] = {
        {"no sharing", GENERIC_READ | GENERIC_WRITE, 0, 0},
        {"no sharing, read-only file", GENERIC_READ, 0, FILE_ATTRIBUTE_READONLY},
        {"reader sharing read and write", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_ATTRIBUTE_HIDDEN},
        {"writer sharing all", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir temp;
        std::string target = temp.File("locked.dll");
        WriteFileBytes(target, "old content");
        if (c.attributes) {
            ASSERT_TRUE(SetFileAttributesA(target.c_str(), c.attributes));
        }
        // Sharing modes apply between handles, not processes, so a handle in the test's own
        // process stands in for another program.
        HANDLE holder = CreateFileA(target.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        std::string bytes = Pattern(100000);
        // The stream is built here and not in Write because its position is needed after a
        // failure.
        base::MemoryStream source(bytes.data(), bytes.size());
        bool result = install::WriteStreamToFile(source, target, PackDosDateTime(2020, 1, 2, 3, 4, 6));
        // The holder has to go before the checks: while it shares nothing, the file could not be
        // opened for reading back.
        CloseHandle(holder);
        EXPECT_FALSE(result);
        EXPECT_EQ(source.Position(), 0) << "the held target should fail before anything is copied";
        EXPECT_EQ(ReadFileBytes(target), "old content");
        // The writer may not leave a read-only or hidden target with its attributes cleared when
        // it gives up.
        EXPECT_EQ(Attributes(target) & kSpecialAttributes, c.attributes);
        EXPECT_EQ(FolderEntries(temp.Path().string()), std::vector<std::string>{"locked.dll"});
    }
}

TEST(WriteStreamToFile, ASourceFailingPartWayKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const struct {
        const char* what;
        // A factory rather than a stream, because each source is used for two writes and the first
        // one uses it up.
        std::function<std::unique_ptr<base::Stream>()> source;
    } sources[] = {
        {"read error after 200000 bytes", [] { return std::make_unique<BreakingStream>(1000000, 200000); }},
        {"short read (position not at the start)",
         [] {
             std::string bytes = Pattern(300000);
             auto stream = std::make_unique<base::MemoryStream>(bytes.data(), bytes.size());
             // The stream still reports 300000 bytes but only 299900 remain after the seek, so the
             // data ends 100 bytes short of the size without any exception.
             stream->Seek(100);
             return std::unique_ptr<base::Stream>(std::move(stream));
         }},
    };
    for (const auto& s : sources) {
        SCOPED_TRACE(s.what);
        TempDir temp;
        std::string existing = temp.File("existing.dat");
        WriteFileBytes(existing, "old content");
        // The read-only attribute is there to be lost: a writer that cleared it early and then
        // failed would be caught below.
        ASSERT_TRUE(SetFileAttributesA(existing.c_str(), FILE_ATTRIBUTE_READONLY));
        auto source = s.source();
        EXPECT_FALSE(install::WriteStreamToFile(*source, existing, -1));
        EXPECT_EQ(ReadFileBytes(existing), "old content");
        EXPECT_EQ(Attributes(existing) & kSpecialAttributes, DWORD{FILE_ATTRIBUTE_READONLY});

        // The second write goes to a new file in a folder that does not exist yet.
        std::string fresh = temp.File("sub\\fresh.dat");
        source = s.source();
        EXPECT_FALSE(install::WriteStreamToFile(*source, fresh, -1));
        // INVALID_FILE_ATTRIBUTES is the answer for a path that does not exist: no partial file
        // may appear under the final name.
        EXPECT_EQ(Attributes(fresh), INVALID_FILE_ATTRIBUTES);
        // The folder made on the way to the file stays after the failure, but it must be empty.
        EXPECT_EQ(FolderEntries(temp.Path().string()), (std::vector<std::string>{"existing.dat", "sub"}));
        EXPECT_EQ(FolderEntries(temp.File("sub")), std::vector<std::string>{});
    }
}

TEST(WriteStreamToFile, AFolderThatCannotBeMadeFails) {
    TempDir temp;
    WriteFileBytes(temp.File("file"), "x");
    // A file stands where a folder of the path should be.
    EXPECT_FALSE(Write("bytes", temp.File("file\\sub\\target.txt"), -1));
    // The file in the way must survive the attempt to make a folder of the same name.
    EXPECT_EQ(ReadFileBytes(temp.File("file")), "x");
}

namespace {

bool LooksLikeTemporary(const std::string& leaf) {
    // The length is tested first, because substr(20) throws on a name shorter than 20 characters.
    if (leaf.size() != 24 || leaf.substr(0, 4) != "~upd" || leaf.substr(20) != ".tmp") return false;
    // The 16 places from index 4 must be uppercase hex digits, so the first other character is the
    // dot at index 20. For "~updNOTHEX0000000000.tmp" the search stops at 4 and the answer is
    // false.
    return leaf.find_first_not_of("0123456789ABCDEF", 4) == 20;
}

// Sets the crash seam for one scope.
struct BeforeRename {
    // The hook is one global and not a stack: when an inner instance ends, an outer one's hook is
    // gone too.
    explicit BeforeRename(std::function<void(const std::string&)> hook) {
        install::file_writer_testing::beforeRename = std::move(hook);
    }
    // Runs on every way out of the scope, a failed assertion included, so that no later write
    // calls a hook whose captured locals no longer exist.
    ~BeforeRename() { install::file_writer_testing::beforeRename = nullptr; }
};

}  // namespace

// The hook throws once the temporary file is complete. The writer has to turn the exception into
// false and remove that file; two rounds give two names to compare.
TEST(WriteStreamToFile, AFailureBetweenFlushAndRenameKeepsTheOldFileAndRemovesTheTemporary) {
    TempDir temp;
    std::string target = temp.File("app.dll");
    std::vector<std::string> names;
    for (int round = 0; round < 2; ++round) {
        WriteFileBytes(target, "old content");
        BeforeRename seam([&](const std::string& temporary) {
            // Noted before the throw, since the file is gone by the time the write returns.
            names.push_back(temporary.substr(temporary.rfind('\\') + 1));
            // What the rename is about to give the target's name is complete on the disk.
            EXPECT_EQ(ReadFileBytes(temporary), "new content");
            throw std::runtime_error("crash");
        });
        EXPECT_FALSE(Write("new content", target, -1));
        EXPECT_EQ(ReadFileBytes(target), "old content");
        EXPECT_EQ(FolderEntries(temp.Path().string()), std::vector<std::string>{"app.dll"});
    }
    // Fatal, because the next lines index both names.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(LooksLikeTemporary(names[0])) << names[0];
    EXPECT_TRUE(LooksLikeTemporary(names[1])) << names[1];
    EXPECT_NE(names[0], names[1]) << "the names are drawn at random, not counted from the clock";
}

TEST(WriteStreamToFileDeathTest, AProcessKilledBeforeTheRenameLeavesTheOldFileAndTheNextRunRemovesTheTemporary) {
    // The death test's child runs this test again from its start, in a process of its
    // own: it finds the parent's folder in the environment it inherits.
    constexpr const char* kFolderVariable = "UPD_TEST_KILLED_WRITER_FOLDER";
    char inherited[MAX_PATH] = {};
    // Stays empty in the child, so only the parent owns the folder and removes it at the end.
    std::optional<TempDir> temp;
    std::string folder;
    if (GetEnvironmentVariableA(kFolderVariable, inherited, MAX_PATH) > 0) {
        folder = inherited;
    } else {
        temp.emplace();
        folder = temp->Path().string();
        // Has to be set before the death test starts its child, which gets a copy of the
        // environment as it is then.
        SetEnvironmentVariableA(kFolderVariable, folder.c_str());
    }
    auto file = [&](const std::string& leaf) { return folder + "\\" + leaf; };
    std::string target = file("app.dll");
    WriteFileBytes(target, "old content");
    // TerminateProcess unwinds nothing, so no destructor or handler in the child can tidy up. Exit
    // code 7 shows that the hook was reached; a write that ran to its end would not produce it.
    EXPECT_EXIT(
        {
            BeforeRename seam([](const std::string&) { TerminateProcess(GetCurrentProcess(), 7); });
            Write(Pattern(100000), target, -1);
        },
        ::testing::ExitedWithCode(7), "");
    // Without this, a repeat of the test in the same process would take the old folder's name for
    // an inherited one.
    SetEnvironmentVariableA(kFolderVariable, nullptr);
    EXPECT_EQ(ReadFileBytes(target), "old content");
    std::vector<std::string> left = FolderEntries(folder);
    ASSERT_EQ(left.size(), 2u);
    std::string leftover = left[0] == "app.dll" ? left[1] : left[0];
    ASSERT_TRUE(LooksLikeTemporary(leftover)) << leftover;
    EXPECT_EQ(ReadFileBytes(file(leftover)), Pattern(100000)) << "flushed whole before the kill";

    // Beside it: files that only resemble ours, and the temporary file of a run still going.
    WriteFileBytes(file("~updNOTHEX0000000000.tmp"), "x");
    // Begins like a temporary file's name but goes on after ".tmp", so a match on the beginning
    // alone would delete it.
    WriteFileBytes(file("~upd0123456789ABCDEF.tmp.keep"), "x");
    WriteFileBytes(file("~upd0123456789ABCDEF.tmp"), "live");
    // The name fits exactly; it is the open handle, sharing nothing, that marks the file as in use
    // and must keep it from being removed.
    HANDLE live = CreateFileA(file("~upd0123456789ABCDEF.tmp").c_str(), GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(live, INVALID_HANDLE_VALUE);
    install::RemoveLeftoverTemporaries(folder);
    CloseHandle(live);
    // Of the files present before the call, only the killed child's leftover is gone.
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"app.dll", "~upd0123456789ABCDEF.tmp",
                                                               "~upd0123456789ABCDEF.tmp.keep",
                                                               "~updNOTHEX0000000000.tmp"}));
    EXPECT_EQ(ReadFileBytes(target), "old content");
}

// The writer's own check, without the run's look before the first write: a link that
// appears after that look (made on the Unix side, followed by Wine as Windows follows a
// junction) is refused by the handle the writer would write through. Nothing lands
// outside, nothing outside changes, and no file made through the link stays.
TEST(WriteStreamToFile, AHandleThatLeadsOutsideTheFolderIsRefusedBeforeAByteIsWritten) {
    const struct {
        const char* name;
        const char* target;  // below the installation folder
    } cases[] = {
        {"a new file in a folder link", "Sub\\new.txt"},
        {"a new folder below a folder link", "Sub\\Deeper\\new.txt"},
        {"a file link", "a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The links are made in folder and lead into outside, which is not below it.
        TempDir folder, outside;
        WriteFileBytes(outside.File("victim.txt"), "victim");
        ASSERT_TRUE(RunUnixShell("ln -s '" + UnixPath(Utf8Path(outside.Path())) + "' '" + UnixPath(folder.File("Sub")) +
                                 "' && ln -s '" + UnixPath(outside.File("victim.txt")) + "' '" +
                                 UnixPath(folder.File("a.txt")) + "'"));
        install::FolderGuard guard(Utf8Path(folder.Path()), install::LinksOutside::Refuse);
        base::MemoryStream source("new", 3);
        // A link that leads outside is reported by an exception, not by the false of an ordinary
        // failed write, so a caller can tell the two apart.
        EXPECT_THROW(install::WriteStreamToFile(source, folder.File(c.target), -1, &guard), install::LinkLeadsOutside);
        EXPECT_EQ(ReadFileBytes(outside.File("victim.txt")), "victim");
        EXPECT_FALSE(std::filesystem::exists(outside.Path() / "new.txt"));
        EXPECT_FALSE(std::filesystem::exists(outside.Path() / "Deeper"));

        // Followed on purpose, the same write goes through the link.
        install::FolderGuard following(Utf8Path(folder.Path()), install::LinksOutside::Follow);
        // Starts the source again from its first byte, whatever the refused attempt did to its
        // position.
        source.Seek(0);
        EXPECT_TRUE(install::WriteStreamToFile(source, folder.File(c.target), -1, &following));
        // Links are removed on the Unix side: removing them from here hangs under Wine.
        ASSERT_TRUE(RunUnixShell("rm '" + UnixPath(folder.File("Sub")) + "' '" + UnixPath(folder.File("a.txt")) + "'"));
    }
}
