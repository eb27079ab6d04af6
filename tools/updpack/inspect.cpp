// updpack list, dump, extract and verify: they read a package exactly as the wizard
// does (LoadPackageFile) and show or check what it would see.
#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>

#include "base/text.h"
#include "package/applies_to.h"
#include "package/format.h"
#include "package/package_checks.h"
#include "package/remove_list.h"
#include "package/required_list.h"
#include "package/seal.h"
#include "updpack/commands.h"
#include "updpack/dos_date.h"
#include "updpack/host.h"
#include "updpack/json.h"
#include "updpack/load.h"
#include "updpack/package_text.h"
#include "updpack/progress.h"
#include "updpack/sha256.h"

namespace updpack {
namespace {

// Used when --picture is not given; RunExtract also compares the carried files with it.
constexpr const char* kExtractedPictureName = "wizard.bmp";

// A file entry as the wizard sorts it.
struct EntryView {
    // Points into the package's tree, so the loaded root must outlive the views.
    const package::TUpdObject* node;
    std::string path;  // EntryPath
    std::string tag;   // "[...]" or empty
    bool loose;
    int64_t size;
    int32_t date;      // -1 when none
};

// Keeps the package's order, which extraction relies on when two entries share a path.
std::vector<EntryView> Entries(const package::TUpdObject& root) {
    std::vector<EntryView> out;
    for (int i = 0; i < package::FileEntryCount(root); ++i) {
        const package::TUpdObject& node = package::FileEntry(root, i);
        if (node.Name.empty()) continue;  // the wizard ignores it
        // A value that is no number gives -1, the same as having no date.
        EntryView e{&node, package::EntryPath(node.Name), "", false, 0, base::StrToIntDef(node.Value, -1)};
        // EntryPath returns the end of the name, so what precedes it is the tag: "[x]a\b.txt" has
        // 10 characters and its path 7, which leaves "[x]".
        e.tag = node.Name.substr(0, node.Name.size() - e.path.size());
        e.size = node.Data ? node.Data->Size() : 0;
        e.loose = package::seal::IsLooseEntry(node);  // taken from beside the program
        out.push_back(std::move(e));
    }
    return out;
}

// A node and its descendants as dump shows them.
Json NodeJson(const package::TUpdObject& node) {
    Json children = Json::array();
    for (int i = 0; i < node.ChildCount(); ++i) children.push_back(NodeJson(node.GetChild(i)));
    // Stays null for a node without data, which keeps it apart from one whose data is present but
    // has size 0.
    Json data = nullptr;
    // The contents are shown as size and digest only, so a dump stays small and two packages can
    // still be compared by it.
    if (node.Data) data = {{"size", node.Data->Size()}, {"sha256", HexDigest(Sha256OfStream(*node.Data))}};
    return {{"name", JsonText(node.Name)}, {"value", JsonText(node.Value)}, {"data", data}, {"children", children}};
}

// Written by length and not as a format string, so a "%" in a package's text is printed as it is.
void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// The entry's path as components named as this system names them (checked paths
// separate folders with "\\" only).
std::vector<std::string> TargetParts(const std::string& entryPath) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        // When no separator is left, end is npos and the count runs past the end, which substr
        // cuts to the rest. "Data\Main.dat" gives {"Data", "Main.dat"}; even an empty path gives
        // one part, an empty one.
        size_t end = entryPath.find('\\', start);
        parts.push_back(entryPath.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Builds the path for tests and messages and as the key for spotting repeats; the files themselves
// are opened from the parts by CreateBelow.
std::string Joined(const std::string& folder, const std::vector<std::string>& parts) {
    std::string path = folder;
    for (const std::string& part : parts) path = ResolvePath(path, part);
    return path;
}

// AppliesTo and Remove, each on its lines, when the package has them.
void PrintLists(const package::TUpdObject& root) {
    const std::vector<std::string> levels = package::AppliesToLevels(root);
    if (!levels.empty()) std::printf("AppliesTo: %s\n", ConsoleText(package::LevelsText(levels)).c_str());
    const std::vector<std::string> remove = package::RemovePaths(root);
    if (remove.empty()) return;
    std::printf("Remove: %zu file%s\n", remove.size(), remove.size() == 1 ? "" : "s");
    for (const std::string& path : remove) std::printf("  %s\n", ConsoleText(path).c_str());
}

}  // namespace

// Both forms show the same entries; JSON carries the lists in the same document, while the table
// prints them after its total.
int RunList(const std::string& package, bool json) {
    std::unique_ptr<package::TUpdContent> root = LoadPackageFile(package);
    std::vector<EntryView> entries = Entries(*root);
    if (json) {
        Json list = Json::array();
        for (const EntryView& e : entries)
            list.push_back({{"path", JsonText(e.path)},
                            {"tag", JsonText(e.tag)},
                            {"size", e.size},
                            {"date", FormatDosDateTime(e.date)},
                            {"loose", e.loose}});
        const std::vector<std::string> levels = package::AppliesToLevels(*root);
        // Stays null when the package names no levels, whereas remove is an array even when empty.
        Json appliesTo = nullptr;
        if (!levels.empty()) {
            appliesTo = Json::array();
            for (const std::string& level : levels) appliesTo.push_back(JsonText(level));
        }
        Json remove = Json::array();
        for (const std::string& path : package::RemovePaths(*root)) remove.push_back(JsonText(path));
        Print(JsonDocument({{"entries", list}, {"appliesTo", appliesTo}, {"remove", remove}}));
        return 0;
    }
    int64_t total = 0;
    int loose = 0;
    std::printf("%12s  %-19s  %s\n", "Size", "Date", "Path");
    for (const EntryView& e : entries) {
        // A loose entry's bytes are not in the package, so the word stands where a size would
        // mislead.
        std::string size = e.loose ? "loose" : std::to_string(e.size);
        std::string line = ConsoleText(e.path);
        if (!e.tag.empty()) line += "  " + ConsoleText(e.tag);
        std::printf("%12s  %-19s  %s\n", size.c_str(), FormatDosDateTime(e.date).c_str(), line.c_str());
        total += e.size;
        // The flag counts as 0 or 1.
        loose += e.loose;
    }
    std::printf("%zu %s (%d loose), %lld bytes\n", entries.size(), entries.size() == 1 ? "entry" : "entries", loose,
                static_cast<long long>(total));
    PrintLists(*root);
    return 0;
}

// Shows the tree as it is stored, including what Entries leaves out, such as file entries with an
// empty name.
int RunDump(const std::string& package) {
    std::unique_ptr<package::TUpdContent> root = LoadPackageFile(package);
    Print(JsonDocument(NodeJson(*root)));
    return 0;
}

// Works in two passes: the first checks each path and existing name without touching the disk, the
// second writes. A refused package therefore leaves nothing behind, though a failure while writing
// can leave the files already done.
int RunExtract(const std::string& package, const std::string& folder, const std::string& pictureOption, bool force) {
    std::unique_ptr<package::TUpdContent> root = LoadPackageFile(package);
    std::vector<EntryView> entries = Entries(*root);
    // Every path is checked before the first file is written, and so is what lies there.
    int64_t total = 0;
    for (const EntryView& e : entries) {
        if (e.loose) continue;
        // Tested before the path is joined to the folder, so a refused path is never looked up on
        // the disk.
        if (std::optional<std::string> problem = DestinationProblem(e.path))
            throw std::runtime_error("refusing the entry '" + ConsoleText(e.node->Name) + "': its path " + *problem);
        std::string target = Joined(folder, TargetParts(e.path));
        // NameTaken and not IsFile, so that a folder or a dangling link in the file's place is
        // reported now and not halfway through writing.
        if (!force && NameTaken(target))
            throw std::runtime_error("'" + target + "' exists already (--force replaces it)");
        // Repeated paths count each time, as each is written in turn; the bar thus ends exactly at
        // its total.
        total += e.size;
    }
    // The wizard picture goes beside the files unless a file of that name is carried.
    const package::TUpdObject* content = root->FindChild("Content");
    const package::TUpdObject* bitmap = content ? content->FindChild("Bitmap") : nullptr;
    // A picture without bytes is treated as none, so the code below need only test the pointer.
    if (bitmap && (!bitmap->Data || bitmap->Data->Size() == 0)) bitmap = nullptr;
    std::string picture = pictureOption;
    if (bitmap && picture.empty()) {
        // Only the default place can clash unnoticed, so a place given by --picture is not
        // compared. Case is ignored, as Windows does: "Wizard.BMP" clashes, while "img\wizard.bmp"
        // lies elsewhere and does not.
        for (const EntryView& e : entries)
            if (!e.loose && base::SameText(e.path, kExtractedPictureName))
                throw std::runtime_error("the package carries a file named " + std::string(kExtractedPictureName) +
                                         "; give the wizard picture another place with --picture FILE");
        picture = ResolvePath(folder, kExtractedPictureName);
    }
    if (bitmap && !force && NameTaken(picture))
        throw std::runtime_error("'" + picture + "' exists already (--force replaces it)");
    // CreateBelow needs the folder to exist, and it is made only now that each check has passed.
    CreateFolders(folder);
    int written = 0, loose = 0;
    std::set<std::string> made;  // a later entry of the same path replaces the earlier, as in the wizard
    {
        // The bar lives in this block so that it is gone before the summary is printed.
        ProgressBar bar("extract", total, StderrIsTerminal());
        unsigned char buffer[package::format::kPiece];
        for (const EntryView& e : entries) {
            if (e.loose) {
                ++loose;
                continue;
            }
            std::vector<std::string> parts = TargetParts(e.path);
            // insert reports false for a path already written in this run. Of two entries for
            // a.txt, the second may then replace the first without --force; otherwise CreateBelow
            // would refuse it as existing.
            bool again = !made.insert(Joined(folder, parts)).second;
            OutputFile out = OutputFile::CreateBelow(folder, parts, force || again);
            if (e.node->Data) {  // an empty file's entry has none
                // The stream may have been read before, so its position is not taken to be the
                // start.
                e.node->Data->Seek(0);
                while (size_t got = e.node->Data->Read(buffer, sizeof buffer)) {
                    out.Write(buffer, got);
                    bar.Advance(static_cast<int64_t>(got));
                }
            }
            // SetDosDate throws on a value that is no date, so such an entry keeps the time of
            // writing. The date is set while the file is still open.
            if (UnpackDosDateTime(e.date)) out.SetDosDate(e.date);
            // Closed explicitly because the destructor would hide a failed close, and the file
            // would be counted as written.
            out.Close();
            ++written;
        }
    }
    if (bitmap) {
        // Written as the files are: its folder as given, the file itself never through a link.
        const std::string pictureFolder = FolderOf(picture);
        // A picture named without a folder goes to the current one, which needs no making.
        if (!pictureFolder.empty()) CreateFolders(pictureFolder);
        OutputFile out = OutputFile::CreateBelow(pictureFolder.empty() ? "." : pictureFolder,
                                                 {picture.substr(pictureFolder.size())}, force);
        // Taken whole and not in pieces; its bytes count neither for the bar nor for the total
        // printed below.
        std::vector<unsigned char> bytes = bitmap->Data->Bytes();
        out.Write(bytes.data(), bytes.size());
        out.Close();
    }
    std::printf("%d file%s (%lld bytes) written to %s", written, written == 1 ? "" : "s",
                static_cast<long long>(total), folder.c_str());
    if (bitmap) std::printf("; the wizard picture to %s", picture.c_str());
    else if (!pictureOption.empty()) std::printf("; the package has no wizard picture");
    if (loose) std::printf("; %d loose entr%s skipped (no data in the package)", loose, loose == 1 ? "y" : "ies");
    std::printf("\n");
    return 0;
}

// Checks the package first and then, if a folder is given, whether the wizard would take that
// folder. Returns 1 when the folder is refused and 0 otherwise; other failures are thrown.
int RunVerify(const std::string& package, const std::string& installation,
              const std::optional<std::string>& patchLevel) {
    // Unlike the other commands, which use LoadPackageFile, this one asks for an accepted package;
    // getting past this line is what the message below reports.
    std::unique_ptr<package::TUpdContent> root = LoadAcceptedPackage(package);
    std::vector<EntryView> entries = Entries(*root);
    int loose = 0;
    for (const EntryView& e : entries) loose += e.loose;
    std::printf("%s: the wizard accepts this package (%s, %zu file entries, %d loose)\n", package.c_str(),
                ConsoleText(root->GetContentValue("Title")).c_str(), entries.size(), loose);
    PrintLists(*root);
    if (installation.empty()) return 0;

    // The Folder page's test, on a real installation: ExeName, then every Required item.
    if (!IsFolder(installation)) throw std::runtime_error("'" + installation + "' is not a folder");
    const std::vector<std::string> files = package::InstallationFiles(*root);
    bool accepted = true;
    // Goes on after a missing file, so one run names them all. The first item is the ExeName and
    // the rest are Required, which the message tells apart by index.
    for (size_t i = 0; i < files.size(); ++i) {
        if (IsFile(Joined(installation, TargetParts(files[i])))) continue;
        std::fprintf(stderr, "updpack: '%s' has no file '%s' (the package's %s)\n", installation.c_str(),
                     ConsoleText(files[i]).c_str(), i == 0 ? "ExeName" : "Required");
        accepted = false;
    }
    // The base test, as the Folder page's Next makes it: "(none)" is no level recorded.
    std::optional<std::string> level = patchLevel;
    // An empty option and the "(none)" text both become no level, so they are compared just as if
    // the option had not been given.
    if (level && (level->empty() || base::SameText(*level, package::kNoPatchLevel))) level.reset();
    const std::vector<std::string> levels = package::AppliesToLevels(*root);
    if (!package::AppliesToLevel(levels, level)) {
        // The hint depends on the option as given, not on the level after the reset, so someone
        // who passed "(none)" is not told to use --patch-level.
        std::fprintf(stderr, "updpack: the package applies to patch level %s only, and '%s' is at patch level %s%s\n",
                     ConsoleText(package::LevelsText(levels)).c_str(), installation.c_str(),
                     ConsoleText(package::LevelText(level)).c_str(), patchLevel ? "" : " (--patch-level L gives its level)");
        accepted = false;
    }
    if (accepted) {
        std::printf("%s: the wizard takes this folder as an installation of %s\n", installation.c_str(),
                    ConsoleText(root->GetContentValue("Product")).c_str());
        return 0;
    }
    // Comes after the single reasons, which have already been printed, and goes to stderr like
    // them.
    std::fprintf(stderr, "updpack: the wizard would refuse '%s' as an installation of %s\n", installation.c_str(),
                 ConsoleText(root->GetContentValue("Product")).c_str());
    return 1;
}

}  // namespace updpack
