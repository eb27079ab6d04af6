// updpack init: a starting manifest for a release folder, with every value the maker
// must give marked "FILL IN" (build refuses a manifest that still holds one).
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "updpack/commands.h"
#include "updpack/folder_files.h"
#include "updpack/host.h"

namespace updpack {
namespace {

// The folder's last component, without a trailing separator.
std::string LastComponent(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == PathSeparator())) path.pop_back();
    // FolderOf keeps its separator, so its length is where the name starts: "C:\rel\Demo\" is
    // trimmed to "C:\rel\Demo" and gives "Demo".
    std::string folder = FolderOf(path);
    return path.substr(folder.size());
}

// A TOML literal string when the text allows one (no "'" and no line break).
std::string TomlLiteral(const std::string& text) {
    // A literal string takes backslashes as they are, so Windows paths stay readable:
    // 'Data\Main.dat'. A "'" in the text would end it early, so such text gets double quotes
    // instead.
    if (text.find('\'') == std::string::npos && text.find('\n') == std::string::npos) return "'" + text + "'";
    std::string out = "\"";
    for (char c : text) {
        // Between double quotes a backslash starts an escape and a quote ends the string, so both
        // get a backslash in front.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// Trimming puts the manifest beside the release folder and not in it: "rel\" gives "rel.toml",
// where plain appending would give "rel\.toml".
std::string DefaultInitOutput(const std::string& folder) {
    std::string trimmed = folder;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == PathSeparator())) trimmed.pop_back();
    return trimmed + ".toml";
}

int RunInit(const std::string& folder, const std::string& outputOption) {
    if (!IsFolder(folder)) throw std::runtime_error("'" + folder + "' is not a folder; give the release folder");
    std::string output = outputOption.empty() ? DefaultInitOutput(folder) : outputOption;
    // There is no option to overwrite, so a manifest already filled in is not lost by running init
    // again. This is tested before the folder is read.
    if (IsFile(output) || IsFolder(output))
        throw std::runtime_error("'" + output + "' exists already; give another name with -o FILE");

    // Listed before the manifest is written, so a new manifest placed inside the release folder is
    // not counted among its files.
    std::vector<FolderFile> files = FolderFiles(folder);
    int64_t bytes = 0;
    std::string exeGuess;
    for (const FolderFile& file : files) {
        bytes += FileSize(file.source);
        const std::string& name = file.parts.back();
        // The length test leaves out a file named just ".exe". Three spellings of the ending are
        // matched; another, such as ".eXe", is not guessed.
        bool isExe = name.size() > 4 && (name.ends_with(".exe") || name.ends_with(".EXE") || name.ends_with(".Exe"));
        // Only a program directly in the folder qualifies, and the first in the list wins.
        if (file.parts.size() == 1 && isExe && exeGuess.empty()) exeGuess = name;
    }
    // Source paths in a manifest are relative to the manifest's folder.
    std::filesystem::path manifestFolder = std::filesystem::absolute(std::filesystem::path(output)).parent_path();
    // Worked out from the text of the two absolute paths: C:\work\rel seen from C:\work is "rel".
    // When no relative path exists, as between two drives, the absolute one is kept.
    std::filesystem::path relative =
        std::filesystem::absolute(std::filesystem::path(folder)).lexically_proximate(manifestFolder);
    // The generic form has forward slashes on every system, so the manifest is not tied to the one
    // it was made on.
    std::string source = relative.generic_string();
    if (source.empty() || source == ".") source = ".";
    std::string name = LastComponent(folder);

    std::string text;
    text += "# Starting manifest for the release folder '" + name + "' (" + std::to_string(files.size()) + " file" +
            (files.size() == 1 ? "" : "s") + ", " + std::to_string(bytes) + " bytes), written by updpack init.\n";
    text += "# Replace every FILL IN (updpack build refuses the manifest while one is left), then:\n";
    text += "#   updpack build " + LastComponent(output) + " -o Data.upd\n";
    text += "# docs/building-a-package.md says what each value means.\n\n";
    text += "# bitmap = 'wizard.bmp'   # the wizard's picture: a .bmp of 101 x 247 pixels (optional)\n\n";
    text += "[content]\n";
    text += "# How the wizard sees that the product runs: 0-15 or 100 and up (see \"Choosing ProductType\").\n";
    // Each FILL IN stands inside a quoted string, even where a number is due, so the unfinished
    // manifest still parses as TOML.
    text += "ProductType = \"FILL IN: a number\"\n";
    text += "Product = \"FILL IN: the product's name, e.g. Demo Writer\"\n";
    text += "Title = \"FILL IN: the update's title, e.g. Demo Writer 2.1 Update\"\n";
    // A guessed name leaves no FILL IN behind to stop the build, so its line carries a remark
    // asking the maker to check it.
    if (exeGuess.empty()) text += "ExeName = \"FILL IN: the program file every installation holds, e.g. Demo.exe\"\n";
    else text += "ExeName = " + TomlLiteral(exeGuess) + "   # guessed from the folder: check it\n";
    // Four backslashes here become two in the manifest, which a double-quoted TOML string reads as
    // one.
    text += "RegRoot = \"FILL IN: the product's key under HKEY_CURRENT_USER, e.g. Software\\\\Company\\\\Product "
            "(HKLM\\\\Software\\\\Company\\\\Product for a machine-wide one)\"\n";
    text += "RegPath = \"FILL IN: the value in that key holding the installation folder, e.g. InstallPath\"\n";
    text += "Version = \"FILL IN: e.g. 2.1\"\n";
    text += "PatchLevel = \"FILL IN: written to the registry after the update, e.g. 5\"\n";
    text += "# Required = 'Data\\Main.dat;Help.chm;'   # more files an installation holds, each ended by \";\"\n";
    text += "# DefaultPath = 'C:\\Program Files\\Company\\Product'   # proposed when the registry gives none\n\n";
    text += "# Every file below the folder, installed at the same relative path.\n";
    // The one [[files]] entry names the folder and not its files, so the manifest does not repeat
    // the list counted above.
    text += "[[files]]\nfolder = " + TomlLiteral(source) + "\n";

    // An output without a folder goes to the current one, for which FolderOf gives an empty
    // string.
    CreateFolders(FolderOf(output).empty() ? "." : FolderOf(output));
    // The text is complete before the file is created, so no failure while gathering it leaves a
    // partial manifest.
    WriteWholeFile(output, [&](OutputFile& out) { out.Write(text.data(), text.size()); });
    std::printf("%s: a manifest for %zu file%s (%lld bytes) below %s; replace every FILL IN before building\n",
                output.c_str(), files.size(), files.size() == 1 ? "" : "s", static_cast<long long>(bytes),
                folder.c_str());
    return 0;
}

}  // namespace updpack
