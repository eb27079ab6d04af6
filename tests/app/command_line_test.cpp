// The command line as Windows splits it and as the program reads it: switches with "/"
// or "-" in any case, "=" values quoted as a whole, the package parameter, and what is
// not valid (exit code 87).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

CommandLine Parse(const wchar_t* commandLine) { return ParseCommandLine(SplitCommandLine(commandLine)); }

const char* Name(RunMode mode) {
    return mode == RunMode::Quiet ? "quiet" : mode == RunMode::Passive ? "passive" : "interactive";
}

}  // namespace

TEST(CommandLine, SwitchesValuesAndThePackage) {
    const struct {
        const wchar_t* commandLine;
        const char* package;
        RunMode mode;
        const char* folder;  // nullptr: no /dir
        const char* log;
        bool usage;
    } cases[] = {
        {L"updsetup.exe", "", RunMode::Interactive, nullptr, "", false},
        {L"updsetup.exe p.upd", "p.upd", RunMode::Interactive, nullptr, "", false},
        {L"updsetup.exe /quiet", "", RunMode::Quiet, nullptr, "", false},
        {L"updsetup.exe -QUIET p.upd", "p.upd", RunMode::Quiet, nullptr, "", false},
        {L"updsetup.exe /Passive", "", RunMode::Passive, nullptr, "", false},
        {L"updsetup.exe /quiet /quiet", "", RunMode::Quiet, nullptr, "", false},
        {L"updsetup.exe /dir=C:\\Demo /log=C:\\l.txt", "", RunMode::Interactive, "C:\\Demo", "C:\\l.txt", false},
        {L"updsetup.exe \"/dir=C:\\Program Files\\Demo Writer\" /quiet", "", RunMode::Quiet,
         "C:\\Program Files\\Demo Writer", "", false},
        {L"updsetup.exe /DIR=\"C:\\My Folder\\x\" \"my pkg.upd\"", "my pkg.upd", RunMode::Interactive,
         "C:\\My Folder\\x", "", false},
        {L"updsetup.exe -Log=\"C:\\log dir\\run.log\" -dir=D:\\", "", RunMode::Interactive, "D:\\",
         "C:\\log dir\\run.log", false},
        {L"updsetup.exe /dir=a=b", "", RunMode::Interactive, "a=b", "", false},
        {L"updsetup.exe /?", "", RunMode::Interactive, nullptr, "", true},
        {L"updsetup.exe -? /quiet", "", RunMode::Quiet, nullptr, "", true},
        {L"updsetup.exe \"\" second.upd", "", RunMode::Interactive, nullptr, "", false},
        {L"updsetup.exe first.upd second.upd /passive", "first.upd", RunMode::Passive, nullptr, "", false},
        {L"updsetup.exe /quiet C:\\pkgs\\x.upd", "C:\\pkgs\\x.upd", RunMode::Quiet, nullptr, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<const void*>(c.commandLine));
        CommandLine line = Parse(c.commandLine);
        EXPECT_EQ(line.error, "");
        EXPECT_EQ(line.package, c.package);
        EXPECT_STREQ(Name(line.mode), Name(c.mode));
        EXPECT_EQ(line.folder.has_value(), c.folder != nullptr);
        if (c.folder && line.folder) EXPECT_EQ(*line.folder, c.folder);
        EXPECT_EQ(line.logFile, c.log);
        EXPECT_EQ(line.usage, c.usage);
    }
}

TEST(CommandLine, ParametersThatAreNotValidAreNamed) {
    const struct {
        const wchar_t* commandLine;
        const char* error;
        RunMode mode;  // still known, so /quiet keeps its promise of no window
    } cases[] = {
        {L"updsetup.exe /silent", "/silent", RunMode::Interactive},
        {L"updsetup.exe /quiet /q", "/q", RunMode::Quiet},
        {L"updsetup.exe -x /quiet", "-x", RunMode::Quiet},
        {L"updsetup.exe /quiet /passive", "/passive", RunMode::Quiet},
        {L"updsetup.exe /dir", "/dir", RunMode::Interactive},
        {L"updsetup.exe /dir=", "/dir=", RunMode::Interactive},
        {L"updsetup.exe /log= /quiet", "/log=", RunMode::Quiet},
        {L"updsetup.exe /quiet=yes", "/quiet=yes", RunMode::Interactive},
        {L"updsetup.exe /directory=C:\\x", "/directory=C:\\x", RunMode::Interactive},
        {L"updsetup.exe /", "/", RunMode::Interactive},
        {L"updsetup.exe -", "-", RunMode::Interactive},
        {L"updsetup.exe /?=1 /bad", "/?=1", RunMode::Interactive},
    };
    for (const auto& c : cases) {
        CommandLine line = Parse(c.commandLine);
        EXPECT_EQ(line.error, c.error);
        EXPECT_STREQ(Name(line.mode), Name(c.mode)) << c.error;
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
    for (const auto& c : cases) EXPECT_EQ(PackagePath(c.parameter, folder), c.path) << c.parameter;
}
