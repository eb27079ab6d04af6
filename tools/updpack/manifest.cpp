/*
 * Turns a TOML manifest into a Manifest, or throws a std::runtime_error that begins with the
 * manifest's path or quotes it. ReadManifest makes a Reader for one path; Read loads the text,
 * parses it and hands each top-level key to the method for it, which fills its part of the
 * Manifest. Those methods share path_ and folder_ and change neither. Form is checked here, while
 * the existence of source files and the package's code page are left to later steps.
 */
#include "updpack/manifest.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string_view>

// Must stand before the include, because toml++ reads its switches there. 0 turns off its
// wide-string overloads on Windows, so texts and paths stay UTF-8 std::string on every system.
#define TOML_ENABLE_WINDOWS_COMPAT 0
#include <toml++/toml.h>

#include "base/file_stream.h"
#include "base/text.h"
#include "base/unicode.h"
#include "updpack/dos_date.h"
#include "updpack/host.h"

namespace updpack {
namespace {

// Joins the keys of kContentKeys, the array ReadContent checks against, so the message follows any
// change to the list.
std::string KnownContentKeys() {
    std::string known;
    for (const char* key : kContentKeys) known += (known.empty() ? "" : ", ") + std::string(key);
    return known;
}

// Collects the manifest's name so that every message says where the fault lies.
class Reader {
public:
    // folder_ is worked out from the member path_, since the parameter has been moved from by
    // then. This needs path_ to be declared before folder_.
    explicit Reader(std::string path) : path_(std::move(path)), folder_(FolderOf(path_)) {}

    Manifest Read() {
        std::string text = Load();
        toml::table root;
        try {
            root = toml::parse(text, path_);
        } catch (const toml::parse_error& e) {
            // Gives "path:line:column: description", so a syntax error can be found in an editor.
            throw std::runtime_error(path_ + ":" + std::to_string(e.source().begin.line) + ":" +
                                     std::to_string(e.source().begin.column) + ": " + std::string(e.description()));
        }
        Manifest manifest;
        // A toml++ table yields its keys sorted by name, not as written, so no branch may rely on
        // another having run. Absent keys are no error: an empty manifest gives an empty Manifest.
        for (auto&& [key, node] : root) {
            std::string_view name = key.str();
            if (name == "bitmap") manifest.bitmap = SourcePath(node, "bitmap");
            else if (name == "content") ReadContent(node, manifest);
            else if (name == "files") ReadFiles(node, manifest);
            else Fail("", "unknown key '" + std::string(name) + "' (expected bitmap, [content] or [[files]])");
        }
        return manifest;
    }

private:
    // An empty where gives "path: problem", otherwise "path: where: problem". Since it does not
    // return, callers can use a value right after the check that guards it.
    [[noreturn]] void Fail(const std::string& where, const std::string& problem) const {
        throw std::runtime_error(path_ + ": " + (where.empty() ? "" : where + ": ") + problem);
    }

    std::string Load() const {
        try {
            base::FileStream file = base::FileStream::OpenRead(path_, base::Share::Read);
            std::string text(static_cast<size_t>(file.Size()), '\0');
            // Trims the text to the bytes really read; otherwise a short read would leave NULs at
            // the end for the parser.
            text.resize(file.Read(text.data(), text.size()));
            return text;
        } catch (const std::exception&) {
            throw std::runtime_error("cannot read the manifest '" + path_ + "'");
        }
    }

    // An empty string passes here, unlike in SourcePath, so an empty content value or tag is
    // accepted.
    std::string Text(const toml::node& node, const std::string& where) const {
        std::string utf8;
        if (const auto* s = node.as_string()) utf8 = s->get();
        else Fail(where, "must be a string");
        // toml++ hands out UTF-8 only; the build writes it in the package's code page.
        if (!base::IsUtf8(utf8)) Fail(where, "the text is not valid UTF-8");
        return utf8;
    }

    std::string SourcePath(const toml::node& node, const std::string& where) const {
        const auto* s = node.as_string();
        if (!s) Fail(where, "must be a string");
        // Because an empty name is refused, an empty ManifestEntry::source means that the item
        // gave no source. The seal command relies on this for loose entries.
        if (s->get().empty()) Fail(where, "names no file");
        return ResolvePath(folder_, s->get());
    }

    // A destination path as the package holds it: "\" between folders.
    std::string Destination(const toml::node& node, const std::string& where) const {
        std::string path = Text(node, where);
        // 'Doc/A.txt' and 'Doc\A.txt' thus give the same path. Sealing later looks loose items up
        // by exact comparison with it.
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }

    void ReadContent(const toml::node& node, Manifest& manifest) const {
        const toml::table* table = node.as_table();
        if (!table) Fail("content", "must be a table ([content])");
        for (auto&& [key, value] : *table) {
            std::string name(key.str());
            std::string where = "[content] " + name;
            if (std::find_if(std::begin(kContentKeys), std::end(kContentKeys),
                             [&](const char* k) { return name == k; }) == std::end(kContentKeys))
                Fail(where, "unknown content key (known: " + KnownContentKeys() + ")");
            // An integer is kept as decimal text, so ProductType = 0 and ProductType = "0" give
            // the same value. Booleans, floats and dates are refused.
            if (value.is_integer()) manifest.content.emplace_back(name, std::to_string(value.as_integer()->get()));
            else if (value.is_string()) manifest.content.emplace_back(name, Text(value, where));
            else Fail(where, "must be a string or an integer");
        }
        // The index of a key in kContentKeys: Product is 1, Version 6, AppliesTo 10. The loop
        // above has refused unknown keys, so the search finds one.
        auto rank = [](const std::string& key) {
            return std::find_if(std::begin(kContentKeys), std::end(kContentKeys),
                                [&](const char* k) { return key == k; }) - std::begin(kContentKeys);
        };
        // Needed because the table came sorted by name, AppliesTo before Product. TOML allows a
        // key once per table, so there are no ties.
        std::sort(manifest.content.begin(), manifest.content.end(),
                  [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
    }

    int32_t Date(const toml::node& node, const std::string& where) const {
        if (const auto* n = node.as_integer()) {
            int64_t v = n->get();
            // Checked in 64 bits before the cast, which would otherwise cut the value down
            // silently. The integer is not checked as a calendar date, so -1 passes.
            if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
                Fail(where, "a packed date must fit 32 bits");
            return static_cast<int32_t>(v);
        }
        DosDateTime when;
        if (const auto* d = node.as_date()) {
            // A date without a time means midnight.
            when = {d->get().year, d->get().month, d->get().day, 0, 0, 0};
        } else if (const auto* dt = node.as_date_time()) {
            const toml::date_time& v = dt->get();
            // A packed MS-DOS date has no room for a zone, and dropping the offset would store
            // another moment than the one written.
            if (v.offset) Fail(where, "give a local date-time, without a time zone offset");
            when = {v.date.year, v.date.month, v.date.day, v.time.hour, v.time.minute, v.time.second};
        } else {
            Fail(where, "must be a local date-time such as 2024-05-01 12:00:00, or a packed MS-DOS value");
        }
        int32_t packed = PackDosDateTime(when);
        if (packed == kNoDosDate) Fail(where, "an MS-DOS date must lie from 1980 to 2043");
        return packed;
    }

    std::vector<PathPattern> Patterns(const toml::node& node, const std::string& where) const {
        const toml::array* list = node.as_array();
        if (!list) Fail(where, "must be a list of patterns, such as [\"*.pdb\"]");
        std::vector<PathPattern> patterns;
        for (const toml::node& item : *list) {
            try {
                // PathPattern reports a bad pattern as std::invalid_argument, which is rethrown
                // with the item's place. The std::runtime_error from Text is not of that type and
                // passes through unchanged.
                patterns.emplace_back(Text(item, where));
            } catch (const std::invalid_argument& e) {
                Fail(where, e.what());
            }
        }
        return patterns;
    }

    void ReadFiles(const toml::node& node, Manifest& manifest) const {
        const toml::array* items = node.as_array();
        if (!items) Fail("files", "must be an array of tables ([[files]])");
        int number = 0;
        for (const toml::node& item : *items) {
            std::string where = "[[files]] item " + std::to_string(++number);
            const toml::table* table = item.as_table();
            if (!table) Fail(where, "must be a table");
            ManifestEntry entry;
            entry.where = where;
            // Keys arrive in name order and may be missing, so the loop only notes what was given;
            // rules that join several keys wait until it is done.
            bool hasFolder = false, hasSource = false, hasPath = false, loose = false;
            for (auto&& [key, value] : *table) {
                std::string name(key.str());
                std::string at = where + ": " + name;
                // folder and source share entry.source. If both are given one overwrites the
                // other, which does no harm because the check after the loop refuses the pair.
                if (name == "folder") entry.source = SourcePath(value, at), hasFolder = true;
                else if (name == "source") entry.source = SourcePath(value, at), hasSource = true;
                else if (name == "path") entry.path = Destination(value, at), hasPath = true;
                else if (name == "tag") entry.tag = Text(value, at);
                else if (name == "date") entry.date = Date(value, at);
                else if (name == "exclude") entry.exclude = Patterns(value, at);
                else if (name == "keep") entry.keep = Patterns(value, at);
                else if (name == "loose") {
                    if (!value.is_boolean()) Fail(at, "must be true or false");
                    loose = value.as_boolean()->get();
                } else {
                    Fail(where,
                         "unknown key '" + name + "' (known: folder, source, path, tag, date, loose, exclude, keep)");
                }
            }
            if (hasFolder && (hasSource || loose)) Fail(where, "a folder item takes no 'source' and no 'loose'");
            if (!hasFolder && !entry.exclude.empty()) Fail(where, "'exclude' is for folder items only");
            if (!hasFolder && !entry.keep.empty())
                Fail(where, "'keep' is for folder items; a single file takes tag = \"keep\"");
            if (!entry.keep.empty() && !entry.tag.empty() && !base::SameText(entry.tag, "keep"))
                Fail(where, "'keep' tags the files it matches \"[keep]\", and this item has the tag \"" + entry.tag +
                                "\" for them: an entry has one tag");
            // loose is tested before source, since a loose item may also give a source: the file
            // that sealing reads for it.
            if (hasFolder) entry.kind = ManifestEntry::Kind::Folder;
            else if (loose) entry.kind = ManifestEntry::Kind::Loose;
            else if (hasSource) entry.kind = ManifestEntry::Kind::File;
            else Fail(where, "give 'folder', 'source' or 'loose = true'");
            if (!hasFolder && !hasPath) Fail(where, "'path', the destination in the installation folder, is missing");
            // The tag is stored between brackets, where a "]" inside it would look like the end.
            if (entry.tag.find(']') != std::string::npos) Fail(where + ": tag", "a tag cannot hold \"]\"");
            manifest.files.push_back(std::move(entry));
        }
    }

    std::string path_;
    std::string folder_;
};

}  // namespace

Manifest ReadManifest(const std::string& path) { return Reader(path).Read(); }

}  // namespace updpack
