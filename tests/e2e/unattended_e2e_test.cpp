// The real updsetup.exe run unattended (/quiet, /passive) and with the other switches:
// the exit code of every outcome, the windows seen while it ran (none at all for
// /quiet), the log's lines, /dir over the registry, quoting with blanks, switches that
// are not valid, /?, and the wizard's own mends (exit codes, queued input, absolute
// package paths).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "e2e/setup_fixture.h"
#include "platform/elevation.h"
#include "platform/final_path.h"
#include "platform/object_security.h"
#include "platform/system_info.h"
#include "support/registry_lock.h"
#include "ui/info_form.h"
#include "ui/main_form_ids.h"
#include "ui/message_box.h"
#include "ui/progress_form.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// Every visible window class the program showed, polled until it ended.
struct Watched {
    DWORD code = 99;
    bool ended = false;
    std::set<std::string> seen;
};

Watched RunWatched(Process& app, Timeout timeout = 60s) {
    Watched result;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        for (HWND window : app.Windows()) {
            // A window destroyed between the search and this read has no class any more.
            if (std::string name = ClassName(window); !name.empty()) result.seen.insert(name);
        }
        if (app.WaitExit(0ms, &result.code)) {
            result.ended = true;
            break;
        }
        Sleep(1);
    }
    return result;
}

std::string Seen(const std::set<std::string>& classes) {
    std::string text;
    for (const auto& name : classes) text += (text.empty() ? "" : ",") + name;
    return text;
}

// The log's lines without their time stamps; each stamp is checked on the way.
std::vector<std::string> LogLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "a line without CRLF: " << line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // "YYYY-MM-DD hh:mm:ss.mmm "
        const bool stamped = line.size() >= 24 && line[4] == '-' && line[7] == '-' && line[10] == ' ' &&
                             line[13] == ':' && line[16] == ':' && line[19] == '.' && line[23] == ' ';
        EXPECT_TRUE(stamped) << line;
        lines.push_back(stamped ? line.substr(24) : line);
    }
    return lines;
}

// True when a line begins with each prefix, in this order (other lines may come between).
::testing::AssertionResult HasInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& prefixes) {
    size_t at = 0;
    for (const std::string& prefix : prefixes) {
        while (at < lines.size() && lines[at].rfind(prefix, 0) != 0) ++at;
        if (at == lines.size()) {
            std::string all;
            for (const auto& l : lines) all += "\n  " + l;
            return ::testing::AssertionFailure() << "no line \"" << prefix << "...\" in order in:" << all;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

std::string Installed(const std::string& folder, const std::string& relative) {
    const std::string path = folder + "\\" + relative;
    return fs::exists(path) ? ReadFileBytes(path) : "<missing>";
}

// chattr on a folder (immutable: no entry can be made in it, root included), waited
// for by a mark the command leaves; Wine starts the Unix shell itself.
bool Chattr(const std::string& flag, const std::string& folder) {
    return RunUnixShell("chattr " + flag + " '" + UnixPath(folder) + "'");
}

enum class Outcome { Clean, NoPackage, Corrupt, Running, BadFolder, LockedFile, LooseHeld, RegistryRefuses,
                     FolderNotWritable, AlreadyInstalled, AnotherRun, WrongBase };

// Writes a REG_SZ value under the setup's RegRoot.
void WriteValue(const SetupFolder& setup, const std::string& name, const std::string& value) {
    const std::wstring text = base::Wide(value);
    RegSetKeyValueW(HKEY_CURRENT_USER, base::Wide(setup.RegRoot()).c_str(), base::Wide(name).c_str(), REG_SZ,
                    text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// The proof a wizard hands its elevated copy, held by this process as the wizard holds it.
const platform::ElevationProof& Proof() {
    static const platform::ElevationProof proof;
    return proof;
}

// Holds the installation's run lock, as another copy of the program would; nothing when
// it cannot.
HANDLE HoldRunLock(const std::string& folder) {
    CreateDirectoryA((folder + "\\.update-backup").c_str(), nullptr);
    HANDLE lock = CreateFileA((folder + "\\.update-backup\\lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    return lock == INVALID_HANDLE_VALUE ? nullptr : lock;
}

// Lets it go, and the backup folder made for it.
void LetRunLock(HANDLE lock, const std::string& folder) {
    CloseHandle(lock);
    RemoveDirectoryA((folder + "\\.update-backup").c_str());
}

// One outcome made ready in a fresh setup folder; undone when it goes.
class Situation {
public:
    Situation(SetupFolder& setup, Outcome outcome) : setup_(setup), outcome_(outcome) {
        auto values = setup.Values();
        std::vector<NodeDesc> files;
        // Enough files that a window up for the run is up long enough to be seen.
        for (int i = 0; i < 60; ++i) files.push_back({"bin\\f" + std::to_string(i) + ".dll", "", "bytes of " + std::to_string(i), {}});
        files.push_back({"readme.txt", std::to_string(0x52EE4BC6), "read me", {}});
        switch (outcome) {
        case Outcome::Clean: break;
        case Outcome::NoPackage: return;
        case Outcome::Corrupt:
            WriteFileBytes(setup.Folder() + "Data.upd", "not a package at all");
            return;
        case Outcome::Running:
            for (auto& [k, v] : values)
                if (k == "ProductType") v = "0";  // recognised by "%App%Running%Ravendel%2"
            marker_ = CreateWindowA("STATIC", "%App%Running%Ravendel%2 - report.dwr", 0, 0, 0, 10, 10, nullptr,
                                    nullptr, nullptr, nullptr);
            break;
        case Outcome::BadFolder:
            DeleteFileA((setup.InstallFolder() + "\\Demo.exe").c_str());
            break;
        case Outcome::LockedFile:
            WriteFileBytes(setup.InstallFolder() + "\\readme.txt", "old");
            held_ = CreateFileA((setup.InstallFolder() + "\\readme.txt").c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
            break;
        case Outcome::LooseHeld:
            setup.WriteLoose("loose.txt", "loose");
            files.push_back({"loose.txt", "", "", {}});
            held_ = CreateFileA((setup.Folder() + "loose.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr);
            break;
        case Outcome::RegistryRefuses: {
            // Wine, like Windows, cannot create a lasting key below a volatile one.
            const std::string parent = setup.RegRoot() + "\\Volatile";
            HKEY key = nullptr;
            RegCreateKeyExA(HKEY_CURRENT_USER, parent.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr);
            RegCloseKey(key);
            for (auto& [k, v] : values)
                if (k == "RegRoot") v = parent + "\\Product";
            values.push_back({"DefaultPath", setup.InstallFolder()});
            break;
        }
        case Outcome::FolderNotWritable:
            immutable_ = Chattr("+i", setup.InstallFolder());
            break;
        case Outcome::AlreadyInstalled:
            for (auto& [k, v] : values)
                if (k == "PatchLevel") WriteValue(setup, "PatchLevel", v);
            break;
        case Outcome::AnotherRun:
            lock_ = HoldRunLock(setup.InstallFolder());
            break;
        case Outcome::WrongBase:
            values.push_back({"AppliesTo", "6; (none)"});
            WriteValue(setup, "PatchLevel", "5");
            break;
        }
        setup.WritePackage(PackageDesc(values, files));
    }
    ~Situation() {
        if (marker_) DestroyWindow(marker_);
        if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
        if (immutable_) Chattr("-i", setup_.InstallFolder());
        if (lock_) LetRunLock(lock_, setup_.InstallFolder());
    }
    bool Ready() const {
        if (outcome_ == Outcome::LockedFile || outcome_ == Outcome::LooseHeld) return held_ != INVALID_HANDLE_VALUE;
        if (outcome_ == Outcome::FolderNotWritable) return immutable_;
        if (outcome_ == Outcome::AnotherRun) return lock_ != nullptr;
        return true;
    }

private:
    SetupFolder& setup_;
    Outcome outcome_;
    HWND marker_ = nullptr;
    HANDLE held_ = INVALID_HANDLE_VALUE;
    bool immutable_ = false;
    HANDLE lock_ = nullptr;
};

struct OutcomeCase {
    const char* name;
    Outcome outcome;
    DWORD code;
    bool runs;                       // the installation run began (the passive progress window shows)
    std::vector<std::string> log;    // line prefixes, in order
};

const std::vector<OutcomeCase>& OutcomeCases() {
    static const std::vector<OutcomeCase> cases = {
        {"clean", Outcome::Clean, 0, true,
         {"==== updsetup ", "Program: ", "Command line: ", "User: ", "Package: ",
          "Check: the package passed: \"Demo Update 1.1\", 61 file entries", "Previous patch level: none recorded",
          "Folder: ", "Check: the folder is a valid installation", "Check: the product is not running",
          "Check: the folder can be written to", "Written: ", "Written: ", "Patch level recorded: HKEY_CURRENT_USER\\",
          "Outcome: the update was installed and its patch level recorded", "Exit code: 0"}},
        {"missing package", Outcome::NoPackage, 1, false,
         {"Package: ", "Check: the package is not there", "Outcome: the package is missing, corrupt or refused",
          "Exit code: 1"}},
        {"corrupt package", Outcome::Corrupt, 1, false,
         {"Package: ", "Check: the package cannot be read: ", "Exit code: 1"}},
        {"product running", Outcome::Running, 2, false,
         {"Check: the package passed", "Check: the product is running", "Outcome: the product is running",
          "Exit code: 2"}},
        {"not an installation", Outcome::BadFolder, 3, false,
         {"Folder: ", "Check: the folder is not a valid installation of Demo Product: ", "Exit code: 3"}},
        {"a locked file", Outcome::LockedFile, 4, true,
         {"Written: ", "Failed: ", "Failed: ", "Failed: ", "Failed: ", "Failed: ", "Stopped at: ",
          "Outcome: a file could not be written", "Exit code: 4"}},
        {"a loose file held", Outcome::LooseHeld, 5, true,
         {"Installation started", "Error: ", "Outcome: an unexpected error ended the run", "Exit code: 5"}},
        {"registry refuses", Outcome::RegistryRefuses, 6, true,
         {"Written: ", "Patch level NOT recorded: HKEY_CURRENT_USER\\", "Exit code: 6"}},
        {"folder not writable", Outcome::FolderNotWritable, 8, false,
         {"Check: the folder is a valid installation", "Check: the folder cannot be written to", "Exit code: 8"}},
        {"already installed", Outcome::AlreadyInstalled, 10, false,
         {"Check: the package passed", "Previous patch level: 7 (HKEY_CURRENT_USER\\",
          "Check: the installation is already at patch level 7", "Outcome: the installation is already at this patch level",
          "Exit code: 10"}},
        {"not the base the update applies to", Outcome::WrongBase, 11, false,
         {"Previous patch level: 5 (HKEY_CURRENT_USER\\", "Check: the folder is a valid installation",
          "Check: the update does not apply to the installation's patch level 5 (AppliesTo: 6; (none))",
          "Outcome: the installation is not at a patch level this update applies to; nothing was written",
          "Exit code: 11"}},
        {"another run", Outcome::AnotherRun, 12, false,
         {"Check: the folder can be written to", "Check: another update of this installation is running: ",
          "Outcome: another update of this installation is running", "Exit code: 12"}},
    };
    return cases;
}

}  // namespace

TEST(UnattendedEndToEnd, QuietEndsWithTheCodeOfEveryOutcomeAndNeverShowsAWindow) {
    for (const OutcomeCase& c : OutcomeCases()) {
        SCOPED_TRACE(c.name);
        SetupFolder setup;
        Situation situation(setup, c.outcome);
        ASSERT_TRUE(situation.Ready());
        const std::string log = setup.Folder() + "run.log";
        auto app = setup.Start("/quiet \"/log=" + log + "\"", StartWait::None);
        Watched run = RunWatched(*app);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.code, c.code);
        EXPECT_TRUE(run.seen.empty()) << "windows seen: " << Seen(run.seen);
        const auto lines = LogLines(log);
        EXPECT_TRUE(HasInOrder(lines, c.log));
        EXPECT_TRUE(HasInOrder(lines, {"Mode: quiet"}));

        std::string patchLevel;
        EXPECT_EQ(setup.ReadValue("PatchLevel", patchLevel), c.code == 0 || c.code == 10 || c.code == 11);
        if (c.code == 11) {
            EXPECT_EQ(patchLevel, "5") << "the level stays as it was";
        }
        if (c.code == 0) {
            EXPECT_EQ(Installed(setup.InstallFolder(), "bin\\f7.dll"), "bytes of 7");
            EXPECT_EQ(Installed(setup.InstallFolder(), "readme.txt"), "read me");
            EXPECT_TRUE(HasInOrder(lines, {"Written: " + setup.InstallFolder() +
                                           "\\readme.txt (7 bytes, date 2021-07-14 09:30:12)"}));
        }
        if (c.code == 6) {
            // The registry's own reason, not only that it refused.
            bool why = false;
            for (const std::string& line : lines)
                why = why || (line.starts_with("Patch level NOT recorded: ") && line.find("(Failed to create key") != std::string::npos);
            EXPECT_TRUE(why);
        }
        if (c.code == 4) {
            EXPECT_EQ(Installed(setup.InstallFolder(), "bin\\f0.dll"), "<missing>") << "files before it were undone";
            EXPECT_TRUE(HasInOrder(lines, {"Rolled back: nothing was changed"}));
            EXPECT_TRUE(HasInOrder(lines, {"Failed: " + setup.InstallFolder() + "\\readme.txt (try 5): "}));
        }
        if (c.code == 2 || c.code == 3 || c.code == 8 || c.code == 1 || c.code == 10 || c.code == 11 || c.code == 12) {
            EXPECT_EQ(Installed(setup.InstallFolder(), "bin\\f0.dll"), "<missing>");
        }
    }
}

// Anybody may make a named kernel object, so a lock that was one could be held by a process
// that cannot write the installation, and every update of it then ended with 12. Held
// under the name such a lock had (the FNV-1a hash of the folder's final path, folded),
// it keeps no run waiting: the lock is a file that only who can write the folder can make.
TEST(UnattendedEndToEnd, AProcessHoldingTheLocksFormerNameKeepsNoRunWaiting) {
    SetupFolder setup;
    Situation situation(setup, Outcome::Clean);
    ASSERT_TRUE(situation.Ready());
    const std::string finalPath =
        platform::ResolvedPathOf(platform::OpenToQuery(platform::LongPathOf(setup.InstallFolder())));
    ASSERT_FALSE(finalPath.empty());
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (char16_t unit : base::FoldedName(finalPath))
        for (uint8_t byte : {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)})
            hash = (hash ^ byte) * 0x100000001b3ULL;
    char name[64];
    snprintf(name, sizeof name, "Global\\UpdSetup.Run.%016llx", static_cast<unsigned long long>(hash));
    HANDLE squatter = CreateMutexA(nullptr, TRUE, name);
    ASSERT_NE(squatter, nullptr);
    for (const char* arguments : {"/quiet", "/undo /quiet"}) {
        SCOPED_TRACE(arguments);
        auto app = setup.Start(arguments, StartWait::None);
        EXPECT_EQ(ExitCode(*app), 0u);
    }
    CloseHandle(squatter);
}

TEST(UnattendedEndToEnd, PassiveShowsOnlyItsProgressAndEndsWithTheSameCodes) {
    for (const OutcomeCase& c : OutcomeCases()) {
        SCOPED_TRACE(c.name);
        SetupFolder setup;
        Situation situation(setup, c.outcome);
        ASSERT_TRUE(situation.Ready());
        const std::string log = setup.Folder() + "passive.log";
        auto app = setup.Start("/passive \"/log=" + log + "\"", StartWait::None);
        Watched run = RunWatched(*app);
        EXPECT_TRUE(HasInOrder(LogLines(log), {"Mode: passive"}));
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.code, c.code);
        // The progress window once the run began; besides it at most the loading window
        // (too brief to be caught for a small package): no wizard and no message.
        EXPECT_EQ(run.seen.count(ui::kProgressFormClass), c.runs ? 1u : 0u) << Seen(run.seen);
        std::set<std::string> others = run.seen;
        others.erase(ui::kProgressFormClass);
        others.erase(ui::kInfoFormClass);
        EXPECT_TRUE(others.empty()) << Seen(others);
        if (c.outcome == Outcome::NoPackage) {
            EXPECT_TRUE(run.seen.empty()) << Seen(run.seen);
        }
    }
}

TEST(UnattendedEndToEnd, ThePassiveProgressWindowShowsTheBarAndTheFileAndCloses) {
    SetupFolder setup;
    std::vector<NodeDesc> files;
    for (int i = 0; i < 400; ++i) files.push_back({"data\\file" + std::to_string(i) + ".bin", "", std::string(20000, char('a' + i % 26)), {}});
    setup.WritePackage(PackageDesc(setup.Values(), files));
    auto app = setup.Start("-PASSIVE", StartWait::None);
    HWND progress = app->WaitWindow(ui::kProgressFormClass, 30s);
    ASSERT_TRUE(progress);
    // The run takes no messages, so the texts are read as the system keeps them
    // (GetWindowText of another process's window sends nothing).
    auto storedText = [](HWND window) {
        char text[MAX_PATH] = {};
        GetWindowTextA(window, text, sizeof text);
        return std::string(text);
    };
    EXPECT_EQ(storedText(progress), "Demo Update 1.1");
    EXPECT_TRUE(Visible(Control(progress, ui::kProgressBarId)));
    EXPECT_TRUE(
        WaitUntil([&] { return storedText(Control(progress, ui::kProgressFileId)).rfind("data\\file", 0) == 0; }, 10s));
    Screenshot(progress, "e2e-passive-progress");
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(progress) || !Visible(progress); }, 60s)) << "it closes by itself";
    DWORD code = 99;
    ASSERT_TRUE(app->WaitExit(60s, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Installed(setup.InstallFolder(), "data\\file399.bin"), std::string(20000, char('a' + 399 % 26)));
}

TEST(UnattendedEndToEnd, DirOverridesTheRegistryAndQuotedPathsWithBlanksWork) {
    SetupFolder setup;
    const std::string other = setup.Folder() + "Other Place\\Demo Writer";
    fs::create_directories(other);
    WriteFileBytes(other + "\\Demo.exe", "MZ demo");
    fs::create_directories(setup.Folder() + "my packages");
    setup.WritePackage(PackageDesc(setup.Values(), {{"a.txt", "", "new a", {}}}), "my packages\\The Update.upd");
    const std::string log = setup.Folder() + "log folder with blanks\\run 1.log";
    fs::create_directories(setup.Folder() + "log folder with blanks");

    auto app = setup.Start("\"my packages\\The Update.upd\" -Quiet \"/DIR=" + other + "\" /log=\"" + log + "\"",
                           StartWait::None);
    Watched run = RunWatched(*app);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.code, 0u);
    EXPECT_EQ(Installed(other, "a.txt"), "new a");
    EXPECT_EQ(Installed(setup.InstallFolder(), "a.txt"), "<missing>") << "the registry's folder was used";
    const auto lines = LogLines(log);
    EXPECT_TRUE(HasInOrder(lines, {"Package: " + setup.Folder() + "my packages\\The Update.upd (",
                                   "Folder: " + other + " (from /dir)", "Written: " + other + "\\a.txt (5 bytes",
                                   "Exit code: 0"}));

    // Without /dir the registry's folder; a /dir that is no installation is refused as the
    // Folder page refuses it, although the registry's would do. The first run recorded this
    // patch level: these runs repair (/force).
    auto again = setup.Start("\"my packages\\The Update.upd\" /quiet /force \"/log=" + log + "\"", StartWait::None);
    ASSERT_TRUE(again->WaitExit(30s));
    EXPECT_TRUE(HasInOrder(LogLines(log), {"Folder: " + setup.InstallFolder() + " (from the registry, "}));
    EXPECT_EQ(Installed(setup.InstallFolder(), "a.txt"), "new a");
    // Folder() ends in a backslash: doubled before the closing quote, or the quote would be
    // part of the value.
    auto refused =
        setup.Start("\"my packages\\The Update.upd\" /quiet /force \"/dir=" + setup.Folder() + "\\\"", StartWait::None);
    DWORD code = 99;
    ASSERT_TRUE(refused->WaitExit(30s, &code));
    EXPECT_EQ(code, 3u);
}

TEST(UnattendedEndToEnd, SwitchesThatAreNotValidAndTheUsage) {
    SetupFolder setup;
    setup.WritePackage(PackageDesc(setup.Values(), {{"a.txt", "", "a", {}}}));
    const struct {
        const char* arguments;
        DWORD code;
        const char* message;  // the start of the message shown; nullptr: no window at all
        const char* screenshot = nullptr;
    } cases[] = {
        {"/quiet /bogus", 87, nullptr},
        {"/quiet /passive", 87, nullptr},
        {"/quiet /?", 0, nullptr},
        // Nobody is there in /passive to answer a message.
        {"/passive /x", 87, nullptr},
        // A backslash before the closing quote swallows what follows into the value.
        {"\"/dir=C:\\x\\\" /quiet", 87, nullptr},
        {"\"/dir=C:\\x\\\" -Passive", 87, nullptr},
        {"\"C:\\pkgs\\\" /QUIET", 87, nullptr},
        // Other installers' silent switches: refused at once, and no window waits for anyone.
        {"/S", 87, nullptr},
        {"/VERYSILENT", 87, nullptr},
        {"/qn", 87, nullptr},
        {"/bogus", 87, "The command line is not valid: /bogus\r\n\r\nUsage: updsetup.exe [PACKAGE] [/quiet | /passive]"},
        {"-dir", 87, "The command line is not valid: -dir\r\n\r\nUsage: "},
        {"\"/dir=C:\\Program Files\\Product\\\"", 87,
         "The command line is not valid: this parameter holds a quotation mark:\r\n\r\n"
         "/dir=C:\\Program Files\\Product\"\r\n\r\nA backslash right before a closing quotation mark",
         "e2e-quote-refused"},
        {"/?", 0, "Usage: updsetup.exe [PACKAGE] [/quiet | /passive] [/dir=FOLDER]\r\n"
                "\t[/log[=FILE]] [/force] [/follow-links] [/nobackup | /undo] [/?]\r\n", "e2e-usage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto app = setup.Start(c.arguments, c.message ? StartWait::InputIdle : StartWait::None);
        if (!c.message) {
            Watched run = RunWatched(*app);
            ASSERT_TRUE(run.ended);
            EXPECT_EQ(run.code, c.code);
            EXPECT_TRUE(run.seen.empty()) << Seen(run.seen);
        } else {
            HWND box = app->WaitWindow(ui::kMessageFormClass);
            ASSERT_TRUE(box);
            EXPECT_EQ(Text(Control(box, ui::kMessageTextId)).rfind(c.message, 0), 0u)
                << Text(Control(box, ui::kMessageTextId));
            EXPECT_EQ(app->FindWindow(ui::kInfoFormClass, "", true), nullptr) << "the package was not read";
            if (c.screenshot) Screenshot(box, c.screenshot);
            PressKey(box, VK_ESCAPE);
            DWORD code = 99;
            ASSERT_TRUE(app->WaitExit(10s, &code));
            EXPECT_EQ(code, c.code);
        }
        EXPECT_EQ(Installed(setup.InstallFolder(), "a.txt"), "<missing>");
    }
}

// /log alone: a new log in the temporary folder under a name of the time and the process,
// which the log's last line gives; another installer's switch is named there with ours.
TEST(UnattendedEndToEnd, LogAloneWritesANewLogThatSaysWhereItIs) {
    SetupFolder setup;
    setup.WritePackage(PackageDesc(setup.Values(), {{"a.txt", "", "a", {}}}));
    for (const char* arguments : {"/quiet /log", "/log /S"}) {
        SCOPED_TRACE(arguments);
        std::set<std::string> before;
        // Wine's user runs elevated: the system's temporary folder, not the user's.
        const fs::path temp = base::Wide(platform::TemporaryFolder(platform::RunsPrivileged()));
        for (const auto& item : fs::directory_iterator(temp)) before.insert(item.path().filename().string());
        auto app = setup.Start(arguments, StartWait::None);
        Watched run = RunWatched(*app);
        ASSERT_TRUE(run.ended);
        EXPECT_TRUE(run.seen.empty()) << Seen(run.seen);
        std::vector<fs::path> made;
        for (const auto& item : fs::directory_iterator(temp)) {
            const std::string name = item.path().filename().string();
            if (!before.contains(name) && name.starts_with("updsetup-") && name.ends_with(".log")) made.push_back(item.path());
        }
        ASSERT_EQ(made.size(), 1u);
        const auto lines = LogLines(made[0].string());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().substr(lines.back().find("This log: ")), "This log: " + made[0].string());
        if (run.code == 87) EXPECT_TRUE(HasInOrder(lines, {"Not a valid parameter: /S -- another installer's switch"}));
        else EXPECT_EQ(run.code, 0u);
        fs::remove(made[0]);
    }
}

// The trailing backslash of a quoted folder, as scripts write it: the /quiet it swallowed
// still keeps every window away, and the log before it names the mistake.
TEST(UnattendedEndToEnd, AQuotedFolderEndingInABackslashIsRefusedWithoutAWindow) {
    SetupFolder setup;
    setup.WritePackage(PackageDesc(setup.Values(), {{"a.txt", "", "a", {}}}));
    const std::string log = setup.Folder() + "run.log";
    const std::string swallowedLog = setup.Folder() + "swallowed.log";
    const std::string folder = "\"/dir=" + setup.InstallFolder() + "\\\" /quiet";

    for (const std::string& arguments : {"/log=" + log + " " + folder, folder + " /log=" + swallowedLog}) {
        SCOPED_TRACE(arguments);
        auto app = setup.Start(arguments, StartWait::None);
        Watched run = RunWatched(*app);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.code, 87u);
        EXPECT_TRUE(run.seen.empty()) << Seen(run.seen);
        EXPECT_EQ(Installed(setup.InstallFolder(), "a.txt"), "<missing>");
    }
    const std::string refusal = "Not a valid parameter (it holds a quotation mark): /dir=" + setup.InstallFolder() +
                                "\" /quiet -- A backslash right before a closing quotation mark";
    const auto lines = LogLines(log);
    EXPECT_TRUE(HasInOrder(lines, {"Mode: quiet", refusal, "Exit code: 87"}));
    for (const std::string& line : lines) {
        if (line.rfind(refusal, 0) == 0) {
            EXPECT_NE(line.find(": \"/dir=" + setup.InstallFolder() + "\" or "), std::string::npos) << line;
        }
    }
    EXPECT_FALSE(fs::exists(swallowedLog)) << "a swallowed /log is no log";
}

TEST(WizardMendsEndToEnd, AnAbsolutePackagePathIsUsedAsGivenAndTheWizardLogs) {
    SetupFolder setup;
    TempDir elsewhere;
    const std::string package = elsewhere.File("pkg dir\\Abs.upd");
    fs::create_directories(elsewhere.File("pkg dir"));
    WriteFileBytes(package, PackageBytes(PackageDesc(setup.Values(), {{"a.txt", "", "abs", {}}})));
    const std::string log = setup.Folder() + "wizard.log";
    // /dir fills the Folder page in place of the registry's folder (which would do too).
    auto app = setup.Start("\"" + package + "\" /log=" + log + " \"/dir=" + setup.InstallFolder() + "\\\\\"");  // doubled before the quote
    HWND wizard = app->WaitWindow(ui::main_form_ids::kClassName, 30s);
    ASSERT_TRUE(wizard) << "the package at an absolute path was not found";
    HWND next = Control(wizard, ui::main_form_ids::kBtnNext);
    for (int page = 0; page < 3; ++page) {
        ASSERT_TRUE(WaitUntil([&] { return Visible(Control(wizard, ui::main_form_ids::kFirstPage + page)); }));
        if (page == 1) {
            EXPECT_EQ(Text(Control(wizard, ui::main_form_ids::kEdPath)), setup.InstallFolder() + "\\");
        }
        Click(next);
    }
    ASSERT_TRUE(WaitUntil([&] { return Visible(Control(wizard, ui::main_form_ids::kFirstPage + 4)); }, 30s));
    Click(Control(wizard, ui::main_form_ids::kBtnCancel));
    DWORD code = 99;
    ASSERT_TRUE(app->WaitExit(10s, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Installed(setup.InstallFolder(), "a.txt"), "abs");
    EXPECT_TRUE(HasInOrder(LogLines(log), {"Mode: interactive", "Package: " + package + " (", "Check: the package passed",
                                           // the Folder page is filled when the wizard shows
                                           "Folder: " + setup.InstallFolder() + "\\ (from /dir)",
                                           "Check: the product is not running",
                                           "Check: the folder is a valid installation: " + setup.InstallFolder() + "\\",
                                           "Written: " + setup.InstallFolder() + "\\a.txt (3 bytes",
                                           "Patch level recorded", "Exit code: 0"}));
}

TEST(WizardMendsEndToEnd, KeysPressedDuringTheCopyDoNotCloseTheDonePage) {
    SetupFolder setup;
    std::vector<NodeDesc> files;
    // Long enough a copy to press keys into: 1500 files.
    for (int i = 0; i < 1500; ++i) files.push_back({"d\\f" + std::to_string(i) + ".bin", "", std::string(4000, 'x'), {}});
    setup.WritePackage(PackageDesc(setup.Values(), files));
    auto app = setup.Start();
    HWND wizard = app->WaitWindow(ui::main_form_ids::kClassName, 30s);
    ASSERT_TRUE(wizard);
    auto page = [&](int n) { return Visible(Control(wizard, ui::main_form_ids::kFirstPage + n)); };
    HWND next = Control(wizard, ui::main_form_ids::kBtnNext);
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(WaitUntil([&] { return page(n); }));
        Click(next);
    }
    ASSERT_TRUE(WaitUntil([&] { return page(3); }, 30s));
    // Escape, space and a click on Close, queued while the window is busy copying.
    HWND close = Control(wizard, ui::main_form_ids::kBtnCancel);
    for (UINT key : {VK_ESCAPE, VK_SPACE, VK_RETURN}) {
        PostMessageA(close, WM_KEYDOWN, key, 0);
        PostMessageA(close, WM_KEYUP, key, 0xC0000000);
    }
    PostMessageA(close, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageA(close, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(page(3)) << "the copy was over before the keys were queued; make the package larger";
    ASSERT_TRUE(WaitUntil([&] { return page(4); }, 120s));
    Sleep(1500);
    EXPECT_TRUE(app->Running()) << "queued input closed the Done page";
    EXPECT_TRUE(IsWindow(wizard) && page(4));
    Click(close);
    DWORD code = 99;
    ASSERT_TRUE(app->WaitExit(10s, &code));
    EXPECT_EQ(code, 0u);
}

// ---- The log of a run, and the elevated copy's part of an update ----

TEST(LogEndToEnd, EachRunAppendsUnderItsHeaderInAFolderMadeForIt) {
    SetupFolder setup;
    setup.WritePackage(PackageDesc(setup.Values(), {{"a.txt", "", "new a", {}}}));
    const std::string log = setup.Folder() + "logs\\not yet\\there\\run.log";
    for (int run = 0; run < 2; ++run) {
        auto app = setup.Start("/quiet \"/log=" + log + "\"", StartWait::None);
        DWORD code = 99;
        ASSERT_TRUE(app->WaitExit(30s, &code));
        EXPECT_EQ(code, run == 0 ? 0u : 10u);
    }
    const auto lines = LogLines(log);
    // Both runs, whole and in order; the second saw the patch level the first recorded, and
    // so found the update installed already.
    EXPECT_TRUE(HasInOrder(lines, {"==== updsetup 1.0.0: quiet run ====", "Program: " + setup.Folder() + "updsetup.exe (not sealed)",
                                   "Command line: ", "Mode: quiet", "User: ", "Package: " + setup.Folder() + "Data.upd (",
                                   "Check: the package passed", "Previous patch level: none recorded (HKEY_CURRENT_USER\\" +
                                       setup.RegRoot() + ")",
                                   "Exit code: 0", "==== updsetup 1.0.0: quiet run ====",
                                   "Previous patch level: 7 (HKEY_CURRENT_USER\\",
                                   "Check: the installation is already at patch level 7", "Exit code: 10"}));
    EXPECT_EQ(lines.back(), "Exit code: 10") << "the exit code is the last line";
}

TEST(LogEndToEnd, NeverWritesThePackageTheProgramOrThroughALink) {
    SetupFolder setup;
    setup.WritePackage(PackageDesc(setup.Values(), {{"a.txt", "", "new a", {}}}));
    const std::string package = setup.Folder() + "Data.upd";
    const std::string program = setup.Folder() + "updsetup.exe";
    const std::string other = setup.Folder() + "precious.txt";
    WriteFileBytes(other, "keep me");
    ASSERT_TRUE(RunUnixShell("ln -s '" + UnixPath(other) + "' '" + UnixPath(setup.Folder() + "to-file.log") + "'"));
    ASSERT_TRUE(RunUnixShell("ln -s '" + UnixPath(package) + "' '" + UnixPath(setup.Folder() + "to-package.log") + "'"));
    const std::string packageBytes = ReadFileBytes(package);
    const std::string programBytes = ReadFileBytes(program);
    const struct {
        const char* name;
        std::string log;
    } cases[] = {
        {"the package", package},
        {"the program", program},
        {"a link to another file", setup.Folder() + "to-file.log"},
        {"a link to the package", setup.Folder() + "to-package.log"},
        {"a folder", setup.Folder() + "logs-folder"},
    };
    fs::create_directories(setup.Folder() + "logs-folder");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(setup.InstallFolder() + "\\a.txt");
        // Each run after the first repairs the same patch level.
        auto app = setup.Start("/quiet /force \"/log=" + c.log + "\"", StartWait::None);
        DWORD code = 99;
        ASSERT_TRUE(app->WaitExit(30s, &code));
        EXPECT_EQ(code, 0u) << "a log that cannot be kept never stops the update";
        EXPECT_EQ(Installed(setup.InstallFolder(), "a.txt"), "new a");
        EXPECT_EQ(ReadFileBytes(package), packageBytes);
        EXPECT_EQ(ReadFileBytes(program), programBytes);
        EXPECT_EQ(ReadFileBytes(other), "keep me");
    }
    // The links go on the Unix side too: the C++ library's folder removal under Wine
    // does not end on them.
    EXPECT_TRUE(RunUnixShell("rm -f '" + UnixPath(setup.Folder() + "to-file.log") + "' '" +
                             UnixPath(setup.Folder() + "to-package.log") + "'"));
}

TEST(ElevatedCopyEndToEnd, WritesTheFilesAndAppendsToTheLogButTouchesNoValueOfTheUsersHive) {
    SetupFolder setup;
    setup.WritePackage(PackageDesc(setup.Values(), {{"bin\\a.txt", "", "new a", {}}}));
    const std::string log = setup.Folder() + "run.log";
    WriteFileBytes(log, "");
    auto app = setup.Start("/elevated=" + Proof().Token() + " \"/dir=" + setup.InstallFolder() + "\" \"/log=" + log + "\"", StartWait::None);
    Watched run = RunWatched(*app);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.code, 0u);
    EXPECT_EQ(Installed(setup.InstallFolder(), "bin\\a.txt"), "new a");
    std::string patchLevel;
    EXPECT_FALSE(setup.ReadValue("PatchLevel", patchLevel)) << "the starting copy records it, in its own user's hive";
    EXPECT_EQ(run.seen.count(ui::kMessageFormClass), 0u);
    const auto lines = LogLines(log);
    EXPECT_TRUE(HasInOrder(lines, {"==== updsetup 1.0.0: elevated run ====", "Check: the package passed",
                                   "Folder: " + setup.InstallFolder() + " (from /dir)",
                                   "Check: the folder is a valid installation", "Written: ",
                                   "Outcome: the files were installed; the copy that started this one records the patch level",
                                   "Exit code: 0"}));
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("Previous patch level", 0), std::string::npos) << line;
}

TEST(ElevatedCopyEndToEnd, ChecksEverythingItIsHandedAgainAndRefusesSilently) {
    enum class Handed { Proof, NoProof, MadeUpProof };
    const struct {
        const char* name;
        bool corruptPackage;
        bool withDir;
        bool installation;
        Handed proof;
        bool lockHeld;  // by another copy that updates the same folder
        DWORD code;
    } cases[] = {
        {"a corrupt package", true, true, true, Handed::Proof, false, 1},
        {"no folder handed", false, false, true, Handed::Proof, false, 3},
        {"a folder that is no installation", false, true, false, Handed::Proof, false, 3},
        // Given by hand, /elevated would skip the checks of the copy that starts it.
        {"no proof", false, true, true, Handed::NoProof, false, 87},
        {"a proof nobody holds", false, true, true, Handed::MadeUpProof, false, 87},
        {"another copy updating the folder", false, true, true, Handed::Proof, true, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupFolder setup;
        std::string bytes = PackageBytes(PackageDesc(setup.Values(), {{"a.txt", "", "new a", {}}}));
        if (c.corruptPackage) bytes.resize(bytes.size() - 9);
        WriteFileBytes(setup.Folder() + "Data.upd", bytes);
        if (!c.installation) fs::remove(setup.InstallFolder() + "\\Demo.exe");
        HANDLE lock = c.lockHeld ? HoldRunLock(setup.InstallFolder()) : nullptr;
        std::string elevated = "/elevated";
        if (c.proof == Handed::Proof) elevated += "=" + Proof().Token();
        if (c.proof == Handed::MadeUpProof) elevated += "=0123456789abcdef0123456789abcdef";
        auto app = setup.Start(elevated + (c.withDir ? " \"/dir=" + setup.InstallFolder() + "\"" : ""),
                               StartWait::None);
        Watched run = RunWatched(*app);
        if (lock) LetRunLock(lock, setup.InstallFolder());
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.seen.count(ui::kMessageFormClass), 0u) << "the wizard that started it tells the user";
        EXPECT_EQ(Installed(setup.InstallFolder(), "a.txt"), "<missing>");
    }
}

// /force installs over the same patch level, in both unattended modes, and says so.
TEST(UnattendedEndToEnd, ForceInstallsOverTheSamePatchLevel) {
    for (const char* mode : {"/quiet", "/passive"}) {
        SCOPED_TRACE(mode);
        SetupFolder setup;
        Situation situation(setup, Outcome::AlreadyInstalled);
        const std::string log = setup.Folder() + "force.log";
        auto app = setup.Start(std::string(mode) + " /FORCE \"/log=" + log + "\"", StartWait::None);
        Watched run = RunWatched(*app);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.code, 0u);
        EXPECT_EQ(Installed(setup.InstallFolder(), "readme.txt"), "read me");
        EXPECT_TRUE(HasInOrder(LogLines(log), {"Previous patch level: 7 (",
                                               "Check: the installation is already at patch level 7; /force installs "
                                               "it again",
                                               "Written: ", "Patch level recorded: ", "Exit code: 0"}));
    }
}

// /force repairs an installation at the update's own level, but never installs the
// update on a base its AppliesTo does not name, not even when the recorded level is the
// package's own.
TEST(UnattendedEndToEnd, ForceDoesNotOverrideAppliesTo) {
    const struct {
        const char* name;
        const char* recorded;
    } cases[] = {
        {"another level", "5"},
        {"the package's own level, not named", "7"},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"/quiet", "/passive"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + mode);
            SetupFolder setup;
            Situation situation(setup, Outcome::WrongBase);
            WriteValue(setup, "PatchLevel", c.recorded);
            const std::string log = setup.Folder() + "force.log";
            auto app = setup.Start(std::string(mode) + " /force \"/log=" + log + "\"", StartWait::None);
            Watched run = RunWatched(*app);
            ASSERT_TRUE(run.ended);
            EXPECT_EQ(run.code, 11u);
            EXPECT_EQ(Installed(setup.InstallFolder(), "readme.txt"), "<missing>");
            std::string level;
            EXPECT_TRUE(setup.ReadValue("PatchLevel", level));
            EXPECT_EQ(level, c.recorded);
            EXPECT_TRUE(HasInOrder(LogLines(log), {"Check: the update does not apply to the installation's patch level " +
                                                       std::string(c.recorded),
                                                   "Exit code: 11"}));
        }
    }
}

// The elevated copy checks AppliesTo too, against the level the wizard hands it (it reads
// nothing of the user's hive): no level handed is no level recorded.
TEST(ElevatedCopyEndToEnd, ChecksAppliesToAgainstTheLevelItIsHanded) {
    const struct {
        const char* name;
        const char* appliesTo;
        const char* handed;  // nullptr: no /installed-level
        DWORD code;
    } cases[] = {
        {"the level named", "6; 8", "8", 0},
        {"another level", "6; 8", "7", 11},
        {"none handed, (none) not named", "6", nullptr, 11},
        {"none handed, (none) named", "6; (none)", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupFolder setup;
        auto values = setup.Values();
        values.push_back({"AppliesTo", c.appliesTo});
        setup.WritePackage(PackageDesc(values, {{"a.txt", "", "new a", {}}}));
        // What the user's hive says plays no part: the level is handed over.
        WriteValue(setup, "PatchLevel", "6");
        const std::string log = setup.Folder() + "run.log";
        std::string parameters = "/elevated=" + Proof().Token() + " \"/dir=" + setup.InstallFolder() + "\" \"/log=" + log + "\"";
        if (c.handed) parameters += std::string(" \"/installed-level=") + c.handed + "\"";
        auto app = setup.Start(parameters, StartWait::None);
        Watched run = RunWatched(*app);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.seen.count(ui::kMessageFormClass), 0u);
        EXPECT_EQ(Installed(setup.InstallFolder(), "a.txt"), c.code == 0 ? "new a" : "<missing>");
        EXPECT_TRUE(HasInOrder(LogLines(log), {std::string("Check: the update ") +
                                                   (c.code == 0 ? "applies to" : "does not apply to") +
                                                   " the installation's patch level " + (c.handed ? c.handed : "(none)"),
                                               "Exit code: " + std::to_string(c.code)}));
    }
}

// DefaultPath's environment variables are expanded where no folder was recorded; the
// variable is set here, and the program inherits it.
TEST(UnattendedEndToEnd, DefaultPathExpandsEnvironmentVariables) {
    for (const char* mode : {"/quiet", "/passive"}) {
        SCOPED_TRACE(mode);
        SetupFolder setup;
        auto values = setup.Values();
        for (auto& [k, v] : values)
            if (k == "RegPath") v = "NoSuchValue";
        const size_t cut = setup.InstallFolder().rfind('\\');
        ASSERT_TRUE(SetEnvironmentVariableW(L"UPDTEST_PRODUCTS", base::Wide(setup.InstallFolder().substr(0, cut)).c_str()));
        values.push_back({"DefaultPath", "%UPDTEST_PRODUCTS%" + setup.InstallFolder().substr(cut)});
        setup.WritePackage(PackageDesc(values, {{"readme.txt", "", "read me", {}}}));
        const std::string log = setup.Folder() + "default.log";
        auto app = setup.Start(std::string(mode) + " \"/log=" + log + "\"", StartWait::None);
        Watched run = RunWatched(*app);
        SetEnvironmentVariableW(L"UPDTEST_PRODUCTS", nullptr);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.code, 0u);
        EXPECT_EQ(Installed(setup.InstallFolder(), "readme.txt"), "read me");
        EXPECT_TRUE(HasInOrder(LogLines(log), {"Folder: " + setup.InstallFolder() + " (from the package's DefaultPath)",
                                               "Exit code: 0"}));
    }
}

// ---- Machine-wide products: RegRoot in HKEY_LOCAL_MACHINE ----

namespace {

struct Place {
    const char* name;
    base::RegistryHive hive;
};
constexpr Place kPlaces[] = {
    {"per user", base::RegistryHive::CurrentUser},
    {"HKLM, 64-bit view", base::RegistryHive::LocalMachine64},
    {"HKLM32, 32-bit view", base::RegistryHive::LocalMachine32},
};

// Whether a key exists at path in hive's view (0: the hive's own).
bool KeyExists(HKEY hive, REGSAM view, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive, base::Wide(path).c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

// The folder comes from the key RegRoot names and the patch level goes there, in that
// hive and view only; a second run reads it back from there and ends as installed already.
TEST(MachineWideEndToEnd, TheFolderAndThePatchLevelLiveInTheKeyRegRootNames) {
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.name);
        SetupFolder setup({.hive = place.hive});
        setup.WritePackage(PackageDesc(setup.Values(), {{"a.txt", "", "new a", {}}}));
        const std::string log = setup.Folder() + "run.log";
        for (DWORD expected : {0u, 10u}) {
            auto app = setup.Start("/quiet \"/log=" + log + "\"", StartWait::None);
            DWORD code = 99;
            ASSERT_TRUE(app->WaitExit(30s, &code));
            EXPECT_EQ(code, expected);
        }
        EXPECT_EQ(Installed(setup.InstallFolder(), "a.txt"), "new a");
        std::string level;
        EXPECT_TRUE(setup.ReadValue("PatchLevel", level));
        EXPECT_EQ(level, "7");
        const std::string key = setup.KeyName();
        EXPECT_TRUE(HasInOrder(LogLines(log), {"Previous patch level: none recorded (" + key + ")",
                                               "Folder: " + setup.InstallFolder() + " (from the registry, " + key +
                                                   ", InstallPath)",
                                               "Written: ", "Patch level recorded: " + key + ", PatchLevel = 7",
                                               "Exit code: 0", "Previous patch level: 7 (" + key + ")",
                                               "Check: the installation is already at patch level 7", "Exit code: 10"}));
        // Nothing anywhere else: not in the user's hive for a machine-wide product, and
        // the 32-bit view is Wow6432Node, apart from the 64-bit one.
        const std::string path = setup.KeyPath();
        EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, 0, path), place.hive == base::RegistryHive::CurrentUser);
        EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, path),
                  place.hive == base::RegistryHive::LocalMachine64);
        EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, "Software\\Wow6432Node" + path.substr(8)),
                  place.hive == base::RegistryHive::LocalMachine32);
    }
}

// A machine-wide key this user may not write is refused before anything is written, as
// an unwritable folder is (the unattended modes have nobody to ask for elevation).
TEST(MachineWideEndToEnd, AKeyThatTakesNoValueEndsUnattendedRunsWithExitCode8) {
    for (const Place& place : {kPlaces[1], kPlaces[2]}) {
        for (const char* mode : {"/quiet", "/passive"}) {
            SCOPED_TRACE(std::string(place.name) + " " + mode);
            SetupFolder setup({.hive = place.hive});
            setup.WritePackage(PackageDesc(setup.Values(), {{"a.txt", "", "new a", {}}}));
            KeyValueLock lock(setup.Hive(), setup.View(), setup.KeyPath());
            const std::string log = setup.Folder() + "run.log";
            auto app = setup.Start(std::string(mode) + " \"/log=" + log + "\"", StartWait::None);
            Watched run = RunWatched(*app);
            ASSERT_TRUE(run.ended);
            EXPECT_EQ(run.code, 8u);
            EXPECT_EQ(Installed(setup.InstallFolder(), "a.txt"), "<missing>");
            EXPECT_TRUE(HasInOrder(LogLines(log),
                                   {"Check: the folder can be written to",
                                    "Check: the registry key cannot be written to: " + setup.KeyName(),
                                    "Outcome: the folder or the product's registry key cannot be written to",
                                    "Exit code: 8"}));
        }
    }
}

// The elevated copy of a machine-wide product records the patch level itself (the key is
// the same for every user, and only this copy may write it); a key it cannot write
// either it refuses before the first file.
TEST(MachineWideEndToEnd, TheElevatedCopyRecordsAMachineWidePatchLevel) {
    for (const Place& place : {kPlaces[1], kPlaces[2]}) {
        for (bool locked : {false, true}) {
            SCOPED_TRACE(std::string(place.name) + (locked ? ", locked" : ""));
            SetupFolder setup({.hive = place.hive});
            setup.WritePackage(PackageDesc(setup.Values(), {{"a.txt", "", "new a", {}}}));
            std::optional<KeyValueLock> lock;
            if (locked) lock.emplace(setup.Hive(), setup.View(), setup.KeyPath());
            const std::string log = setup.Folder() + "run.log";
            auto app = setup.Start("/elevated=" + Proof().Token() + " \"/dir=" + setup.InstallFolder() + "\" \"/log=" + log + "\"",
                                   StartWait::None);
            Watched run = RunWatched(*app);
            ASSERT_TRUE(run.ended);
            EXPECT_EQ(run.code, locked ? 8u : 0u);
            EXPECT_EQ(Installed(setup.InstallFolder(), "a.txt"), locked ? "<missing>" : "new a");
            std::string level;
            EXPECT_EQ(setup.ReadValue("PatchLevel", level), !locked);
            const std::string key = setup.KeyName();
            if (locked)
                EXPECT_TRUE(HasInOrder(LogLines(log), {"Check: the registry key cannot be written to: " + key,
                                                       "Exit code: 8"}));
            else
                EXPECT_TRUE(HasInOrder(LogLines(log), {"==== updsetup 1.0.0: elevated run ====",
                                                       "Check: the registry key can be written to: " + key, "Written: ",
                                                       "Patch level recorded: " + key + ", PatchLevel = 7",
                                                       "Outcome: the update was installed and its patch level recorded",
                                                       "Exit code: 0"}));
        }
    }
}

// A machine-wide prefix with no key after it refuses the package in every mode.
TEST(MachineWideEndToEnd, APrefixWithoutAKeyRefusesThePackage) {
    for (const char* regRoot : {"HKLM\\", "HKLM32\\\\"}) {
        for (const char* mode : {"/quiet", "/passive"}) {
            SCOPED_TRACE(std::string(regRoot) + " " + mode);
            SetupFolder setup;
            auto values = setup.Values();
            for (auto& [name, value] : values)
                if (name == "RegRoot") value = regRoot;
            setup.WritePackage(PackageDesc(values, {{"a.txt", "", "new a", {}}}));
            const std::string log = setup.Folder() + "run.log";
            auto app = setup.Start(std::string(mode) + " \"/log=" + log + "\"", StartWait::None);
            Watched run = RunWatched(*app);
            ASSERT_TRUE(run.ended);
            EXPECT_EQ(run.code, 1u);
            EXPECT_EQ(Installed(setup.InstallFolder(), "a.txt"), "<missing>");
            const std::string prefix = std::string(regRoot).substr(0, std::string(regRoot).find('\\') + 1);
            EXPECT_TRUE(HasInOrder(LogLines(log), {"Check: the package is refused: the content value \"RegRoot\" (\"" +
                                                       std::string(regRoot) + "\") names no key after \"" + prefix +
                                                       "\"",
                                                   "Exit code: 1"}));
        }
    }
}
