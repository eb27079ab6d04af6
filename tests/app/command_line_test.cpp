// The command line as Windows splits it and as the program reads it: switches with "/"
// or "-" in any case, "=" values quoted as a whole, the package parameter, and what is
// not valid (exit code 87).
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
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
        if (c.folder && line.folder) {
            EXPECT_EQ(*line.folder, c.folder);
        }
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
    for (const auto& c : kSplitCases) EXPECT_EQ(SplitArguments(c.commandLine), c.arguments) << c.commandLine;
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
        EXPECT_EQ(SplitArguments(line), system(line)) << "[" << std::string(line.begin(), line.end()) << "]";
    }
    FreeLibrary(shell);
}
