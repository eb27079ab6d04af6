// The elevated restart's command line: each argument comes back unchanged through the
// system's own parser.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/elevation.h"
#include "platform/win_handles.h"

namespace {

std::vector<std::string> ParsedArguments(const std::string& parameters) {
    std::wstring line = L"prog.exe " + std::wstring(parameters.begin(), parameters.end());
    int count = 0;
    platform::LocalMemory<LPWSTR*> arguments(CommandLineToArgvW(line.c_str(), &count));
    std::vector<std::string> out;
    for (int i = 1; arguments && i < count; ++i) {
        std::wstring wide = arguments.Get()[i];
        out.emplace_back(wide.begin(), wide.end());
    }
    return out;
}

}  // namespace

TEST(QuoteArgument, KnownAnswersAndTheSystemsParserAgree) {
    const struct {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"Data.upd", R"("Data.upd")"},
        {"", R"("")"},
        {R"(C:\Program Files\Demo)", R"("C:\Program Files\Demo")"},
        {R"(C:\Program Files\Demo\)", R"("C:\Program Files\Demo\\")"},
        {R"(a"b)", R"("a\"b")"},
        {R"(a\"b)", R"("a\\\"b")"},
        {R"(\\server\share\)", R"("\\server\share\\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(platform::QuoteArgument(c.argument), c.quoted);
        EXPECT_EQ(ParsedArguments(platform::QuoteArgument(c.argument)), std::vector<std::string>{c.argument});
    }
    // The form the restart uses: the switch and its quoted value are one argument.
    EXPECT_EQ(ParsedArguments("\"Data.upd\" /dir=" + platform::QuoteArgument(R"(C:\Demo\)")),
              (std::vector<std::string>{"Data.upd", R"(/dir=C:\Demo\)"}));
}

TEST(ScopedElevationHook, AnswersInsteadOfTheSystemWhileItLives) {
    // Declared outside the block because the hook's function writes to it by reference and the
    // check comes after the hook is gone.
    std::vector<std::string> runs;
    {
        platform::ScopedElevationHook hook(true, [&](const std::string& program, const std::string& parameters) {
            runs.push_back(program + " " + parameters);
            platform::ElevatedStart declined;
            declined.status = platform::ElevatedStart::Status::Declined;
            return declined;
        });
        EXPECT_TRUE(platform::CanElevate());
        EXPECT_EQ(platform::RunElevated("C:\\x.exe", "/a", nullptr).status, platform::ElevatedStart::Status::Declined);
    }
    EXPECT_EQ(runs, std::vector<std::string>{"C:\\x.exe /a"});
}

// Wine has no network drives: the hook makes Q one, whose network path the system is then
// asked for and cannot give.
TEST(PathWithoutMappedDrive, KeepsLocalPathsAndRefusesANetworkDriveWithoutItsNetworkPath) {
    // No function is given, as nothing is started here; the last argument names the drive to treat
    // as a network drive.
    platform::ScopedElevationHook hook(true, {}, "Q");
    // The result is nullopt rather than the unchanged path, since a drive mapped in the user's
    // session may not exist for an elevated process. The drive letter matches in either case.
    const struct {
        const char* path;
        std::optional<std::string> expected;
    } cases[] = {
        {"C:\\Program Files\\Product", "C:\\Program Files\\Product"},
        {"\\\\server\\share\\Product", "\\\\server\\share\\Product"},
        {"relative\\folder", "relative\\folder"},
        {"Q:\\Product", std::nullopt},
        {"q:\\Product", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::PathWithoutMappedDrive(c.path), c.expected);
    }
}
