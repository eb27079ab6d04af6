// The command line as Windows splits it and as the program reads it: switches with "/"
// or "-" in any case, "=" values quoted as a whole, the package parameter, and what is
// not valid (exit code 87).
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "base/unicode.h"
#include "install/elevated_handoff.h"

namespace {

app::CommandLine Parse(const wchar_t* commandLine) { return app::ParseCommandLine(app::SplitCommandLine(commandLine)); }

const char* Name(app::RunMode mode) {
    return mode == app::RunMode::Quiet ? "quiet" : mode == app::RunMode::Passive ? "passive" : "interactive";
}

}  // namespace

TEST(CommandLine, SwitchesValuesAndThePackage) {
    const struct {
        const wchar_t* commandLine;
        const char* package;
        app::RunMode mode;
        const char* folder;  // nullptr: no /dir
        const char* log;
        bool usage;
    } cases[] = {
        {L"updsetup.exe", "", app::RunMode::Interactive, nullptr, "", false},
        {L"updsetup.exe p.upd", "p.upd", app::RunMode::Interactive, nullptr, "", false},
        {L"updsetup.exe /quiet", "", app::RunMode::Quiet, nullptr, "", false},
        {L"updsetup.exe -QUIET p.upd", "p.upd", app::RunMode::Quiet, nullptr, "", false},
        {L"updsetup.exe /Passive", "", app::RunMode::Passive, nullptr, "", false},
        {L"updsetup.exe /quiet /quiet", "", app::RunMode::Quiet, nullptr, "", false},
        {L"updsetup.exe /dir=C:\\Demo /log=C:\\l.txt", "", app::RunMode::Interactive, "C:\\Demo", "C:\\l.txt", false},
        {L"updsetup.exe \"/dir=C:\\Program Files\\Demo Writer\" /quiet", "", app::RunMode::Quiet,
         "C:\\Program Files\\Demo Writer", "", false},
        {L"updsetup.exe /DIR=\"C:\\My Folder\\x\" \"my pkg.upd\"", "my pkg.upd", app::RunMode::Interactive,
         "C:\\My Folder\\x", "", false},
        {L"updsetup.exe -Log=\"C:\\log dir\\run.log\" -dir=D:\\", "", app::RunMode::Interactive, "D:\\",
         "C:\\log dir\\run.log", false},
        {L"updsetup.exe /dir=a=b", "", app::RunMode::Interactive, "a=b", "", false},
        {L"updsetup.exe /?", "", app::RunMode::Interactive, nullptr, "", true},
        {L"updsetup.exe -? /quiet", "", app::RunMode::Quiet, nullptr, "", true},
        {L"updsetup.exe \"\" second.upd", "", app::RunMode::Interactive, nullptr, "", false},
        {L"updsetup.exe first.upd second.upd /passive", "first.upd", app::RunMode::Passive, nullptr, "", false},
        {L"updsetup.exe /quiet C:\\pkgs\\x.upd", "C:\\pkgs\\x.upd", app::RunMode::Quiet, nullptr, "", false},
        // The folder's last backslash before a closing quote: doubled, or not quoted at all.
        {L"updsetup.exe \"/dir=C:\\Program Files\\Product\\\\\" /quiet", "", app::RunMode::Quiet,
         "C:\\Program Files\\Product\\", "", false},
        {L"updsetup.exe /dir=D:\\ /passive", "", app::RunMode::Passive, "D:\\", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<const void*>(c.commandLine));
        app::CommandLine line = Parse(c.commandLine);
        EXPECT_EQ(line.error, "");
        EXPECT_EQ(line.package, c.package);
        EXPECT_STREQ(Name(line.mode), Name(c.mode));
        EXPECT_EQ(line.folder.has_value(), c.folder != nullptr);
        if (c.folder && line.folder) {
            EXPECT_EQ(*line.folder, c.folder);
        }
        EXPECT_EQ(line.logFile, c.log);
        EXPECT_EQ(line.usage, c.usage);
    }
}

// The level a wizard hands its elevated copy; given to any other mode it would look like
// a way around AppliesTo, so it is refused there.
TEST(CommandLine, AnInstalledLevelIsTakenOnlyByTheElevatedCopy) {
    const struct {
        const wchar_t* commandLine;
        const char* level;  // nullptr: none
        const char* error;
    } cases[] = {
        {L"x.exe /elevated /dir=C:\\D \"/installed-level=2.1 Update 3\"", "2.1 Update 3", ""},
        {L"x.exe -INSTALLED-LEVEL=7 /elevated", "7", ""},
        {L"x.exe /elevated", nullptr, ""},
        {L"x.exe /quiet /installed-level=7", "7", "/installed-level=7"},
        {L"x.exe /installed-level=7", "7", "/installed-level=7"},
        {L"x.exe /elevated /installed-level=", nullptr, "/installed-level="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<const void*>(c.commandLine));
        const app::CommandLine line = Parse(c.commandLine);
        EXPECT_EQ(line.error, c.error);
        EXPECT_EQ(line.installedLevel.has_value(), c.level != nullptr);
        if (c.level && line.installedLevel) {
            EXPECT_EQ(*line.installedLevel, c.level);
        }
    }
}

TEST(CommandLine, ForceIsASwitchOfItsOwnInAnyMode) {
    for (const wchar_t* commandLine : {L"x.exe /force", L"x.exe -FORCE /quiet p.upd", L"x.exe /passive /Force"}) {
        const app::CommandLine line = Parse(commandLine);
        EXPECT_EQ(line.error, "");
        EXPECT_TRUE(line.force);
    }
    EXPECT_FALSE(Parse(L"x.exe /quiet").force);
    EXPECT_EQ(Parse(L"x.exe -FORCE /quiet p.upd").package, "p.upd");
}

TEST(CommandLine, UndoTakesOnlyTheSwitchesThatMeanSomethingForIt) {
    const struct {
        const wchar_t* commandLine;
        const char* error;  // "" when valid
    } cases[] = {
        {L"x.exe /undo", ""},
        {L"x.exe -UNDO /quiet \"/dir=C:\\P Q\" /log=u.log /follow-links p.upd", ""},
        {L"x.exe /passive /undo", ""},
        {L"x.exe /undo /force", "/force"},
        {L"x.exe /nobackup /quiet /undo", "/nobackup"},
        {L"x.exe /undo /elevated", "/elevated"},
        {L"x.exe /undo=1", "/undo=1"},
        {L"x.exe /nobackup=0", "/nobackup=0"},
    };
    for (const auto& c : cases) {
        const app::CommandLine line = Parse(c.commandLine);
        EXPECT_EQ(line.error, c.error) << base::Utf8(std::wstring_view(c.commandLine));
    }
    EXPECT_TRUE(Parse(L"x.exe /quiet /undo").undo);
    EXPECT_FALSE(Parse(L"x.exe /quiet").undo);
    const app::CommandLine noBackup = Parse(L"x.exe /quiet /NoBackup");
    EXPECT_EQ(noBackup.error, "");
    EXPECT_TRUE(noBackup.noBackup);
    EXPECT_FALSE(noBackup.undo);
}

TEST(CommandLine, ParametersThatAreNotValidAreNamed) {
    const struct {
        const wchar_t* commandLine;
        const char* error;
        app::RunMode mode;  // still known, so /quiet keeps its promise of no window
    } cases[] = {
        {L"updsetup.exe /silent", "/silent", app::RunMode::Interactive},
        {L"updsetup.exe /quiet /q", "/q", app::RunMode::Quiet},
        {L"updsetup.exe -x /quiet", "-x", app::RunMode::Quiet},
        {L"updsetup.exe /quiet /passive", "/passive", app::RunMode::Quiet},
        {L"updsetup.exe /dir", "/dir", app::RunMode::Interactive},
        {L"updsetup.exe /dir=", "/dir=", app::RunMode::Interactive},
        {L"updsetup.exe /log= /quiet", "/log=", app::RunMode::Quiet},
        {L"updsetup.exe /quiet=yes", "/quiet=yes", app::RunMode::Interactive},
        {L"updsetup.exe /directory=C:\\x", "/directory=C:\\x", app::RunMode::Interactive},
        {L"updsetup.exe /", "/", app::RunMode::Interactive},
        {L"updsetup.exe -", "-", app::RunMode::Interactive},
        {L"updsetup.exe /?=1 /bad", "/?=1", app::RunMode::Interactive},
        {L"updsetup.exe /force=yes /quiet", "/force=yes", app::RunMode::Quiet},
        {L"updsetup.exe /forced", "/forced", app::RunMode::Interactive},
    };
    for (const auto& c : cases) {
        app::CommandLine line = Parse(c.commandLine);
        EXPECT_EQ(line.error, c.error);
        EXPECT_STREQ(Name(line.mode), Name(c.mode)) << c.error;
    }
}

// Other installers' silent switches are not ours (their exit codes mean other things): each
// is refused, and marked so that nothing waits on a window; the log names ours.
TEST(CommandLine, OtherInstallersSilentSwitchesAreRefusedWithoutAWindow) {
    for (const wchar_t* commandLine : {L"x.exe /S", L"x.exe /s", L"x.exe /q", L"x.exe /qn", L"x.exe /QB",
                                       L"x.exe /qn+", L"x.exe /SILENT", L"x.exe /VerySilent", L"x.exe -S"}) {
        app::CommandLine line = Parse(commandLine);
        EXPECT_NE(line.error, "") << base::Utf8(std::wstring_view(commandLine));
        EXPECT_TRUE(line.otherInstallersSilent) << line.error;
        const std::string logLine = app::InvalidCommandLineLogLine(line);
        EXPECT_NE(logLine.find("/quiet"), std::string::npos) << logLine;
        EXPECT_NE(logLine.find("/passive"), std::string::npos) << logLine;
    }
    for (const wchar_t* commandLine : {L"x.exe /silently", L"x.exe /qx", L"x.exe /S=1"})
        EXPECT_FALSE(Parse(commandLine).otherInstallersSilent) << base::Utf8(std::wstring_view(commandLine));
}

// /log alone asks for a log of a name of its own; /log= is still a value left out.
TEST(CommandLine, LogAloneWritesANewLogInTheTemporaryFolder) {
    const app::CommandLine alone = Parse(L"x.exe /quiet /log");
    EXPECT_EQ(alone.error, "");
    EXPECT_TRUE(alone.logToTemporary);
    EXPECT_EQ(alone.logFile, "");
    EXPECT_EQ(Parse(L"x.exe /log=").error, "/log=");
    EXPECT_FALSE(Parse(L"x.exe /log=C:\\a.log").logToTemporary);
}

// A backslash right before a closing quote makes the quote literal and joins what follows
// to the value: such a parameter is refused, and a /quiet or /passive it swallowed still
// keeps every window away.
TEST(CommandLine, AParameterHoldingAQuoteIsRefusedAndTheModeItSwallowedIsKept) {
    const struct {
        const wchar_t* commandLine;
        const char* error;
        app::RunMode mode;
    } cases[] = {
        {L"x.exe \"/dir=C:\\Program Files\\Product\\\" /quiet", "/dir=C:\\Program Files\\Product\" /quiet",
         app::RunMode::Quiet},
        {L"x.exe \"/dir=C:\\x\\\" -PASSIVE", "/dir=C:\\x\" -PASSIVE", app::RunMode::Passive},
        {L"x.exe \"/dir=C:\\x\\\" /passive /Quiet", "/dir=C:\\x\" /passive /Quiet", app::RunMode::Quiet},
        {L"x.exe /passive \"/dir=C:\\x\\\" -quiet", "/dir=C:\\x\" -quiet", app::RunMode::Quiet},
        {L"x.exe /quiet \"/dir=C:\\x\\\" /passive", "/dir=C:\\x\" /passive", app::RunMode::Quiet},
        {L"x.exe \"/dir=C:\\x\\\" \"/quiet\"", "/dir=C:\\x\" /quiet", app::RunMode::Quiet},
        {L"x.exe \"/dir=C:\\x\\\"/quiet", "/dir=C:\\x\"/quiet", app::RunMode::Quiet},
        {L"x.exe \"/log=C:\\logs\\\" /quiet", "/log=C:\\logs\" /quiet", app::RunMode::Quiet},
        {L"x.exe \"/dir=C:\\x\\\" /log=C:\\run.log", "/dir=C:\\x\" /log=C:\\run.log", app::RunMode::Interactive},
        {L"x.exe \"C:\\pkgs\\\" /passive", "C:\\pkgs\" /passive", app::RunMode::Passive},
        {L"x.exe first.upd \"C:\\pkgs\\\" /quiet", "C:\\pkgs\" /quiet", app::RunMode::Quiet},
        {L"x.exe /bogus \"/dir=C:\\x\\\" /quiet", "/bogus", app::RunMode::Quiet},
        {L"x.exe /quiet\\\"", "/quiet\"", app::RunMode::Quiet},
        // No window is kept away by words that only look alike.
        {L"x.exe \"/dir=C:\\x\\\" /quietly q/passive", "/dir=C:\\x\" /quietly q/passive", app::RunMode::Interactive},
        {L"x.exe /dir=C:\\a\\\"b", "/dir=C:\\a\"b", app::RunMode::Interactive},
        {L"x.exe \"/dir=C:\\x\\\"", "/dir=C:\\x\"", app::RunMode::Interactive},
    };
    for (const auto& c : cases) {
        app::CommandLine line = Parse(c.commandLine);
        EXPECT_EQ(line.error, c.error);
        EXPECT_STREQ(Name(line.mode), Name(c.mode)) << c.error;
        EXPECT_FALSE(line.folder) << c.error;
        EXPECT_EQ(line.logFile, "") << c.error;
    }
}

// The refusal names the parameter and shows the two forms that mean what was written.
TEST(CommandLine, TheRefusalOfAQuoteShowsTheRightForms) {
    const struct {
        const wchar_t* commandLine;
        std::vector<std::string> shown;  // in the message and in the log line
        const char* notShown;
    } cases[] = {
        {L"x.exe \"/dir=C:\\Program Files\\Product\\\" /quiet",
         {"/dir=C:\\Program Files\\Product\" /quiet", "\"/dir=C:\\Program Files\\Product\"",
          "\"/dir=C:\\Program Files\\Product\\\\\""},
         "Usage:"},
        // "D:" would be drive D's current folder: the root only doubled.
        {L"x.exe \"/dir=D:\\\" /passive", {"/dir=D:\" /passive", "\"/dir=D:\\\\\""}, "\"/dir=D:\""},
        {L"x.exe \"C:\\pkgs\\\" /quiet", {"C:\\pkgs\" /quiet", "\"C:\\pkgs\"", "\"C:\\pkgs\\\\\""}, "\"C:\\pkgs\" /quiet\""},
    };
    for (const auto& c : cases) {
        const app::CommandLine line = Parse(c.commandLine);
        const std::string message = app::InvalidCommandLineMessage(line);
        const std::string logLine = app::InvalidCommandLineLogLine(line);
        SCOPED_TRACE(message + "\n" + logLine);
        EXPECT_EQ(message.rfind("The command line is not valid: ", 0), 0u);
        EXPECT_EQ(logLine.find_first_of("\r\n"), std::string::npos) << "one line of the log";
        for (const std::string& text : c.shown) {
            EXPECT_NE(message.find(text), std::string::npos) << text;
            EXPECT_NE(logLine.find(text), std::string::npos) << text;
        }
        EXPECT_EQ(message.find(c.notShown), std::string::npos);
        EXPECT_NE(message.find("backslash right before a closing quotation mark"), std::string::npos);
        EXPECT_NE(logLine.find("backslash right before a closing quotation mark"), std::string::npos);
    }
    // Any other parameter that is not valid: named, with the usage.
    const app::CommandLine bogus = Parse(L"x.exe /bogus");
    EXPECT_EQ(app::InvalidCommandLineMessage(bogus),
              std::string("The command line is not valid: /bogus\r\n\r\n") + app::CommandLineUsage());
    EXPECT_EQ(app::InvalidCommandLineLogLine(bogus), "Not a valid parameter: /bogus");
}

// The usage lists what people type, each switch the parser reads from the same table, and
// nothing of the elevated copy's own; its synopsis breaks between switches, short enough
// that the dialog never breaks one itself.
TEST(CommandLine, TheUsageShowsWhatPeopleTypeAndBreaksOnlyBetweenSwitches) {
    const std::string& usage = app::CommandLineUsage();
    for (const char* shown : {"\r\n/quiet\r\n", "\r\n/passive\r\n", "\r\n/dir=FOLDER\r\n", "\r\n/log=FILE\r\n",
                              "\r\n/force\r\n", "\r\n/follow-links\r\n", "\r\n/nobackup\r\n", "\r\n/undo\r\n",
                              "\r\n/?\r\n"})
        EXPECT_NE(usage.find(shown), std::string::npos) << shown;
    EXPECT_EQ(usage.find("elevated"), std::string::npos);
    EXPECT_EQ(usage.find("installed-level"), std::string::npos);
    const std::string synopsis = usage.substr(0, usage.find("\r\n\r\n"));
    for (size_t start = 0; start < synopsis.size();) {
        size_t end = synopsis.find("\r\n", start);
        if (end == std::string::npos) end = synopsis.size();
        const std::string line = synopsis.substr(start, end - start);
        EXPECT_LE(line.size(), 72u) << line;
        EXPECT_TRUE(line.ends_with("]") || line.ends_with("FOLDER]")) << "a line ends between switches: " << line;
        start = end + 2;
    }
}

// The message dialog expands tabs to its default stops only, which no switch's width
// matches: a tab may only indent a line, never separate two columns.
TEST(CommandLine, TheUsageNeedsNoTabStops) {
    const std::string usage = app::CommandLineUsage();
    for (size_t start = 0; start <= usage.size();) {
        size_t end = usage.find("\r\n", start);
        if (end == std::string::npos) end = usage.size();
        const std::string line = usage.substr(start, end - start);
        const size_t text = line.find_first_not_of('\t');
        EXPECT_EQ(line.find('\t', text == std::string::npos ? line.size() : text), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << "a line break without CR: " << line;
        start = end + 2;
    }
}

TEST(CommandLine, AnAbsolutePackageIsTakenAsGivenARelativeOneUnderTheProgram) {
    const std::string folder = "C:\\setup\\";
    const struct { const char* parameter; const char* path; } cases[] = {
        {"", "C:\\setup\\Data.upd"},
        {"p.upd", "C:\\setup\\p.upd"},
        {"sub\\p.upd", "C:\\setup\\sub\\p.upd"},
        {"..\\p.upd", "C:\\setup\\..\\p.upd"},
        {"C:\\pkgs\\x.upd", "C:\\pkgs\\x.upd"},
        {"d:/pkgs/x.upd", "d:/pkgs/x.upd"},
        {"\\\\server\\share\\x.upd", "\\\\server\\share\\x.upd"},
        {"C:x.upd", "C:\\setup\\C:x.upd"},      // drive-relative: not absolute
        {"\\x.upd", "C:\\setup\\\\x.upd"},      // rooted without a drive: not absolute either
        {"1:\\x.upd", "C:\\setup\\1:\\x.upd"},
    };
    for (const auto& c : cases) EXPECT_EQ(app::PackagePath(c.parameter, folder), c.path) << c.parameter;
}

// Known answers of Windows' splitting rules (the examples of its documentation, and the
// program name's own rules).
const struct {
    const wchar_t* commandLine;
    std::vector<std::wstring> arguments;
} kSplitCases[] = {
    {L"", {}},
    {L"x.exe", {}},
    {L"x.exe  \t ", {}},
    {L"x.exe \"\"", {L""}},
    {L"x.exe a\tb  c ", {L"a", L"b", L"c"}},
    {L"x.exe \"abc\" d e", {L"abc", L"d", L"e"}},
    {L"x.exe a\\\\b d\"e f\"g h", {L"a\\\\b", L"de fg", L"h"}},
    {L"x.exe a\\\\\\\"b c d", {L"a\\\"b", L"c", L"d"}},
    {L"x.exe a\\\\\\\\\"b c\" d e", {L"a\\\\b c", L"d", L"e"}},
    {L"x.exe a\\\\ \"b\\\\\" c\\", {L"a\\\\", L"b\\", L"c\\"}},
    {L"x.exe \"a b", {L"a b"}},
    {L"x.exe a\"b\"\" c d", {L"ab\"", L"c", L"d"}},   // "" inside quotes: a quote, and the part ends
    {L"x.exe \"\"\"", {L"\""}},
    {L"x.exe \"\"\"\"\"\" x", {L"\"\"", L"x"}},
    {L"x.exe a\"\" b", {L"a", L"b"}},
    // The program's name: no escapes, from a quote to the next quote, else to a blank.
    {L"\"C:\\Program Files\\x.exe\" /quiet", {L"/quiet"}},
    {L"\"C:\\a b\\x.exe\"next y", {L"next", L"y"}},
    {L"C:\\a\\\"b c", {L"c"}},
    {L"\"C:\\a \\\"b c", {L"b", L"c"}},  // the name ends at the escaped-looking quote
    {L" a", {L"a"}},
};

TEST(CommandLine, SplitsAsWindowsDoes) {
    for (const auto& c : kSplitCases) EXPECT_EQ(app::SplitArguments(c.commandLine), c.arguments) << c.commandLine;
}

// The same table and some thousands of lines made of blanks, quotes, backslashes and
// letters against the system's own CommandLineToArgvW (only the test loads shell32).
TEST(CommandLine, SplitsAsTheSystemsCommandLineToArgvW) {
    HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(shell, nullptr);
    using Split = LPWSTR*(WINAPI*)(LPCWSTR, int*);
    auto split = reinterpret_cast<Split>(reinterpret_cast<void*>(GetProcAddress(shell, "CommandLineToArgvW")));
    ASSERT_NE(split, nullptr);
    auto system = [&](const std::wstring& line) {
        int count = 0;
        LPWSTR* argv = split(line.c_str(), &count);
        std::vector<std::wstring> arguments;
        for (int i = 1; argv && i < count; ++i) arguments.push_back(argv[i]);
        LocalFree(argv);
        return arguments;
    };
    std::vector<std::wstring> lines;
    for (const auto& c : kSplitCases) lines.push_back(c.commandLine);
    std::mt19937 random(20261217);
    const wchar_t alphabet[] = L"  \t\"\"\"\\\\\\ab";
    for (int n = 0; n < 5000; ++n) {
        std::wstring line = L"x.exe ";
        if (n % 3 == 0) line.clear();  // the program's name drawn too
        for (int length = random() % 14; length > 0; --length) line.push_back(alphabet[random() % (std::size(alphabet) - 1)]);
        lines.push_back(line);
    }
    for (const std::wstring& line : lines) {
        if (line.empty()) continue;  // the system answers the program's own path
        EXPECT_EQ(app::SplitArguments(line), system(line)) << "[" << std::string(line.begin(), line.end()) << "]";
    }
    FreeLibrary(shell);
}

// The elevated copy's switch carries the proof that the copy which started it holds; no
// other mode takes a value.
TEST(CommandLine, TheElevatedCopyTakesItsProofAsTheSwitchsValue) {
    const struct {
        const wchar_t* commandLine;
        const char* proof;
        const char* error;
    } cases[] = {
        {L"x.exe /elevated=0123456789abcdef0123456789abcdef /dir=C:\\D", "0123456789abcdef0123456789abcdef", ""},
        {L"x.exe -ELEVATED=abc", "abc", ""},
        {L"x.exe /elevated", "", ""},
        {L"x.exe /quiet=abc", "", "/quiet=abc"},
        {L"x.exe /passive=abc", "", "/passive=abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(base::Utf8(std::wstring_view(c.commandLine)));
        const app::CommandLine line = Parse(c.commandLine);
        EXPECT_EQ(line.elevationProof, c.proof);
        EXPECT_EQ(line.error, c.error);
    }
}

// What the first copy writes for its elevated copy reads back as it meant it, blanks and
// all: one unit writes the parameters, the parser reads them under the same names.
TEST(CommandLine, TheHandOffToTheElevatedCopyReadsBackAsWritten) {
    for (const bool everything : {false, true}) {
        install::HandOff handOff;
        handOff.packageFileName = "C:\\Up dates\\The Update.upd";
        handOff.folder = "C:\\Program Files\\Demo Writer";
        handOff.proof = "0123456789abcdef0123456789abcdef";
        if (everything) {
            handOff.level = "6 beta";
            handOff.logFileName = "C:\\Logs dir\\run.log";
            handOff.links = install::LinksOutside::Follow;
            handOff.backup = install::BackupAfterRun::Discard;
        }
        const std::string parameters = install::HandOffParameters(handOff);
        SCOPED_TRACE(parameters);
        const app::CommandLine line = Parse(base::Wide("x.exe " + parameters).c_str());
        EXPECT_EQ(line.error, "");
        EXPECT_STREQ(Name(line.mode), Name(app::RunMode::Elevated));
        EXPECT_EQ(line.package, handOff.packageFileName);
        EXPECT_EQ(line.folder, handOff.folder);
        EXPECT_EQ(line.elevationProof, handOff.proof);
        EXPECT_EQ(line.installedLevel, handOff.level);
        EXPECT_EQ(line.logFile, handOff.logFileName);
        EXPECT_EQ(line.followLinks, everything);
        EXPECT_EQ(line.noBackup, everything);
    }
}
