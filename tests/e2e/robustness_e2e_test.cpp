// Hostile packages and faults during the installation, through the real updsetup.exe:
// each ends in a message to the user, never in a crash, and leaves no damaged file.
//
// The suite RobustnessUnderLimits needs surroundings that only the shell can make (a
// file size limit, a machine with little memory as Wine reports it); its tests are
// disabled in the ordinary run and started by their own ctest commands (CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>

#include "base/unicode.h"
#include "e2e/setup_fixture.h"
#include "ui/main_form_ids.h"
#include "ui/message_box.h"

using namespace e2e;
using namespace ui::main_form_ids;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kMaxInt32 = 0x7FFFFFFF;

std::string PackageMessage(const std::string& path) {
    return "Unable to install update. The file '" + path + "' is missing or corrupt.";
}

// The package message, answered; the program must then end by itself with code 1 (a
// crash ends it with an exception code instead) and never have shown the wizard.
void ExpectPackageRefused(Process& app, const std::string& packagePath) {
    HWND dialog = app.WaitWindow(ui::kMessageFormClass, 60s);
    ASSERT_TRUE(dialog) << "no message";
    EXPECT_EQ(Text(Control(dialog, ui::kMessageTextId)), PackageMessage(packagePath));
    EXPECT_FALSE(app.FindWindow(kClassName));
    Click(Control(dialog, ui::kResultCancel));
    DWORD code = 99;
    ASSERT_TRUE(app.WaitExit(10s, &code));
    EXPECT_EQ(code, 1u);
}

// Starts the program and presses Next on Welcome, Folder (prefilled) and Ready.
HWND StartInstallation(Process& app) {
    HWND wizard = app.WaitWindow(kClassName, 30s);
    if (!wizard) return nullptr;
    for (int page = 0; page < 3; ++page) {
        if (!WaitUntil([&] { return PageShown(wizard, page); })) return nullptr;
        Click(Control(wizard, kBtnNext));
    }
    return wizard;
}

std::string LockedQuestion(const std::string& target) {
    return "File '" + target +
           "' cannot be copied because it is either locked or currently in use. You should ensure that the "
           "software is not running and then restart this update for correct installation.\r\n\r\nDo you want to "
           "skip this file and continue with the update?";
}

// Answers OK to the locked-file question about each target in turn, then expects the
// message that names the skipped files, the Done page, and exit code 9 after Close.
void SkipEachAndFinish(Process& app, HWND wizard, const std::vector<std::string>& targets) {
    for (const std::string& target : targets) {
        HWND question = app.WaitWindow(ui::kMessageFormClass, 60s);
        ASSERT_TRUE(question) << "no question for " << target;
        EXPECT_EQ(Text(Control(question, ui::kMessageTextId)), LockedQuestion(target));
        Click(Control(question, ui::kResultOk));
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(question); }));
    }
    if (!targets.empty()) {
        HWND skipped = app.WaitWindow(ui::kMessageFormClass, 60s);
        ASSERT_TRUE(skipped) << "no message naming the skipped files";
        for (const std::string& target : targets)
            EXPECT_NE(Text(Control(skipped, ui::kMessageTextId)).find(target + "\r\n"), std::string::npos) << target;
        Click(Control(skipped, ui::kResultCancel));
    }
    ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 4); }, 60s));
    Click(Control(wizard, kBtnCancel));
    DWORD code = 99;
    EXPECT_TRUE(app.WaitExit(10s, &code));
    EXPECT_EQ(code, targets.empty() ? 0u : 9u);
}

std::set<std::string> FolderEntries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

std::string Installed(const SetupFolder& setup, const std::string& relative) {
    std::string path = setup.InstallFolder() + "\\" + relative;
    return fs::exists(path) ? ReadFileBytes(path) : "<missing>";
}

// Bytes that deflate a thousandfold, yet not all alike.
std::string Compressible(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i += 4096) bytes[i] = static_cast<char>('a' + i / 4096 % 26);
    return bytes;
}

// A whole package's record bytes with the given entries' raw records under "Files".
std::string WithRawFiles(const SetupFolder& setup, int32_t fileCount, const std::string& fileRecords) {
    RecordBytes raw;
    raw.Text("").Text("").Int32(0).Int32(2);
    auto values = setup.Values();
    raw.Text("Content").Text("").Int32(0).Int32(static_cast<int32_t>(values.size()));
    for (const auto& [key, value] : values) raw.Text(key).Text(value).Int32(0).Int32(0);
    raw.Text("Files").Text("").Int32(0).Int32(fileCount);
    return raw.Bytes() + fileRecords;
}

// A 24-bit BMP of 4 x 4 pixels with an info header; fields patched by the cases.
std::string Bmp() {
    RecordBytes b;  // little-endian fields, as RecordBytes writes them
    const int32_t pixels = 4 * 12;
    b.Raw("BM").Int32(54 + pixels).Int32(0).Int32(54);
    b.Int32(40).Int32(4).Int32(4).Raw(std::string("\x01\x00\x18\x00", 4)).Int32(0).Int32(pixels);
    b.Int32(2835).Int32(2835).Int32(0).Int32(0);
    return b.Bytes() + std::string(pixels, '\x7f');
}

std::string Patched(std::string bytes, size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
    return bytes;
}

// The program's error report: a system message box captioned with the window's title.
HWND WaitErrorReport(Process& app, const std::string& title) { return app.WaitWindow("#32770", 30s, title); }

std::string ReportText(HWND box) {
    for (HWND child : Children(box, "Static"))
        if (!Text(child).empty()) return Text(child);
    return {};
}

// A file held open by this process, as another program would hold it.
class Holder {
public:
    Holder(const std::string& path, DWORD share)
        : handle_(CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~Holder() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

const struct {
    const char* name;
    DWORD share;
} kShareModes[] = {
    {"sharing nothing", 0},
    {"sharing reading", FILE_SHARE_READ},
    {"sharing reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE},
    {"sharing everything", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
};

}  // namespace

TEST(RobustnessEndToEnd, HostilePackagesGetThePackageMessageAndNoCrash) {
    using Records = std::function<std::string(const SetupFolder&)>;
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += RecordBytes().Text("x").Text("").Int32(0).Int32(1).Bytes();
    const struct {
        const char* what;
        Records file;
    } cases[] = {
        {"a name claiming 2 GiB",
         [](const SetupFolder& s) { return Zlib(WithRawFiles(s, 1, RecordBytes().Long(kMaxInt32, "abc").Bytes())); }},
        {"a value claiming 2 GiB",
         [](const SetupFolder& s) {
             return Zlib(WithRawFiles(s, 1, RecordBytes().Text("a.txt").Long(kMaxInt32, "").Bytes()));
         }},
        {"data claiming 2 GiB, 64 MiB of it delivered by a small file",
         [](const SetupFolder& s) {
             return Zlib(WithRawFiles(s, 1, RecordBytes().Text("a.txt").Text("").Int32(kMaxInt32).Bytes()) +
                             std::string(64 << 20, '\0'),
                         9);
         }},
        {"a child count of 2^31 - 1 with three children",
         [](const SetupFolder& s) {
             std::string leaf = RecordBytes().Text("a.txt").Text("").Int32(1).Raw("a").Int32(0).Bytes();
             return Zlib(WithRawFiles(s, kMaxInt32, leaf + leaf + leaf));
         }},
        {"an entry nested 100,000 levels deep",
         [&deep](const SetupFolder& s) { return Zlib(WithRawFiles(s, 1, deep), 9); }},
        {"the last byte of the checksum wrong",
         [](const SetupFolder& s) {
             std::string file = PackageBytes(PackageDesc(s.Values(), {{"a.txt", "", "a", {}}}));
             file.back() = static_cast<char>(file.back() ^ 1);
             return file;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetupFolder setup;
        std::string file = c.file(setup);
        ASSERT_LT(file.size(), 1u << 20);
        WriteFileBytes(setup.Folder() + "Data.upd", file);
        auto app = setup.Start();
        ExpectPackageRefused(*app, setup.Folder() + "Data.upd");
        EXPECT_EQ(Installed(setup, "a.txt"), "<missing>");
    }
}

TEST(RobustnessEndToEnd, EntriesLeadingOutOfTheFolderGetThePackageMessageAndWriteNothing) {
    const char* paths[] = {"..\\escaped.txt", "sub\\..\\..\\escaped.txt", "\\escaped.txt", "C:\\escaped.txt",
                           "[tag]..\\escaped.txt", "C:escaped.txt"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        SetupFolder setup;
        setup.WritePackage(PackageDesc(setup.Values(), {{"fine.txt", "", "fine", {}}, {path, "", "evil", {}}}));
        auto app = setup.Start();
        ExpectPackageRefused(*app, setup.Folder() + "Data.upd");
        EXPECT_FALSE(fs::exists(fs::path(setup.InstallFolder()).parent_path() / "escaped.txt"));
        EXPECT_FALSE(fs::exists("C:\\escaped.txt"));
        EXPECT_EQ(Installed(setup, "fine.txt"), "<missing>");
    }
}

// Names Windows opens as a device, reads as another name, or cannot hold: the writer
// would "succeed" on NUL with nothing stored, or hang on a port. And the names of the
// run's own backup folder and temporary files, which an entry would write over.
TEST(RobustnessEndToEnd, EntriesNamingDevicesOrNamesWindowsChangesGetThePackageMessage) {
    const char* paths[] = {"NUL", "bin\\nul.dll", "COM1", "LPT1.txt", "CONOUT$", "aux .log", "com\xB9.txt",
                           "fine.txt.", "dir \\a.txt", "a<b.txt", "what?.txt", "sub/a.txt", "bell\x07.txt",
                           ".UPDATE-BACKUP\\x.txt", "~upd0123456789ABCDEF-1.tmp"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        SetupFolder setup;
        setup.WritePackage(PackageDesc(setup.Values(), {{"fine.txt", "", "fine", {}}, {path, "", "evil", {}}}));
        auto app = setup.Start();
        ExpectPackageRefused(*app, setup.Folder() + "Data.upd");
        EXPECT_EQ(Installed(setup, "fine.txt"), "<missing>");
    }
}

TEST(RobustnessEndToEnd, ABitmapThatLiesAboutItsSizesIsReportedAndTheWizardGoesOn) {
    const struct {
        const char* what;
        std::string bmp;
    } cases[] = {
        {"more rows than pixel bytes", Patched(Bmp(), 22, 5000)},
        {"pixels past the end of the file", Patched(Bmp(), 10, 1 << 30)},
        {"a width of a million", Patched(Bmp(), 18, 1000000)},
        {"a header longer than the file", Patched(Bmp(), 14, 124)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetupFolder setup;
        NodeDesc package = PackageDesc(setup.Values(), {{"a.txt", "", "a", {}}});
        package.children[0].children.push_back({"Bitmap", "", c.bmp, {}});
        setup.WritePackage(package);
        auto app = setup.Start();
        HWND report = WaitErrorReport(*app, "Demo Update 1.1");
        ASSERT_TRUE(report);
        EXPECT_EQ(ReportText(report), "Bitmap image is not valid");
        if (&c == &cases[0]) Screenshot(report, "e2e-bitmap-not-valid");
        Click(Control(report, IDOK));
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(report); }));

        // The wizard is whole: it goes on to the Folder page.
        HWND wizard = app->WaitWindow(kClassName);
        ASSERT_TRUE(wizard);
        ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 0) && Enabled(wizard); }));
        Click(Control(wizard, kBtnNext));
        EXPECT_TRUE(WaitUntil([&] { return PageShown(wizard, 1); }));
        Click(Control(wizard, kBtnCancel));
        DWORD code = 99;
        ASSERT_TRUE(app->WaitExit(10s, &code));
        EXPECT_EQ(code, 7u) << "cancelled before the installation began";
    }
}

TEST(RobustnessEndToEnd, APackageThatAnotherProcessHoldsOpenGetsThePackageMessage) {
    SetupFolder setup;
    setup.WritePackage(PackageDesc(setup.Values(), {{"a.txt", "", "a", {}}}));
    const std::string package = setup.Folder() + "Data.upd";
    for (const auto& mode : kShareModes) {
        SCOPED_TRACE(mode.name);
        Holder holder(package, mode.share);
        ASSERT_TRUE(holder.Held());
        auto app = setup.Start();
        ExpectPackageRefused(*app, package);
    }
    // Let go, the same package opens the wizard.
    auto app = setup.Start();
    HWND wizard = app->WaitWindow(kClassName, 30s);
    ASSERT_TRUE(wizard);
    Click(Control(wizard, kBtnCancel));
    EXPECT_TRUE(app->WaitExit(10s));
}

TEST(RobustnessEndToEnd, ATargetThatAnotherProcessHoldsOpenIsAskedAboutAndKeepsItsContent) {
    for (const auto& mode : kShareModes) {
        SCOPED_TRACE(mode.name);
        SetupFolder setup;
        const std::string held = setup.InstallFolder() + "\\held.txt";
        WriteFileBytes(held, "old content");
        setup.WritePackage(PackageDesc(setup.Values(), {{"first.txt", "", "first", {}},
                                                        {"held.txt", "", "new content", {}},
                                                        {"last.txt", "", "last", {}}}));
        auto app = setup.Start();
        {
            Holder holder(held, mode.share);
            ASSERT_TRUE(holder.Held());
            HWND wizard = StartInstallation(*app);
            ASSERT_TRUE(wizard);
            SkipEachAndFinish(*app, wizard, {held});
        }
        EXPECT_EQ(Installed(setup, "held.txt"), "old content");
        EXPECT_EQ(Installed(setup, "first.txt"), "first");
        EXPECT_EQ(Installed(setup, "last.txt"), "last");
        EXPECT_EQ(FolderEntries(setup.InstallFolder()),
                  (std::set<std::string>{".update-backup", "Demo.exe", "first.txt", "held.txt", "last.txt"}))
            << "no scratch file is left behind, and the run's backup is kept";
    }
}

// Windows ignores the read-only attribute of a folder when files are made in it (it only
// marks customised folders), and Wine does the same; a read-only file in it is replaced.
TEST(RobustnessEndToEnd, AReadOnlyTargetFolderIsWrittenAsWindowsWouldAndItsReadOnlyFileReplaced) {
    SetupFolder setup;
    const std::string readOnly = setup.InstallFolder() + "\\ro.txt";
    WriteFileBytes(readOnly, "old content");
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesA(setup.InstallFolder().c_str(), FILE_ATTRIBUTE_READONLY));
    setup.WritePackage(PackageDesc(setup.Values(), {{"ro.txt", "", "new content", {}}, {"new.txt", "", "new", {}}}));
    auto app = setup.Start();
    HWND wizard = StartInstallation(*app);
    ASSERT_TRUE(wizard);
    SkipEachAndFinish(*app, wizard, {});
    EXPECT_EQ(Installed(setup, "ro.txt"), "new content");
    EXPECT_EQ(GetFileAttributesA(readOnly.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(Installed(setup, "new.txt"), "new");
    EXPECT_EQ(FolderEntries(setup.InstallFolder()),
              (std::set<std::string>{".update-backup", "Demo.exe", "new.txt", "ro.txt"}));
}

namespace {

// Whether a new file can be made in folder (the probe is removed again).
bool TakesNewFiles(const std::string& folder) {
    const std::string probe = folder + "\\probe.tmp";
    HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    DeleteFileA(probe.c_str());
    return true;
}

// A folder in which no entry can be made, renamed or removed, as on a read-only medium:
// the file system's immutable flag, which binds root too. Lifted again at the end.
class ImmutableFolder {
public:
    explicit ImmutableFolder(const std::string& folder) : unix_(UnixPath(folder)) {
        if (!unix_.empty()) RunUnixShell("chattr +i '" + unix_ + "'");
    }
    ~ImmutableFolder() {
        if (!unix_.empty()) RunUnixShell("chattr -i '" + unix_ + "'");
    }

private:
    std::string unix_;
};

}  // namespace

TEST(RobustnessEndToEnd, AFolderThatTakesNoNewFilesIsRefusedOnTheFolderPage) {
    SetupFolder setup;
    WriteFileBytes(setup.InstallFolder() + "\\kept.txt", "old content");
    setup.WritePackage(PackageDesc(setup.Values(), {{"kept.txt", "", "new content", {}}}));
    ImmutableFolder immutable(setup.InstallFolder());
    ASSERT_FALSE(TakesNewFiles(setup.InstallFolder())) << "the folder still takes new files (chattr needs root "
                                                          "and a file system with the immutable flag)";

    auto app = setup.Start();
    HWND wizard = app->WaitWindow(kClassName, 30s);
    ASSERT_TRUE(wizard);
    for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, page); }));
        Click(Control(wizard, kBtnNext));
    }
    HWND refusal = app->WaitWindow(ui::kMessageFormClass, 30s);
    ASSERT_TRUE(refusal);
    const std::string folder = Text(Control(wizard, kEdPath));
    EXPECT_EQ(Text(Control(refusal, ui::kMessageTextId)),
              "You do not have permission to change the files in '" + folder +
                  "'. Run this update as an administrator, or ask your administrator to install it.");
    EXPECT_EQ(Text(refusal), "Error");
    Screenshot(refusal, "folder-without-permission");
    Click(Control(refusal, ui::kResultCancel));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(refusal); }));
    EXPECT_TRUE(PageShown(wizard, 1)) << "the wizard left the Folder page";
    Click(Control(wizard, kBtnCancel));
    EXPECT_TRUE(app->WaitExit(10s));
    EXPECT_EQ(Installed(setup, "kept.txt"), "old content");
    EXPECT_EQ(FolderEntries(setup.InstallFolder()), (std::set<std::string>{"Demo.exe", "kept.txt"}));
}

// A backup folder that stops taking files after the Folder page (its permissions changed
// meanwhile; the Folder page's claim made it for the run lock): the run cannot make its
// backup there, so it writes nothing at all.
TEST(RobustnessEndToEnd, ABackupFolderThatTakesNoNewFilesAfterTheFolderPageLeavesTheFilesAsTheyWere) {
    SetupFolder setup;
    WriteFileBytes(setup.InstallFolder() + "\\kept.txt", "old content");
    setup.WritePackage(PackageDesc(setup.Values(), {{"kept.txt", "", "new content", {}}, {"new.txt", "", "new", {}}}));
    {
        auto app = setup.Start();
        HWND wizard = app->WaitWindow(kClassName, 30s);
        ASSERT_TRUE(wizard);
        for (int page = 0; page < 2; ++page) {
            ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, page); }));
            Click(Control(wizard, kBtnNext));
        }
        ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 2); }));
        const std::string backup = setup.InstallFolder() + "\\.update-backup";
        ImmutableFolder immutable(backup);
        ASSERT_FALSE(TakesNewFiles(backup)) << "the folder still takes new files (chattr needs root "
                                               "and a file system with the immutable flag)";
        Click(Control(wizard, kBtnNext));
        HWND refusal = app->WaitWindow(ui::kMessageFormClass, 30s);
        ASSERT_TRUE(refusal);
        const std::string text = Text(Control(refusal, ui::kMessageTextId));
        EXPECT_TRUE(text.starts_with("The update was not installed: it keeps a backup of the files it replaces in "
                                     "the installation folder, and that backup cannot be made ("))
            << text;
        EXPECT_TRUE(text.ends_with("). Nothing was changed.")) << text;
        Click(Control(refusal, ui::kResultCancel));
        DWORD code = 99;
        EXPECT_TRUE(app->WaitExit(10s, &code));
        EXPECT_EQ(code, 8u);
        // The locked-down folder did not let the session's lock go; the next start takes it over.
        EXPECT_EQ(FolderEntries(backup), (std::set<std::string>{"lock"}));
    }
    EXPECT_EQ(Installed(setup, "kept.txt"), "old content");
    EXPECT_EQ(FolderEntries(setup.InstallFolder()), (std::set<std::string>{".update-backup", "Demo.exe", "kept.txt"}));
    std::string patchLevel;
    EXPECT_FALSE(setup.ReadValue("PatchLevel", patchLevel));
}

// Run by the ctest test e2e.FullDisk under a file size limit of 4 MiB (ulimit -f, with
// SIGXFSZ ignored), which the program started here inherits: its writes beyond the
// limit fail as on a full disk.
TEST(RobustnessUnderLimits, DISABLED_AFullDiskPartWayThroughALargeFileIsAskedAboutAndLeavesNoPartialFile) {
    {
        TempDir probe;
        EXPECT_THROW(WriteFileBytes(probe.File("big"), std::string(8 << 20, 'x')), std::runtime_error)
            << "not running under the file size limit";
    }
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "replacing a file" : "a new file");
        SetupFolder setup;
        const std::string big = setup.InstallFolder() + "\\big.bin";
        if (existed) WriteFileBytes(big, "old content");
        setup.WritePackage(PackageDesc(setup.Values(), {{"first.txt", "", "first", {}},
                                                        {"big.bin", "", Compressible(24 << 20), {}},
                                                        {"last.txt", "", "last", {}}}));
        auto app = setup.Start();
        HWND wizard = StartInstallation(*app);
        ASSERT_TRUE(wizard);
        SkipEachAndFinish(*app, wizard, {big});
        EXPECT_EQ(Installed(setup, "big.bin"), existed ? "old content" : "<missing>");
        EXPECT_EQ(Installed(setup, "first.txt"), "first");
        EXPECT_EQ(Installed(setup, "last.txt"), "last");
        std::set<std::string> expected{".update-backup", "Demo.exe", "first.txt", "last.txt"};
        if (existed) expected.insert("big.bin");
        EXPECT_EQ(FolderEntries(setup.InstallFolder()), expected) << "no partial file is left behind";
    }
}

// Run by the ctest test e2e.MemoryBudget, in which Wine reports a machine with 192 MiB of
// free memory and no swap (a private /proc/meminfo). The program's load budget follows
// from that report: a small file that expands past it fails like a corrupt one, while a
// package that fits still opens the wizard.
TEST(RobustnessUnderLimits, DISABLED_APackageThatExpandsPastTheMemoryTheProgramMayHaveGetsThePackageMessage) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    ASSERT_LT(status.ullAvailPageFile, 256ull << 20) << "Wine reports the machine's real memory";

    const struct {
        const char* what;
        std::string (*raw)(const SetupFolder&);
    } bombs[] = {
        {"one entry of 256 MiB",
         [](const SetupFolder& s) {
             return WithRawFiles(s, 1, RecordBytes().Text("a.bin").Text("").Int32(256 << 20).Bytes()) +
                    std::string(256 << 20, '\0') + RecordBytes().Int32(0).Bytes();
         }},
        {"eight entries of 24 MiB",
         [](const SetupFolder& s) {
             std::string entry = RecordBytes().Text("a.bin").Text("").Int32(24 << 20).Bytes() +
                                 std::string(24 << 20, '\0') + RecordBytes().Int32(0).Bytes();
             std::string entries;
             for (int i = 0; i < 8; ++i) entries += entry;
             return WithRawFiles(s, 8, entries);
         }},
        {"two million empty entries",
         [](const SetupFolder& s) { return WithRawFiles(s, 2000000, std::string(2000000 * 10, '\0')); }},
    };
    for (const auto& c : bombs) {
        SCOPED_TRACE(c.what);
        SetupFolder setup;
        std::string file = Zlib(c.raw(setup), 9);
        ASSERT_LT(file.size(), 1u << 20) << "a small file";
        WriteFileBytes(setup.Folder() + "Data.upd", file);
        auto app = setup.Start();
        ExpectPackageRefused(*app, setup.Folder() + "Data.upd");
    }

    // Within the budget: an entry of 32 MiB loads and the wizard opens.
    SetupFolder setup;
    setup.WritePackage(PackageDesc(setup.Values(), {{"fits.bin", "", Compressible(32 << 20), {}}}));
    auto app = setup.Start();
    HWND wizard = app->WaitWindow(kClassName, 60s);
    ASSERT_TRUE(wizard);
    Click(Control(wizard, kBtnCancel));
    EXPECT_TRUE(app->WaitExit(10s));
}

namespace {

// "Check: not enough free space: the run needs N MB (B bytes), M MB (F bytes) free in
// FOLDER" in a log: the two figures as the message shows them and in bytes.
struct SpaceFigures {
    std::string needed, free;
    int64_t neededBytes = 0, freeBytes = 0;
};

std::optional<SpaceFigures> RefusedSpace(const std::string& log) {
    static const std::regex line(
        R"(Check: not enough free space: the run needs ([0-9.]+ MB) \(([0-9]+) bytes\), ([0-9.]+ MB) \(([0-9]+) bytes\) free in )");
    std::smatch m;
    if (!std::regex_search(log, m, line)) return std::nullopt;
    return SpaceFigures{m[1], m[3], std::stoll(m[2]), std::stoll(m[4])};
}

std::string SpaceMessage(const std::string& folder, const SpaceFigures& figures) {
    return "There is not enough free space on the drive of '" + folder + "' to install this update: it needs " +
           figures.needed + ", and " + figures.free + " is free. Nothing was changed.\r\n\r\nFree some space on "
           "that drive, or choose another folder.";
}

}  // namespace

// Run by the ctest test e2e.SmallDrive, which mounts a tmpfs of 2 MiB where the Wine
// server sees it and maps it as the drive in $UPD_SMALL_DRIVE ("T:"). A run that does not
// fit is refused before its first write: unattended with exit code 13, in the wizard on
// the Folder page's Next and again right before the copy; a run that fits goes on.
TEST(RobustnessUnderLimits, DISABLED_ADriveWithTooLittleFreeSpaceRefusesTheRunBeforeItWritesAnything) {
    const char* drive = std::getenv("UPD_SMALL_DRIVE");
    if (!drive || !*drive)
        GTEST_SKIP() << "no small drive: e2e.SmallDrive mounts a 2 MiB tmpfs as drive T: (root only) and names it in "
                        "UPD_SMALL_DRIVE; the mount failed or the test ran outside it";
    const std::string root = std::string(drive) + "\\";
    ULARGE_INTEGER freeToCaller{}, total{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(base::Wide(root).c_str(), &freeToCaller, &total, nullptr));
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(base::Wide(root).c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                                  &clusters));
    std::printf("Wine reports for %s: %llu bytes free of %llu, clusters of %lu bytes\n", root.c_str(),
                static_cast<unsigned long long>(freeToCaller.QuadPart),
                static_cast<unsigned long long>(total.QuadPart), sectorsPerCluster * bytesPerSector);
    ASSERT_LE(total.QuadPart, 2u << 20) << "the drive is not the small volume";

    const std::string folder = root + "Demo Writer";
    fs::create_directories(PathOf(folder));
    WriteFileBytes(folder + "\\Demo.exe", "MZ demo");
    const std::set<std::string> before{"Demo.exe"};

    // Unattended: 3 MiB cannot fit on 2 MiB; 1.5 MiB would, but not with the margin; a
    // small file fits with it.
    const struct {
        const char* what;
        size_t bytes;
        DWORD code;
    } runs[] = {
        {"larger than the drive", 3 << 20, 13},
        {"fits only without the margin", 1536 << 10, 13},
        {"fits", 200 << 10, 0},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        SetupFolder setup;
        setup.WritePackage(PackageDesc(setup.Values(), {{"Big.dat", "", Compressible(run.bytes), {}}}));
        const std::string log = setup.Temp().File("run.log");
        auto app = setup.Start("/quiet \"/dir=" + folder + "\" \"/log=" + log + "\"", StartWait::None);
        DWORD code = 99;
        ASSERT_TRUE(app->WaitExit(60s, &code));
        EXPECT_EQ(code, run.code);
        const std::string logText = ReadFileBytes(log);
        if (run.code == 13) {
            EXPECT_EQ(FolderEntries(folder), before) << "nothing written";
            const std::optional<SpaceFigures> figures = RefusedSpace(logText);
            ASSERT_TRUE(figures) << logText;
            EXPECT_GE(figures->neededBytes, static_cast<int64_t>(run.bytes) + (1 << 20)) << "the file and the margin";
            EXPECT_LE(figures->freeBytes, 2 << 20) << "the drive's own free space";
            EXPECT_LT(figures->freeBytes, figures->neededBytes);
            EXPECT_NE(logText.find("Exit code: 13"), std::string::npos);
        } else {
            // The run keeps its backup (of nothing replaced here) for an undo.
            EXPECT_EQ(FolderEntries(folder), (std::set<std::string>{"Demo.exe", "Big.dat", ".update-backup"}));
            EXPECT_NE(logText.find("Check: enough free space: the run needs "), std::string::npos) << logText;
            fs::remove(PathOf(folder + "\\Big.dat"));
            fs::remove_all(PathOf(folder + "\\.update-backup"));
        }
    }

    // The wizard: on the Folder page's Next, so that another folder can be chosen.
    {
        SetupFolder setup;
        setup.WritePackage(PackageDesc(setup.Values(), {{"Big.dat", "", Compressible(3 << 20), {}}}));
        const std::string log = setup.Temp().File("wizard.log");
        auto app = setup.Start("\"/log=" + log + "\"");
        HWND wizard = app->WaitWindow(kClassName, 30s);
        ASSERT_TRUE(wizard);
        Click(Control(wizard, kBtnNext));
        ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 1); }));
        SetText(Control(wizard, kEdPath), folder);
        Click(Control(wizard, kBtnNext));
        HWND message = app->WaitWindow(ui::kMessageFormClass, 30s);
        ASSERT_TRUE(message);
        const std::optional<SpaceFigures> figures = RefusedSpace(ReadFileBytes(log));
        ASSERT_TRUE(figures);
        EXPECT_EQ(Text(Control(message, ui::kMessageTextId)), SpaceMessage(folder, *figures));
        Click(Control(message, ui::kResultCancel));
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(message); }));
        EXPECT_TRUE(PageShown(wizard, 1)) << "still on the Folder page";
        Click(Control(wizard, kBtnCancel));
        EXPECT_TRUE(app->WaitExit(10s));
        EXPECT_EQ(FolderEntries(folder), before);
    }

    // ... and again right before the copy: the drive filled up while the Ready page was up.
    {
        SetupFolder setup;
        setup.WritePackage(PackageDesc(setup.Values(), {{"Big.dat", "", Compressible(200 << 10), {}}}));
        const std::string log = setup.Temp().File("wizard.log");
        auto app = setup.Start("\"/log=" + log + "\"");
        HWND wizard = app->WaitWindow(kClassName, 30s);
        ASSERT_TRUE(wizard);
        Click(Control(wizard, kBtnNext));
        ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 1); }));
        SetText(Control(wizard, kEdPath), folder);
        Click(Control(wizard, kBtnNext));
        ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 2); }, 30s)) << "the Folder page refused a run that fits";
        const std::string filler = root + "filler.bin";
        WriteFileBytes(filler, std::string(1 << 20, 'f'));
        Click(Control(wizard, kBtnNext));
        HWND message = app->WaitWindow(ui::kMessageFormClass, 30s);
        ASSERT_TRUE(message);
        const std::optional<SpaceFigures> figures = RefusedSpace(ReadFileBytes(log));
        ASSERT_TRUE(figures);
        EXPECT_EQ(Text(Control(message, ui::kMessageTextId)), SpaceMessage(folder, *figures));
        Click(Control(message, ui::kResultCancel));
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(message); }));
        EXPECT_TRUE(PageShown(wizard, 2)) << "still on the Ready page";
        Click(Control(wizard, kBtnCancel));
        DWORD code = 99;
        EXPECT_TRUE(app->WaitExit(10s, &code));
        EXPECT_EQ(code, 7u);
        EXPECT_EQ(FolderEntries(folder), before);
        fs::remove(PathOf(filler));
    }
}
