#pragma once
// The subcommands of updpack. Each returns the process exit code; errors that end a
// command are thrown as std::exception with a one-line message.
#include <optional>
#include <string>
#include <string_view>

namespace updpack {

struct BuildOptions {
    std::string manifest;
    std::string output;
    int level = 9;
};

int RunBuild(const BuildOptions& options);
int RunList(const std::string& package, bool json);
int RunDump(const std::string& package);
// Refuses to replace a file that is already there unless force; never follows a link
// below folder.
int RunExtract(const std::string& package, const std::string& folder, bool force);
int RunVerify(const std::string& package);
// A copy of program with package's SHA-256 in a trailer, written to output.
int RunSeal(const std::string& program, const std::string& package, const std::string& output);
// Throws unless program is sealed to exactly this package.
void CheckSealedTo(const std::string& package, const std::string& program);

// Why a file could not be installed at this destination path (package text, entry tag
// removed); none when it stays safely inside the installation folder.
std::optional<std::string> DestinationProblem(std::string_view path);

}  // namespace updpack
