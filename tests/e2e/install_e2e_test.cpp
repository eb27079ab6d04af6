// The whole update through the real updsetup.exe: every kind of entry installed with its
// date, the patch level recorded, the locked-file question answered both ways, and a
// registry key that refuses the patch level.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/memory_stream.h"
#include "e2e/setup_fixture.h"
#include "package/block_index.h"
#include "package/writer.h"
#include "support/package_builder.h"
#include "ui/main_form_ids.h"
#include "ui/message_box.h"
#include "ui/progress_form.h"

using namespace e2e;
using namespace ui::main_form_ids;
namespace fs = std::filesystem;

namespace {

// Packed as a DOS date and time: years since 1980 from bit 25, month from 21, day from 16, hour
// from 11, minute from 5, then the seconds halved. Here the fields are 41, 7, 14, 9, 30 and 6.
// Only even seconds can be expressed, and from 2044 the year would reach the sign bit of int32_t.
constexpr int32_t kDate = (2021 - 1980) << 25 | 7 << 21 | 14 << 16 | 9 << 11 | 30 << 5 | 12 / 2;  // 2021-07-14 09:30:12

// Starts the program and presses Next three times: Welcome, Folder (prefilled), Ready.
HWND StartInstallation(Process& app) {
    HWND wizard = app.WaitWindow(kClassName);
    if (!wizard) return nullptr;
    HWND next = Control(wizard, kBtnNext);
    for (int page = 0; page < 3; ++page) {
        // Clicks are posted, so the next page must be seen before Next is pressed again; otherwise
        // two clicks could land on one page. Nothing is waited for after the third click: the
        // caller gets the window while the copy may be starting, and decides which page or message
        // to expect.
        if (!WaitUntil([&] { return PageShown(wizard, page); })) return nullptr;
        Click(next);
    }
    return wizard;
}

std::string Installed(const SetupFolder& setup, const std::string& relative) {
    std::string path = setup.InstallFolder() + "\\" + relative;
    // The marker tells an absent file from an installed empty one, which reads as an empty string.
    return fs::exists(path) ? ReadFileBytes(path) : "<missing>";
}

}  // namespace

// The package mixes entries that carry packed bytes with entries that carry none, whose contents
// come from loose files beside the package. One run handles them all, so the checks also show that
// the nameless entry and the absent loose file do not stop the entries after them.
TEST(InstallEndToEnd, EveryKindOfEntryInstallsAndThePatchLevelIsRecorded) {
    SetupFolder setup;
    setup.WriteLoose("Loose.txt", "loose bytes");
    setup.WriteLoose("Empty.txt", "");
    setup.WriteLoose("ReadOnly.dat", "read-only loose");
    SetFileAttributesA((setup.Folder() + "ReadOnly.dat").c_str(), FILE_ATTRIBUTE_READONLY);
    const std::string date = std::to_string(kDate);
    setup.WritePackage(PackageDesc(setup.Values(), {
        {"bin\\app.dll", date, "packed bytes", {}},
        {"[tag]docs\\readme.txt", "", "tagged", {}},
        {"", date, "an entry without a name", {}},
        {"data\\sub\\Loose.txt", date, "", {}},       // loose, looked up by its bare name
        {"Empty.txt", "", "", {}},                     // a loose file of 0 bytes
        {"Missing.txt", "", "", {}},                   // no loose file: passed over
        {"ReadOnly.dat", "-1", "", {}},
        {"dup.txt", "", "first", {}},
        {"dup.txt", "", "second", {}},
    }));
    auto app = setup.Start();
    HWND wizard = StartInstallation(*app);
    ASSERT_TRUE(wizard);
    ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 4); }, 30s));
    HWND close = Control(wizard, kBtnCancel);
    EXPECT_EQ(Text(close), "Close");
    EXPECT_FALSE(Visible(Control(wizard, kBtnNext)));
    EXPECT_FALSE(Visible(Control(wizard, kBtnBack)));
    EXPECT_EQ(Text(Control(wizard, kLDone)), "Demo Update 1.1 has now been installed on your computer.");
    Screenshot(wizard, "e2e-5-done");

    EXPECT_EQ(Installed(setup, "bin\\app.dll"), "packed bytes");
    EXPECT_EQ(Installed(setup, "docs\\readme.txt"), "tagged");
    EXPECT_EQ(Installed(setup, "data\\sub\\Loose.txt"), "loose bytes");
    EXPECT_EQ(Installed(setup, "Empty.txt"), "");
    EXPECT_EQ(Installed(setup, "Missing.txt"), "<missing>");
    EXPECT_EQ(Installed(setup, "ReadOnly.dat"), "read-only loose");
    EXPECT_EQ(Installed(setup, "dup.txt"), "second");
    EXPECT_EQ(LocalWriteTime(setup.InstallFolder() + "\\bin\\app.dll"), "2021-07-14 09:30:12");
    EXPECT_EQ(LocalWriteTime(setup.InstallFolder() + "\\data\\sub\\Loose.txt"), "2021-07-14 09:30:12");
    std::string patchLevel;
    EXPECT_TRUE(setup.ReadValue("PatchLevel", patchLevel));
    EXPECT_EQ(patchLevel, "7");

    Click(close);
    // Starts at 99 so that a code that was not fetched cannot pass for success.
    DWORD code = 99;
    ASSERT_TRUE(app->WaitExit(10s, &code));
    EXPECT_EQ(code, 0u);
}

TEST(InstallEndToEnd, APackageCompressedOnSeveralThreadsInstalls) {
    // updpack's default build: independent blocks joined into one zlib stream, with
    // their index after it, which the program inflates on all its cores.
    SetupFolder setup;
    std::string text;
    // Multiplying by 7919 modulo 10007 scatters the line numbers: 0, 7919, 5831 and so on,
    // repeating only after 10007 lines. The text compresses well without being one short repeated
    // pattern.
    for (int i = 0; text.size() < 700000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + " of the help\r\n";
    const std::string binary = NoiseBytes(500000);
    auto tree = MakeTree(PackageDesc(setup.Values(), {{"help\\manual.txt", "", text, {}}, {"bin\\core.dll", "", binary, {}}}));
    base::MemoryStream out;
    package::WritePackageTree(*tree, out, 9, 3, 128 * 1024);
    std::vector<unsigned char> bytes = out.Bytes();
    const std::string package(bytes.begin(), bytes.end());
    // The footer is the last kFooterSize bytes and opens with an 8-byte marker. Checking it first
    // stops the test if the writer left out the index, since a package without one could install
    // too and would prove nothing about the blocks.
    ASSERT_EQ(package.substr(package.size() - package::block_index::kFooterSize, 8),
              std::string(package::block_index::kFooterMarker, 8));
    setup.WriteLoose("Data.upd", package);
    auto app = setup.Start();
    HWND wizard = StartInstallation(*app);
    ASSERT_TRUE(wizard);
    ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 4); }, 30s));
    EXPECT_EQ(Installed(setup, "help\\manual.txt"), text);
    EXPECT_EQ(Installed(setup, "bin\\core.dll"), binary);
    Click(Control(wizard, kBtnCancel));
    DWORD code = 99;
    ASSERT_TRUE(app->WaitExit(10s, &code));
    EXPECT_EQ(code, 0u);
}

// Each answer runs in a fresh setup with the same three files, the middle one locked. OK must
// leave the files around it installed but record no patch level; Cancel must undo even the file
// already copied. Exit codes 9 and 4 keep the two outcomes apart.
TEST(InstallEndToEnd, LockedFileSkippedWithOkOrRunStoppedWithCancel) {
    for (int answer : {ui::kResultOk, ui::kResultCancel}) {
        SCOPED_TRACE(answer == ui::kResultOk ? "OK" : "Cancel");
        SetupFolder setup;
        const std::string locked = setup.InstallFolder() + "\\locked.txt";
        WriteFileBytes(locked, "old content");
        setup.WritePackage(PackageDesc(setup.Values(), {{"first.txt", "", std::string(10, '1'), {}},
                                                        {"locked.txt", "", std::string(20, '2'), {}},
                                                        {"last.txt", "", std::string(20, '3'), {}}}));
        // Share mode 0 denies any other open of the file while the handle lives, in this process
        // too. It is taken before the program starts, or the copy could get past the file first.
        HANDLE held = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);

        auto app = setup.Start();
        HWND wizard = StartInstallation(*app);
        ASSERT_TRUE(wizard);
        HWND question = app->WaitWindow(ui::kMessageFormClass, 30s);
        ASSERT_TRUE(question);
        EXPECT_EQ(Text(Control(question, ui::kMessageTextId)),
                  "File '" + locked +
                      "' cannot be copied because it is either locked or currently in use. You should ensure that "
                      "the software is not running and then restart this update for correct installation.\r\n\r\n"
                      "Do you want to skip this file and continue with the update?");
        EXPECT_TRUE(PageShown(wizard, 3));
        EXPECT_FALSE(Enabled(Control(wizard, kBtnCancel)));
        // first.txt's 10 bytes and locked.txt's 20 make 30, counted before the write succeeds. The
        // total is one more than the 50 bytes of the three files: 30 * 100 / 51 is 58.8, shown as
        // 59, where a total of 50 would give 60.
        EXPECT_EQ(ProgressPosition(Control(wizard, kBarProgress)), 59) << "30 of 51 bytes, before the write";
        EXPECT_EQ(Text(Control(wizard, kLCopyFile)), "locked.txt");
        if (answer == ui::kResultOk) Screenshot(wizard, "e2e-4-copying-locked-question");
        Click(Control(question, answer));
        // The next message has the same window class. Without waiting for this one to go,
        // WaitWindow could return the question again.
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(question); }));

        std::string patchLevel;
        if (answer == ui::kResultOk) {
            // The skipped file is old: a message names it, and no patch level is recorded.
            HWND skipped = app->WaitWindow(ui::kMessageFormClass, 30s);
            ASSERT_TRUE(skipped);
            EXPECT_EQ(Text(Control(skipped, ui::kMessageTextId)),
                      "The update was installed, but these files were skipped and are still the old ones:\r\n\r\n" +
                          locked + "\r\n\r\nThe patch level was not recorded. Close Demo Product and run the update "
                                   "again.");
            EXPECT_FALSE(PageShown(wizard, 4)) << "the message comes before the Done page";
            Screenshot(skipped, "e2e-files-skipped");
            Click(Control(skipped, ui::kResultCancel));
            ASSERT_TRUE(WaitUntil([&] { return PageShown(wizard, 4); }, 30s));
            EXPECT_EQ(Installed(setup, "last.txt"), std::string(20, '3'));
            EXPECT_FALSE(setup.ReadValue("PatchLevel", patchLevel));
            Click(Control(wizard, kBtnCancel));
            DWORD code = 99;
            ASSERT_TRUE(app->WaitExit(10s, &code));
            EXPECT_EQ(code, 9u);
            EXPECT_EQ(Installed(setup, "first.txt"), std::string(10, '1'));
        } else {
            // The run is undone, and the message says so before the wizard closes.
            HWND rolledBack = app->WaitWindow(ui::kMessageFormClass, 30s);
            ASSERT_TRUE(rolledBack);
            EXPECT_EQ(Text(Control(rolledBack, ui::kMessageTextId)),
                      "The update was stopped. Nothing was changed: the files of Demo Product are as they were "
                      "before the update.");
            Screenshot(rolledBack, "e2e-run-rolled-back");
            Click(Control(rolledBack, ui::kResultOk));
            DWORD code = 99;
            ASSERT_TRUE(app->WaitExit(10s, &code));
            EXPECT_EQ(code, 4u);
            EXPECT_EQ(Installed(setup, "last.txt"), "<missing>");
            // first.txt comes before the locked file in the package, so its absence shows the
            // undo, while last.txt's turn had not come.
            EXPECT_EQ(Installed(setup, "first.txt"), "<missing>");
            EXPECT_FALSE(setup.ReadValue("PatchLevel", patchLevel));
        }
        // Closed only after the program has ended, so the file stays locked through the whole run,
        // and before the read below, which the exclusive handle would also refuse.
        CloseHandle(held);
        EXPECT_EQ(Installed(setup, "locked.txt"), "old content");
        EXPECT_TRUE(app->WaitExit(10s));
    }
}

// Only the registry write is made to fail, so the test shows that recording the level is part of
// the run: when it cannot be done, a.txt must not stay behind.
TEST(InstallEndToEnd, APatchLevelTheRegistryRefusesUndoesTheRunAndIsReported) {
    SetupFolder setup;
    // Wine, like Windows, cannot create a lasting key below a volatile one.
    const std::string parent = setup.RegRoot() + "\\Volatile";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, parent.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // A volatile key outlives its handle and stays until its hive is unloaded, so closing it here
    // does not remove the obstacle.
    RegCloseKey(key);
    auto values = setup.Values();
    // RegRoot is moved to a Product key below the volatile one. That key does not exist, so the
    // program has to create it to record the level, and cannot.
    for (auto& [k, v] : values)
        if (k == "RegRoot") v = parent + "\\Product";
    // No install folder can be read from the missing key either, so DefaultPath supplies the one
    // the Folder page starts with.
    values.push_back({"DefaultPath", setup.InstallFolder()});
    setup.WritePackage(PackageDesc(values, {{"a.txt", "", "a", {}}}));

    auto app = setup.Start();
    HWND wizard = StartInstallation(*app);
    ASSERT_TRUE(wizard);
    HWND message = app->WaitWindow(ui::kMessageFormClass, 30s);
    ASSERT_TRUE(message);
    EXPECT_EQ(Text(Control(message, ui::kMessageTextId)),
              "The update's patch level could not be recorded in the registry key HKEY_CURRENT_USER\\" + parent +
                  "\\Product, so the update was undone. Nothing was changed.");
    Screenshot(message, "e2e-patch-level-not-recorded");
    Click(Control(message, ui::kResultCancel));
    DWORD code = 99;
    EXPECT_TRUE(app->WaitExit(10s, &code));
    EXPECT_EQ(Installed(setup, "a.txt"), "<missing>");
    EXPECT_EQ(code, 6u);
}

namespace {

// Sends WM_NULL to window (waiting up to a second for each answer, as Windows does before
// it calls a window "Not Responding") until stop says so; counts the probes, the ones
// left unanswered and the longest wait for an answer (Wine's timeout is not always kept).
struct Probe {
    int sent = 0;
    int unanswered = 0;
    std::chrono::milliseconds longest{0};
    void Run(HWND window, const std::function<bool()>& stop) {
        while (!stop() && IsWindow(window)) {
            DWORD_PTR result = 0;
            ++sent;
            const auto start = std::chrono::steady_clock::now();
            // A zero result means a timeout or a failed send. If the window was destroyed during
            // the call, IsWindow is false and the probe is not counted as unanswered.
            if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result) && IsWindow(window))
                ++unanswered;
            longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start));
            Sleep(50);
        }
    }
};

// Bytes that deflate well, yet not all alike.
std::string Compressible(size_t size) {
    std::string bytes(size, '\0');
    // The rest stays zero, with one letter every 4096 bytes: a at 0, b at 4096, z at 102400, then
    // a again at 106496.
    for (size_t i = 0; i < size; i += 4096) bytes[i] = static_cast<char>('a' + i / 4096 % 26);
    return bytes;
}

}  // namespace

// A run of 96 MiB: the wizard and the /passive window answer the system throughout the
// copy, and the bar still reaches its end.
TEST(InstallEndToEnd, TheWindowAnswersTheSystemThroughoutTheCopyOfALargePackage) {
    for (bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "/passive" : "wizard");
        SetupFolder setup;
        std::vector<NodeDesc> files;
        // Six files of 16 MiB (16 << 20 bytes) each; the size is what makes the copy last long
        // enough for several probes to fall inside it.
        for (int i = 0; i < 6; ++i) files.push_back({"data\\part" + std::to_string(i) + ".bin", "", Compressible(16 << 20), {}});
        setup.WritePackage(PackageDesc(setup.Values(), files));
        Probe probe;
        DWORD code = 99;
        if (passive) {
            // InputIdle could hold the test back for up to five seconds while the copy runs; None
            // lets the probes begin as soon as the window shows.
            auto app = setup.Start("/passive", StartWait::None);
            HWND progress = app->WaitWindow(ui::kProgressFormClass, 60s);
            ASSERT_TRUE(progress);
            probe.Run(progress, [&] { return !Visible(progress); });
            ASSERT_TRUE(app->WaitExit(60s, &code));
        } else {
            auto app = setup.Start();
            HWND wizard = StartInstallation(*app);
            ASSERT_TRUE(wizard);
            probe.Run(wizard, [&] { return PageShown(wizard, 4); });
            EXPECT_EQ(ProgressPosition(Control(wizard, kBarProgress)), 100);
            EXPECT_EQ(Text(Control(wizard, kLCopyFile)), "data\\part5.bin");
            Click(Control(wizard, kBtnCancel));
            ASSERT_TRUE(app->WaitExit(30s, &code));
        }
        EXPECT_EQ(code, 0u);
        std::printf("%d probes during the copy\n", probe.sent);
        // Without a minimum, a copy that ended at once would pass the two checks below without
        // having tested anything.
        EXPECT_GE(probe.sent, 3) << "the copy was over before it could be probed";
        EXPECT_EQ(probe.unanswered, 0);
        // Backs up the count above: a slow answer fails here even when the call did not report a
        // timeout.
        EXPECT_LT(probe.longest, 1000ms);
        EXPECT_EQ(Installed(setup, "data\\part5.bin").size(), size_t{16} << 20);
    }
}
