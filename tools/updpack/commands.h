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
    int threads = 0;  // 0: one deflate stream; 1 or more: blocks on that many threads
    std::string since;  // a previous release (folder or package): its unchanged files are left out
    // AppliesTo as given (an empty list clears it); none: the manifest's, or the patch
    // level of the package --since names.
    std::optional<std::string> appliesTo;
    bool keepRemoved = false;  // with since: leave out the files it has that this release lacks from Remove
    unsigned codePage = 1252;  // of the package's texts
    bool followOutsideLinks = false;  // pack links in [[files]] folders that lead outside them
};

int RunBuild(const BuildOptions& options);
int RunList(const std::string& package, bool json);
int RunDump(const std::string& package);
// Refuses to replace a file that is already there unless force; never follows a link
// below folder. The wizard picture goes to picture, or to folder/wizard.bmp when picture
// is empty.
int RunExtract(const std::string& package, const std::string& folder, const std::string& picture, bool force);
// Prints that the wizard accepts the package, and its lists. With installation, also runs
// the wizard's folder test on that folder and its base test
// (AppliesTo against patchLevel; none or "(none)": no level recorded): 1 and each
// failure named when it would refuse it.
int RunVerify(const std::string& package, const std::string& installation = {},
              const std::optional<std::string>& patchLevel = std::nullopt);
struct SealOptions {
    std::string program;
    std::string package;
    std::string output;
    std::string looseDir;  // where the loose entries' files are; empty: the package's folder
    std::string manifest;  // when given: the loose entries' files are its `source` files (not looseDir)
    bool bundle = false;   // the package (and loose files) inside the program, not beside it
};
// A copy of program whose seal section binds it to package (and, bundled, holds it),
// written to output.
int RunSeal(const SealOptions& options);
// Throws unless program is sealed to package (and its loose files in looseDir, default
// the package's folder) or bundled with a package and loose files that match its seal
// (package, when given, must be that one).
void CheckProgram(const std::string& program, const std::string& package, const std::string& looseDir);
// 0 when the two releases (packages or folders) hold the same, 1 when they differ.
int RunDiff(const std::string& oldPath, const std::string& newPath, bool json);
// Writes a starting manifest for the files below folder to output (empty: FOLDER.toml).
int RunInit(const std::string& folder, const std::string& output);
std::string DefaultInitOutput(const std::string& folder);

// Why a file could not be installed at this destination path (UTF-8, entry tag removed); none when it stays safely inside the installation folder.
std::optional<std::string> DestinationProblem(std::string_view path);

}  // namespace updpack
