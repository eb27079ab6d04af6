// updpack build: manifest in, package out. Everything is checked before the output is
// touched; the package is written to a scratch file beside the output and renamed at
// the end, so a failed build leaves no file behind and an older package stays intact.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include "base/file_stream.h"
#include "base/little_endian.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/unicode.h"
#include "package/applies_to.h"
#include "package/package_checks.h"
#include "package/remove_list.h"
#include "package/required_list.h"
#include "package/reserved_names.h"
#include "package/scramble.h"
#include "package/text_decoding.h"
#include "package/writer.h"
#include "updpack/commands.h"
#include "updpack/dos_date.h"
#include "updpack/folder_files.h"
#include "updpack/host.h"
#include "updpack/manifest.h"
#include "updpack/package_text.h"
#include "updpack/progress.h"
#include "updpack/sha256.h"
#include "updpack/snapshot.h"

namespace updpack {
namespace {

constexpr int64_t kMaxData = std::numeric_limits<int32_t>::max();

struct PlannedEntry {
    std::string name;    // [tag]path, UTF-8
    std::string stored;  // the name in the package's code page
    std::string value;   // the date as decimal text
    std::string source;  // empty for a loose entry
    int64_t size = 0;    // 0 with a source: an empty file, carried in "EmptyFiles"
    std::string where;   // the manifest's item, for messages
};

struct Plan {
    std::vector<std::pair<std::string, std::string>> content;  // UTF-8
    std::vector<std::pair<std::string, std::string>> storedContent;  // in the package's code page
    unsigned codePage = 0;
    std::string bitmap;
    int64_t bitmapSize = 0;
    std::vector<PlannedEntry> files;
    std::vector<std::string> warnings;  // the package is built, but the maker should look
    std::vector<SkippedItem> skipped;   // in [[files]] folders: neither files nor links to files
    std::vector<std::string> excluded;  // per exclude pattern that left files out: what it did
};

bool IsEmptyFile(const PlannedEntry& entry) { return !entry.source.empty() && entry.size == 0; }

// A path of this system in a message: bytes that are not UTF-8 (a Latin-1 name on a
// POSIX system) shown as the characters they mean, never as raw bytes.
std::string Shown(const std::string& path) { return base::ShowableText(path); }

// The size of the picture the wizard shows; other sizes are stretched to it.
constexpr int kPictureWidth = 101, kPictureHeight = 247;

// "\x0A" for a control byte, so that a message can show where it is.
std::string ShowControls(const std::string& text) {
    std::string out;
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return ConsoleText(out);
}

// A content value is one line of plain text: a control character in it comes from a
// TOML escape such as "\n" in a double-quoted path, and the wizard would use it as is.
void CheckNoControls(const std::string& key, const std::string& value) {
    for (char c : value) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F)
            throw std::runtime_error("[content] " + key + ": the value '" + ShowControls(value) +
                                     "' holds a control character; in TOML a \\ in a double-quoted string starts an "
                                     "escape such as \\n: write paths in single quotes ('bin\\new.exe')");
    }
}

// The wizard tests only items that a ";" ends: an item after the last ";" is never
// tested, so the maker is shown the text with it ended.
void CheckRequired(const std::string& value) {
    size_t last = value.rfind(';');
    std::string tail = value.substr(last == std::string::npos ? 0 : last + 1);
    if (tail.find_first_not_of(" \t") == std::string::npos) return;
    std::string trimmed = value.substr(0, value.find_last_not_of(" \t") + 1);
    throw std::runtime_error("[content] Required: the last item '" + ConsoleText(tail) +
                             "' has no \";\" after it, so the wizard would never test it; end every item with "
                             "\";\": Required = \"" + ConsoleText(trimmed) + ";\"");
}

// Width and height from a BMP header (the 12-byte core header or a later one); none
// when the header cannot be read.
std::optional<std::pair<int64_t, int64_t>> PictureSize(const std::string& path) {
    base::FileStream file = base::FileStream::OpenRead(path, base::Share::Read);
    unsigned char h[26] = {};
    if (file.Read(h, sizeof h) != sizeof h) return std::nullopt;
    uint32_t headerSize = base::LoadLE32(h + 14);
    if (headerSize == 12) return std::pair<int64_t, int64_t>{base::LoadLE16(h + 18), base::LoadLE16(h + 20)};
    if (headerSize < 40) return std::nullopt;
    auto width = static_cast<int32_t>(base::LoadLE32(h + 18));
    auto height = static_cast<int32_t>(base::LoadLE32(h + 22));
    return std::pair<int64_t, int64_t>{width, height < 0 ? -int64_t{height} : int64_t{height}};  // < 0: top-down
}

// Windows sees one file where two destinations differ only in the case of letters.
void WarnCaseTwins(Plan& plan) {
    std::map<std::u16string, std::string> seen;  // folded path -> first spelling
    for (const PlannedEntry& entry : plan.files) {
        std::string path = std::string(package::EntryPath(entry.name));
        auto [it, added] = seen.emplace(base::FoldedName(path), path);
        if (!added && it->second != path)
            plan.warnings.push_back("the destinations '" + ConsoleText(it->second) + "' and '" + ConsoleText(path) +
                                    "' differ only in letter case: Windows sees one file, and the later entry "
                                    "replaces the earlier");
    }
}

// The text as the package stores it: in the code page, and a byte the scrambling cannot
// carry named.
std::string StoredText(const std::string& text, unsigned codePage, const std::string& where) {
    std::string bytes = EncodePackageText(text, codePage, where);
    try {
        package::ScrambleText(bytes);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(where + ": " + e.what());
    }
    return bytes;
}

bool HoldsHighBytes(const std::string& bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) > 0x7F) return true;
    return false;
}

// Every text of the plan as the package stores it, in the code page: a character it
// cannot hold ends the build here, before any file is read.
void EncodePlan(Plan& plan, unsigned codePage) {
    plan.codePage = codePage;
    plan.storedContent.clear();
    for (const auto& [key, value] : plan.content)
        plan.storedContent.emplace_back(key, StoredText(value, codePage, "[content] " + key));
    for (PlannedEntry& entry : plan.files)
        entry.stored = StoredText(entry.name, codePage, entry.where + ": the entry name '" + ConsoleText(entry.name) + "'");
}

// The content values as written: the code page is recorded (content value CodePage)
// when a text that is written holds a byte above 0x7F, and only then.
std::vector<std::pair<std::string, std::string>> WrittenContent(const Plan& plan) {
    std::vector<std::pair<std::string, std::string>> content = plan.storedContent;
    bool high = false;
    for (const auto& [key, value] : content) high = high || HoldsHighBytes(value);
    for (const PlannedEntry& entry : plan.files) high = high || HoldsHighBytes(entry.stored);
    if (high) content.emplace_back(package::kCodePageValue, std::to_string(plan.codePage));
    return content;
}

// Size of a file that is to be carried as data: present and not too large. A file entry
// may be empty (it goes to "EmptyFiles"), the wizard picture may not.
int64_t DataFileSize(const std::string& source, const std::string& where, bool isEntry = true) {
    if (!IsFile(source)) throw std::runtime_error(where + ": the source file '" + Shown(source) + "' does not exist");
    int64_t size = FileSize(source);
    if (size == 0 && !isEntry)
        throw std::runtime_error(where + ": the source file '" + Shown(source) + "' is empty");
    if (size > kMaxData)
        throw std::runtime_error(where + ": the source file '" + Shown(source) + "' has " + std::to_string(size) +
                                 " bytes; a package carries files of up to 2 GiB - 1 (2147483647 bytes)");
    return size;
}

std::string EntryName(const std::string& tag, const std::string& path) {
    if (!tag.empty()) return "[" + tag + "]" + path;
    // A path that itself begins with a bracketed part would lose it to EntryPath; an
    // empty tag in front keeps it whole.
    if (path.starts_with('[') && path.find(']') != std::string::npos) return "[]" + path;
    return path;
}

PlannedEntry PlanEntry(const ManifestEntry& item, const std::string& path, const std::string& source, bool loose,
                       const std::string& where, bool keep = false) {
    if (std::optional<std::string> problem = DestinationProblem(path))
        throw std::runtime_error(where + ": the destination '" + ConsoleText(path) + "' " + *problem);
    PlannedEntry entry;
    entry.where = where;
    entry.name = EntryName(keep ? std::string(package::kKeepTag) : item.tag, path);
    entry.source = loose ? std::string() : source;
    if (!loose) entry.size = DataFileSize(source, where);
    if (loose && !source.empty() && !IsFile(source))
        throw std::runtime_error(where + ": the source file '" + Shown(source) + "' does not exist");
    int32_t date = item.date ? *item.date : source.empty() ? kNoDosDate : FileDosDate(source);
    entry.value = std::to_string(date);
    return entry;
}

// What each pattern of a folder item's list did: the files exclude left out for the
// summary, and a warning for a pattern that matched nothing (most likely a typo).
void NotePatterns(Plan& plan, const ManifestEntry& item, const char* list, const std::vector<int>& matched) {
    const std::vector<PathPattern>& patterns = std::string_view(list) == "exclude" ? item.exclude : item.keep;
    for (size_t i = 0; i < patterns.size(); ++i) {
        const std::string pattern = "'" + ConsoleText(patterns[i].Text()) + "'";
        if (matched[i] == 0)
            plan.warnings.push_back(item.where + ": the " + list + " pattern " + pattern + " matches no file in '" +
                                    Shown(item.source) + "'");
        else if (std::string_view(list) == "exclude")
            plan.excluded.push_back(std::to_string(matched[i]) + (matched[i] == 1 ? " item" : " items") +
                                    " excluded by " + pattern + " (" + item.where + ")");
    }
}

// Files of "EmptyFiles" are installed after all of "Files": an empty file that a later
// item of the manifest replaces with bytes must not come back after them.
void DropEmptyFilesReplacedLater(Plan& plan) {
    std::map<std::u16string, size_t> lastWithBytes;  // folded path -> index of the last entry with bytes
    for (size_t i = 0; i < plan.files.size(); ++i)
        if (!IsEmptyFile(plan.files[i])) lastWithBytes[base::FoldedName(package::EntryPath(plan.files[i].name))] = i;
    std::vector<PlannedEntry> files;
    for (size_t i = 0; i < plan.files.size(); ++i) {
        auto later = lastWithBytes.find(base::FoldedName(package::EntryPath(plan.files[i].name)));
        if (IsEmptyFile(plan.files[i]) && later != lastWithBytes.end() && later->second > i) continue;
        files.push_back(std::move(plan.files[i]));
    }
    plan.files = std::move(files);
}

Plan MakePlan(const Manifest& manifest, unsigned codePage, bool followOutsideLinks) {
    Plan plan;
    plan.content = manifest.content;
    auto value = [&](const char* key) -> const std::string* {
        for (const auto& [k, v] : plan.content)
            if (k == key) return &v;
        return nullptr;
    };
    for (const auto& [k, v] : plan.content)
        if (v.find("FILL IN") != std::string::npos)
            throw std::runtime_error("[content] " + k + ": the value still says '" + ConsoleText(v) +
                                     "': give the real value");
    // The same order and rules as the wizard's start-up check.
    const std::string* productType = value("ProductType");
    if (!productType) throw std::runtime_error("the content value 'ProductType' is missing from [content]");
    if (!package::IsProductTypeValid(base::StrToIntDef(*productType, -1)))
        throw std::runtime_error("the product type '" + ConsoleText(*productType) +
                                 "' is out of range: it must be 0 to 15, or 100 and up");
    for (const char* key : package::kMandatoryValues) {
        const std::string* v = value(key);
        if (!v) throw std::runtime_error(std::string("the content value '") + key + "' is missing from [content]");
        if (v->empty()) throw std::runtime_error(std::string("the content value '") + key + "' is empty");
    }
    for (const auto& [k, v] : plan.content) CheckNoControls(k, v);
    if (const std::string* required = value("Required")) CheckRequired(*required);

    if (!manifest.bitmap.empty()) {
        plan.bitmap = manifest.bitmap;
        plan.bitmapSize = DataFileSize(manifest.bitmap, "bitmap", false);
        base::FileStream file = base::FileStream::OpenRead(manifest.bitmap, base::Share::Read);
        char magic[2] = {};
        if (file.Read(magic, 2) != 2 || magic[0] != 'B' || magic[1] != 'M')
            throw std::runtime_error("bitmap: '" + manifest.bitmap + "' is not a Windows bitmap (.bmp) file");
        std::optional<std::pair<int64_t, int64_t>> size = PictureSize(manifest.bitmap);
        if (!size)
            plan.warnings.push_back("the wizard picture '" + manifest.bitmap +
                                    "' has a bitmap header that updpack cannot read: check that the wizard shows it");
        else if (size->first != kPictureWidth || size->second != kPictureHeight)
            plan.warnings.push_back("the wizard picture '" + manifest.bitmap + "' is " + std::to_string(size->first) +
                                    " x " + std::to_string(size->second) + " pixels; the wizard shows it at " +
                                    std::to_string(kPictureWidth) + " x " + std::to_string(kPictureHeight) +
                                    " and stretches any other size");
    }

    for (const ManifestEntry& item : manifest.files) {
        switch (item.kind) {
            case ManifestEntry::Kind::File:
                plan.files.push_back(PlanEntry(item, item.path, item.source, false, item.where));
                break;
            case ManifestEntry::Kind::Loose:
                plan.files.push_back(PlanEntry(item, item.path, item.source, true, item.where));
                break;
            case ManifestEntry::Kind::Folder: {
                if (!IsFolder(item.source))
                    throw std::runtime_error(item.where + ": the source folder '" + Shown(item.source) +
                                             "' does not exist");
                FolderListing listing;
                try {
                    listing = ListFolder(item.source, followOutsideLinks, item.exclude);
                } catch (const std::runtime_error& e) {
                    throw std::runtime_error(item.where + ": " + e.what());
                }
                plan.skipped.insert(plan.skipped.end(), listing.skipped.begin(), listing.skipped.end());
                NotePatterns(plan, item, "exclude", listing.excluded);
                std::vector<int> kept(item.keep.size(), 0);
                for (const FolderFile& file : listing.files) {
                    std::string path = item.path;
                    if (!path.empty() && !path.ends_with('\\')) path += '\\';
                    try {
                        path += PackagePath(item.source, file);
                    } catch (const std::runtime_error& e) {
                        throw std::runtime_error(item.where + ": " + e.what());
                    }
                    auto keep = std::find_if(item.keep.begin(), item.keep.end(),
                                             [&](const PathPattern& p) { return p.Matches(file.parts); });
                    if (keep != item.keep.end()) ++kept[static_cast<size_t>(keep - item.keep.begin())];
                    plan.files.push_back(PlanEntry(item, path, file.source, false, item.where, keep != item.keep.end()));
                }
                NotePatterns(plan, item, "keep", kept);
                break;
            }
        }
    }
    DropEmptyFilesReplacedLater(plan);
    if (plan.files.empty())
        plan.warnings.push_back("the package has no file entries: it installs nothing but the patch level");
    std::vector<std::string_view> names;
    for (const PlannedEntry& entry : plan.files) names.push_back(entry.name);
    if (std::optional<package::FileFolderClash> clash = package::FindFileFolderClash(names))
        throw std::runtime_error(package::FileFolderClashText(ConsoleText(names[clash->file]),
                                                              ConsoleText(names[clash->folder])));
    WarnCaseTwins(plan);
    EncodePlan(plan, codePage);
    return plan;
}

struct KeptOut {
    int files = 0;
    int64_t bytes = 0;
};

// Leaves out every carried file whose bytes equal those at the same destination in the
// previous release (a folder or a package). Tags play no part: the installation ignores
// them too. Loose entries stay: they carry no bytes, and the file beside the setup
// program is the maker's to ship or not.
KeptOut LeaveOutUnchanged(Plan& plan, const Snapshot& old) {
    int64_t total = 0;
    for (const PlannedEntry& entry : plan.files)
        if (!entry.source.empty()) {
            auto match = old.files.find(package::EntryPath(entry.name));
            if (match != old.files.end() && !match->second.loose && match->second.size == entry.size) total += entry.size;
        }
    ProgressBar bar("compare", total, StderrIsTerminal());
    KeptOut kept;
    std::vector<PlannedEntry> files;
    for (PlannedEntry& entry : plan.files) {
        bool same = false;
        if (!entry.source.empty()) {
            auto match = old.files.find(package::EntryPath(entry.name));
            if (match != old.files.end() && !match->second.loose && match->second.size == entry.size)
                same = HexDigest(Sha256OfFile(entry.source, &bar)) == match->second.sha256;
        }
        if (same) {
            ++kept.files;
            kept.bytes += entry.size;
        } else {
            files.push_back(std::move(entry));
        }
    }
    plan.files = std::move(files);
    return kept;
}

// A content value of the plan, or none.
const std::string* ContentValue(const Plan& plan, std::string_view key) {
    for (const auto& [k, v] : plan.content)
        if (k == key) return &v;
    return nullptr;
}

// Sets a content value of the plan; an empty value takes it out.
void SetContentValue(Plan& plan, const std::string& key, const std::string& value) {
    auto& content = plan.content;
    auto at = std::find_if(content.begin(), content.end(), [&](const auto& kv) { return kv.first == key; });
    if (value.empty()) {
        if (at != content.end()) content.erase(at);
    } else if (at != content.end()) {
        at->second = value;
    } else {
        content.emplace_back(key, value);
    }
}

// A content value of a previous release that is a package ("PatchLevel"), found as the
// wizard finds one; empty when there is none.
std::string OldContentValue(const Snapshot& old, std::string_view key) {
    for (const auto& [k, v] : old.content)
        if (base::SameText(k, key)) return v;
    return {};
}

// AppliesTo: --applies-to when given (an empty list clears it), else the manifest's, else
// with --since the previous package's patch level. A folder records no patch level, so a
// delta build against one must say what it applies to.
void SetAppliesTo(Plan& plan, const BuildOptions& options, const Snapshot* old) {
    if (options.appliesTo) {
        CheckNoControls(package::kAppliesToValue, *options.appliesTo);
        SetContentValue(plan, package::kAppliesToValue, *options.appliesTo);
        return;
    }
    if (!old || ContentValue(plan, package::kAppliesToValue)) return;
    const std::string level = old->isPackage ? OldContentValue(*old, "PatchLevel") : std::string();
    if (level.empty())
        throw std::runtime_error(
            "--since '" + options.since + "' " +
            (old->isPackage ? "is a package without a PatchLevel" : "is a folder, which records no patch level") +
            ": give the patch levels this update applies to with --applies-to LIST (or --applies-to '' for "
            "none: the update then installs over any patch level)");
    SetContentValue(plan, package::kAppliesToValue, level);
}

// Adds to Remove every path the previous release has and this one does not (loose
// entries count: the wizard installs them too), after the paths the manifest lists. Gives
// the paths added.
std::vector<std::string> AddRemoved(Plan& plan, const Snapshot& old, const std::string& since) {
    const std::string* listed = ContentValue(plan, package::kRemoveValue);
    std::vector<std::string> paths = listed ? package::ParseRemoveList(*listed).paths : std::vector<std::string>();
    std::set<std::u16string> known;
    for (const PlannedEntry& entry : plan.files) known.insert(base::FoldedName(package::EntryPath(entry.name)));
    for (const std::string& path : paths) known.insert(base::FoldedName(path));
    std::vector<std::string> added;
    for (const auto& [path, file] : old.files) {
        if (!known.insert(base::FoldedName(path)).second) continue;
        // An installed folder holds the wizard's own backup and temporary files: no files
        // of the release, and names no package may list.
        if (package::IsInBackupFolder(path) || package::IsTemporaryFileName(base::ExtractFileName(path))) continue;
        if (std::optional<std::string> problem = DestinationProblem(path)) {
            plan.warnings.push_back("the file '" + ConsoleText(path) + "' of '" + since +
                                    "' cannot be listed in Remove: its path " + *problem);
            continue;
        }
        added.push_back(path);
    }
    paths.insert(paths.end(), added.begin(), added.end());
    SetContentValue(plan, package::kRemoveValue, package::RemoveListText(paths));
    return added;
}

// The lists as the wizard reads them: a malformed one ends the build.
void CheckLists(const Plan& plan) {
    if (const std::string* appliesTo = ContentValue(plan, package::kAppliesToValue))
        if (std::optional<std::string> problem = package::ParseAppliesTo(*appliesTo).problem)
            throw std::runtime_error(ConsoleText(*problem));
    if (const std::string* remove = ContentValue(plan, package::kRemoveValue))
        if (std::optional<std::string> problem = package::ParseRemoveList(*remove).problem)
            throw std::runtime_error(ConsoleText(*problem));
}

// A full package holds the whole release, so ExeName and every Required item should be
// among its files: one that is not is most likely misspelt, and the wizard would then
// refuse every installation folder. Names compare as the wizard's folder test sees them.
void WarnMissingInstallFiles(Plan& plan) {
    const std::string* exeName = ContentValue(plan, "ExeName");
    const std::string* required = ContentValue(plan, "Required");
    std::vector<std::pair<std::string, const char*>> wanted;
    if (exeName) wanted.emplace_back(*exeName, "ExeName");
    if (required)
        for (const std::string& item : package::ParseRequiredList(*required)) wanted.emplace_back(item, "Required");
    for (const auto& [file, key] : wanted) {
        const bool carried = std::any_of(plan.files.begin(), plan.files.end(), [&](const PlannedEntry& entry) {
            return base::SameName(package::EntryPath(entry.name), file);
        });
        if (!carried)
            plan.warnings.push_back(std::string("the ") + key + " file '" + ConsoleText(file) +
                                    "' is not among the package's files: the wizard takes a folder as an installation "
                                    "only when it holds it: check the spelling");
    }
}

// Passes reads through and tells progress of them.
class CountingStream final : public base::Stream {
public:
    CountingStream(base::Stream& inner, ByteProgress& progress) : inner_(inner), progress_(progress) {}
    size_t Read(void* buffer, size_t count) override {
        size_t got = inner_.Read(buffer, count);
        progress_.Advance(static_cast<int64_t>(got));
        return got;
    }
    void Write(const void*, size_t) override { throw std::logic_error("read only"); }
    int64_t Size() const override { return inner_.Size(); }
    int64_t Position() const override { return inner_.Position(); }
    void Seek(int64_t position) override { inner_.Seek(position); }

private:
    base::Stream& inner_;
    ByteProgress& progress_;
};

void WriteFromFile(package::PackageWriter& writer, const std::string& name, const std::string& value,
                   const std::string& source, int64_t size, ByteProgress& progress) {
    base::FileStream file = base::FileStream::OpenRead(source, base::Share::Read);
    if (file.Size() != size) throw std::runtime_error("the source file '" + Shown(source) + "' changed while updpack ran");
    CountingStream counted(file, progress);
    try {
        writer.WriteNode(name, value, &counted, size, 0);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("the source file '" + Shown(source) + "': " + e.what());
    }
}

void WritePlan(const Plan& plan, base::Stream& out, int level, int threads, ByteProgress& progress) {
    package::PackageWriter writer(out, level, threads);
    size_t empty = 0;
    for (const PlannedEntry& entry : plan.files) empty += IsEmptyFile(entry);
    writer.WriteNode("", "", nullptr, 0, empty > 0 ? 3 : 2);
    const std::vector<std::pair<std::string, std::string>> content = WrittenContent(plan);
    writer.WriteNode("Content", "", nullptr, 0, static_cast<int32_t>(content.size() + (plan.bitmap.empty() ? 0 : 1)));
    for (const auto& [key, value] : content) writer.WriteNode(key, value, nullptr, 0, 0);
    if (!plan.bitmap.empty()) WriteFromFile(writer, "Bitmap", "", plan.bitmap, plan.bitmapSize, progress);
    writer.WriteNode("Files", "", nullptr, 0, static_cast<int32_t>(plan.files.size() - empty));
    for (const PlannedEntry& entry : plan.files) {
        if (IsEmptyFile(entry)) continue;
        if (entry.source.empty()) writer.WriteNode(entry.stored, entry.value, nullptr, 0, 0);
        else WriteFromFile(writer, entry.stored, entry.value, entry.source, entry.size, progress);
    }
    // Empty files apart: in "Files" an entry without data is loose, taken from beside the
    // program, and a program that knows no "EmptyFiles" skips the node as a whole.
    if (empty > 0) {
        writer.WriteNode(package::kEmptyFilesNode, "", nullptr, 0, static_cast<int32_t>(empty));
        for (const PlannedEntry& entry : plan.files)
            if (IsEmptyFile(entry)) {
                if (base::FileStream::OpenRead(entry.source, base::Share::Read).Size() != 0)
                    throw std::runtime_error("the source file '" + Shown(entry.source) + "' changed while updpack ran");
                writer.WriteNode(entry.stored, entry.value, nullptr, 0, 0);
            }
    }
    writer.Finish();
}

}  // namespace

int RunBuild(const BuildOptions& options) {
    Plan plan = MakePlan(ReadManifest(options.manifest), options.codePage, options.followOutsideLinks);
    std::optional<Snapshot> old;
    if (!options.since.empty()) old = TakeSnapshot(options.since, "compare");
    SetAppliesTo(plan, options, old ? &*old : nullptr);
    std::vector<std::string> removed;
    if (old && !options.keepRemoved) removed = AddRemoved(plan, *old, options.since);
    CheckLists(plan);
    if (!old) WarnMissingInstallFiles(plan);
    EncodePlan(plan, options.codePage);  // the values above changed after MakePlan encoded them

    std::optional<KeptOut> kept;
    if (old) {
        kept = LeaveOutUnchanged(plan, *old);
        if (plan.files.empty())
            plan.warnings.push_back("every file equals the one in '" + options.since +
                                    "': the package installs nothing but the patch level");
    }
    for (const std::string& warning : plan.warnings) std::fprintf(stderr, "updpack: warning: %s\n", warning.c_str());

    int64_t fileBytes = 0;
    int loose = 0, empty = 0;
    for (const PlannedEntry& entry : plan.files) {
        fileBytes += entry.size;
        if (entry.source.empty()) ++loose;
        empty += IsEmptyFile(entry);
    }
    int64_t total = fileBytes + plan.bitmapSize;

    if (!FolderOf(options.output).empty() && !IsFolder(FolderOf(options.output))) CreateFolders(FolderOf(options.output));
    const int64_t packageSize = WriteWholeFile(options.output, [&](OutputFile& out) {
        ProgressBar bar("build", total, StderrIsTerminal());
        WritePlan(plan, out, options.level, options.threads, bar);
    });
    const std::string emptyText = empty > 0 ? ", " + std::to_string(empty) + " empty" : "";
    std::printf("%s: %zu file entries (%d loose%s) with %lld bytes, %s, %lld bytes in the package\n",
                options.output.c_str(), plan.files.size(), loose, emptyText.c_str(), static_cast<long long>(fileBytes),
                plan.bitmap.empty() ? "no picture" : "a picture", static_cast<long long>(packageSize));
    if (!plan.skipped.empty()) {
        std::printf("%zu item%s in the folders not packed:\n", plan.skipped.size(), plan.skipped.size() == 1 ? "" : "s");
        for (const SkippedItem& item : plan.skipped)
            std::printf("  skipped '%s': %s\n", Shown(item.source).c_str(), item.why.c_str());
    }
    for (const std::string& line : plan.excluded) std::printf("%s\n", line.c_str());
    if (kept)
        std::printf("%d file%s (%lld bytes) kept out: unchanged since %s\n", kept->files, kept->files == 1 ? "" : "s",
                    static_cast<long long>(kept->bytes), options.since.c_str());
    if (const std::string* appliesTo = ContentValue(plan, package::kAppliesToValue))
        std::printf("AppliesTo: %s\n", ConsoleText(package::LevelsText(package::ParseAppliesTo(*appliesTo).levels)).c_str());
    if (const std::string* remove = ContentValue(plan, package::kRemoveValue)) {
        const std::vector<std::string> paths = package::ParseRemoveList(*remove).paths;
        std::printf("Remove: %zu file%s", paths.size(), paths.size() == 1 ? "" : "s");
        if (!removed.empty()) std::printf(", %zu of them gone since %s", removed.size(), options.since.c_str());
        std::printf("\n");
        for (const std::string& path : paths) std::printf("  %s\n", ConsoleText(path).c_str());
    }
    return 0;
}

std::optional<std::string> DestinationProblem(std::string_view path) {
    if (path.empty()) return "is empty";
    if (path.ends_with('\\')) return "names a folder, not a file";
    // The same rules as the wizard's.
    return package::EntryPathProblem(path);
}

}  // namespace updpack
