// Start-up inside the test process: the package's name from the command line, the load
// with the loading window, the checks and their message, the root kept for the process.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/startup.h"
#include "base/file_stream.h"
#include "package/reader.h"
#include "platform/application.h"
#include "platform/gui_test.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "ui/busy.h"
#include "ui/info_form.h"
#include "ui/message_box.h"

using platform::App;

namespace {

class Startup : public GuiTest {};

// Builds a whole package in memory with one file entry whose data the caller picks: long noise for
// a load with progress to watch, the short default where only acceptance or refusal matters.
std::string ValidPackage(const std::string& fileData = "data") {
    return PackageBytes(PackageDesc(ValidContentValues(), {{"bin\\app.dll", "0", fileData, {}}}));
}

}  // namespace

// An empty first parameter still takes the package's place: with "" before other.upd the parser
// keeps the empty one, other.upd is not moved up, and the empty name becomes Data.upd in the
// program's folder.
TEST_F(Startup, PackageFileNameFollowsTheCommandLineRules) {
    const std::string folder = "C:\\Program\\";
    const struct {
        const wchar_t* commandLine;
        const char* expected;
    } cases[] = {
        {L"updsetup.exe", "C:\\Program\\Data.upd"},
        {L"\"C:\\Program\\updsetup.exe\"", "C:\\Program\\Data.upd"},
        {L"updsetup.exe \"\"", "C:\\Program\\Data.upd"},
        {L"updsetup.exe \"\" other.upd", "C:\\Program\\Data.upd"},
        {L"updsetup.exe sub\\p.upd", "C:\\Program\\sub\\p.upd"},
        {L"\"C:\\my dir\\updsetup.exe\" \"with space\\p.upd\" second", "C:\\Program\\with space\\p.upd"},
        {L"updsetup.exe   \t  spaced.upd  ", "C:\\Program\\spaced.upd"},
        {L"updsetup.exe C:\\abs\\p.upd", "C:\\abs\\p.upd"},  // absolute: as given
        {L"updsetup.exe \\\\server\\share\\p.upd", "\\\\server\\share\\p.upd"},
        {L"updsetup.exe /quiet /log=x.log sub\\p.upd", "C:\\Program\\sub\\p.upd"},  // switches are not the package
        // A literal quote: the parameter is refused (exit code 87 before any package is looked
        // for), so it names no package.
        {L"updsetup.exe \"a\\\"b.upd\"", "C:\\Program\\Data.upd"},
        {L"updsetup.exe a\\\\\\\\\"b c\".upd", "C:\\Program\\a\\\\b c.upd"},
        {L"updsetup.exe dir\\\\p.upd", "C:\\Program\\dir\\\\p.upd"},
        {L"updsetup.exe x\"y z\"w", "C:\\Program\\xy zw"},
    };
    // Runs the real chain of split, parse and path, so a case covers all three together. For x"y
    // z"w the split drops the quotes but keeps the blank between them, giving xy zw, and the path
    // step then puts the folder in front.
    auto packageFileName = [&](const wchar_t* commandLine) {
        return app::PackagePath(app::ParseCommandLine(app::SplitCommandLine(commandLine)).package, folder);
    };
    for (const auto& c : cases) {
        std::string expected = c.expected;
        EXPECT_EQ(packageFileName(c.commandLine), expected);
    }
    // The command line is read wide: any script reaches the program whole, as UTF-8.
    EXPECT_EQ(packageFileName(L"x.exe caf\u00e9.upd"), "C:\\Program\\caf\xC3\xA9.upd");
    // Two-byte and three-byte forms in one name: U+0417 becomes D0 97, while the full-width U+FF21
    // becomes EF BC A1.
    EXPECT_EQ(packageFileName(L"x.exe \u0417\u0430\u0436\\\uff21.upd"),
              "C:\\Program\\\xD0\x97\xD0\xB0\xD0\xB6\\\xEF\xBC\xA1.upd");
}

TEST_F(Startup, TheLoadingWindowShowsProgressUnderTheBusyCursorAndHidesAfterwards) {
    TempDir dir;
    const std::string path = dir.File("big.upd");
    // The data has to be long enough for the load to pump messages partway, because the position
    // seen then must lie strictly between 0 and 100.
    const std::string noise = NoiseBytes(300000);
    WriteFileBytes(path, ValidPackage(noise));

    // A window whose message runs at the first pump of the load, to see the state then.
    struct Observer : platform::Form {
        bool seen = false;
        bool visible = false;
        // Depth and position start at values the checks below reject, so a field that was never
        // filled in cannot pass for a real reading.
        int depth = -1, cursor = 99, position = -1;
        LRESULT HandleMessage(UINT message, WPARAM w, LPARAM l) override {
            // This runs inside the load, so it only records what it sees; the expectations wait
            // until the load has returned.
            if (message == WM_APP && !seen) {
                seen = true;
                // The loading window may not exist yet when the message arrives. The null test
                // turns that into a failed expectation instead of a crash.
                visible = ui::LoadWindow() && IsWindowVisible(ui::LoadWindow()->Handle());
                depth = ui::BusyDepth();
                cursor = App().Cursor();
                position = ui::LoadWindow() ? ui::LoadWindow()->prgBar.Position() : -1;
                return 0;
            }
            return Form::HandleMessage(message, w, l);
        }
    } observer;
    observer.Create();
    // Posted, not sent: a sent message would be handled at once, before the load starts, while a
    // posted one stays in the queue until the load pumps messages.
    PostMessageA(observer.Handle(), WM_APP, 0, 0);

    std::string failure;
    // The caller owns this root, and it is freed at the end of the test, unlike the plain pointer
    // that GetUpdContent hands out.
    std::unique_ptr<package::TUpdContent> root = app::LoadPackageShowingProgress(path, {}, failure);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetContentValue("Title"), "Demo Update 1.1");
    ASSERT_EQ(package::FileEntryCount(*root), 1);
    EXPECT_EQ(package::FileEntry(*root, 0).Data->Bytes().size(), noise.size());

    // Stops here if the message never ran, since the recorded values would then say nothing about
    // the load.
    ASSERT_TRUE(observer.seen) << "no messages ran during the load";
    EXPECT_TRUE(observer.visible);
    EXPECT_EQ(observer.depth, 1);
    EXPECT_EQ(observer.cursor, platform::kCursorHourGlass);
    EXPECT_GT(observer.position, 0);
    EXPECT_LT(observer.position, 100);

    // The window outlives the load: it is hidden, not destroyed, so its final position and place
    // can still be read.
    ASSERT_NE(ui::LoadWindow(), nullptr);
    EXPECT_EQ(ui::LoadWindow()->prgBar.Position(), 100);
    EXPECT_FALSE(IsWindowVisible(ui::LoadWindow()->Handle()));
    EXPECT_EQ(ui::LoadWindow()->Left(), -10000);
    EXPECT_EQ(ui::BusyDepth(), 0);
    EXPECT_EQ(App().Cursor(), platform::kCursorDefault);
}

TEST_F(Startup, AFailedLoadHidesTheLoadingWindowAndClearsTheBusyState) {
    TempDir dir;
    const std::string path = dir.File("bad.upd");
    std::string bytes = ValidPackage(NoiseBytes(200000));
    // Keeps the first half, so the file exists and opens but its data ends too early.
    bytes.resize(bytes.size() / 2);  // cut short
    WriteFileBytes(path, bytes);
    std::string failure;
    EXPECT_EQ(app::LoadPackageShowingProgress(path, {}, failure), nullptr);
    // Only the fixed part of the reason is compared; the detail after the colon is left open.
    EXPECT_NE(failure.find("cannot be read: "), std::string::npos) << failure;
    ASSERT_NE(ui::LoadWindow(), nullptr);
    EXPECT_FALSE(IsWindowVisible(ui::LoadWindow()->Handle()));
    EXPECT_EQ(ui::BusyDepth(), 0);
    EXPECT_EQ(App().Cursor(), platform::kCursorDefault);
}

TEST_F(Startup, APackageHeldOpenWithoutSharingDoesNotLoad) {
    TempDir dir;
    const std::string path = dir.File("held.upd");
    WriteFileBytes(path, ValidPackage());
    {
        // The inner block closes the handle before the second load. That load must succeed, which
        // shows the first refusal came from the open handle and not from the file.
        base::FileStream holder = base::FileStream::OpenRead(path, base::Share::None);
        EXPECT_EQ(package::LoadUpdContent(path), nullptr);
    }
    EXPECT_NE(package::LoadUpdContent(path), nullptr) << "still refused once the other handle is closed";
}

TEST_F(Startup, ASealedProgramRefusesAnyOtherPackageAndSaysWhy) {
    TempDir dir;
    const std::string path = dir.File("other.upd");
    WriteFileBytes(path, ValidPackage());
    package::seal::Seal sealed;
    sealed.state = package::seal::SealState::Sealed;  // to a digest of zeros: no real package
    // The size matches the file on disk, so a size check cannot refuse it and only the digest is
    // left to differ.
    sealed.packageSize = ValidPackage().size();
    package::seal::Seal otherSize = sealed;
    otherSize.packageSize = 1;
    // Put together at run time because it holds the real size. The table below keeps only its
    // c_str(), so this string has to outlive the table.
    const std::string otherSizeReason =
        "is refused: this program is sealed to a package of 1 bytes, this one has " + std::to_string(sealed.packageSize);
    package::seal::Seal damaged;
    damaged.state = package::seal::SealState::Damaged;
    damaged.problem = "cut short";
    const struct {
        const char* name;
        // A reference, not a copy: the seals above must stay alive while the cases run.
        const package::seal::Seal& seal;
        const char* reason;
    } cases[] = {
        {"sealed to another", sealed, "is refused: this program is sealed to another package"},
        {"sealed to another size, refused before the load", otherSize, otherSizeReason.c_str()},
        {"damaged seal", damaged, "is refused: this program's seal is damaged (cut short)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string failure;
        EXPECT_EQ(app::LoadPackageShowingProgress(path, c.seal, failure), nullptr);
        EXPECT_EQ(failure, c.reason);
    }
}

TEST_F(Startup, GetUpdContentLoadsOnceAndKeepsTheRoot) {
    TempDir dir;
    const std::string path = dir.File("Data.upd");
    std::string failure;
    // A failed attempt is not remembered: the same call succeeds below once the file has been
    // written.
    EXPECT_EQ(app::GetUpdContent(path, {}, true, failure), nullptr);
    EXPECT_EQ(failure, "is not there");

    WriteFileBytes(path, ValidPackage());
    const package::TUpdContent* first = app::GetUpdContent(path, {}, true, failure);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FileName, path);
    ASSERT_NE(ui::LoadWindow(), nullptr);
    EXPECT_FALSE(IsWindowVisible(ui::LoadWindow()->Handle()));
    // A marker: if a later call showed progress again and set its own text, this one would be
    // gone.
    ui::LoadWindow()->SetText("not shown again");

    // With the file gone, a second read could not succeed, so getting the same pointer back proves
    // that the kept root was returned.
    ASSERT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_EQ(app::GetUpdContent(path, {}, true, failure), first) << "the file was read again";
    EXPECT_EQ(ui::LoadWindow()->Text(), "not shown again") << "the loading window came back";
}
