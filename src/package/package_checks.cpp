/*
 * Decides whether a decoded package can be installed and, if not, says why in words.
 * FindPackageProblem runs the tests in a fixed order and returns the first failure: product type,
 * mandatory values, registry root, each file entry, clashes between entries, then the applies-to
 * and remove lists. EntryPathProblem returns only the end of a sentence, such as "holds ..." or
 * "is ...", which its caller puts behind the entry's name.
 */
#include "package/package_checks.h"

#include <algorithm>
#include <numeric>

#include "base/text.h"
#include "base/unicode.h"
#include "package/applies_to.h"
#include "package/product_key.h"
#include "package/remove_list.h"
#include "package/reserved_names.h"

namespace package {

int32_t PackageProductType(const TUpdObject& root) {
    // The fallback -1 lies outside both valid ranges, so text that is no integer fails
    // IsProductTypeValid without a test of its own.
    return base::StrToIntDef(root.GetContentValue("ProductType"), -1);
}

bool IsProductTypeValid(int32_t productType) {
    return (productType >= 0 && productType <= 15) || productType >= 100;
}

namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only text is folded, so upper must already be in upper case. Bytes outside a to z compare as
// they are.
bool EqualsUpper(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (AsciiUpper(text[i]) != upper[i]) return false;
    return true;
}

// The device a component opens on Windows instead of a file, or nothing. Windows looks
// at the part before the first dot with trailing blanks dropped: "nul", "Nul .txt",
// "com1.tar.gz" all name a device.
std::optional<std::string> DeviceNamed(std::string_view component) {
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (EqualsUpper(stem, device)) return std::string(device);
    // The size test keeps a bare "COM" or "LPT" out, and the digit test below wants exactly one
    // digit: "com1" matches, "com10" does not.
    if (stem.size() >= 4 && (EqualsUpper(stem.substr(0, 3), "COM") || EqualsUpper(stem.substr(0, 3), "LPT"))) {
        // A digit, or the superscript digits one, two and three (U+00B9, U+00B2, U+00B3).
        const std::string_view digit = stem.substr(3);
        if ((digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
            digit == "\xC2\xB3") {
            // The name is given back in upper case for the message; the bytes of a superscript
            // digit pass through AsciiUpper unchanged.
            std::string device(stem);
            for (char& c : device) c = AsciiUpper(c);
            return device;
        }
    }
    return std::nullopt;
}

std::string Hex(unsigned char byte) { return "0x" + base::HexNumber(byte, 2, true); }

}  // namespace

std::optional<std::string> EntryPathProblem(std::string_view path) {
    if (path.empty()) return std::nullopt;
    // Taken as unsigned char because the bytes of non-ASCII UTF-8 text could be negative as plain
    // char and would then pass for control characters.
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F) return "holds the control character " + Hex(c);
        if (c == '/') return "holds a \"/\": folders in a package are separated by \"\\\" only";
        if (c == ':') return "holds a \":\" (a drive or a stream): it leads outside the installation folder";
        if (std::string_view("<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return std::string("holds a \"") + static_cast<char>(c) + "\", which Windows does not allow in a file name";
    }
    // Tested before the loop, which would otherwise report a leading "\" merely as an empty
    // component.
    if (path.front() == '\\') return "starts with \"\\\": it leads outside the installation folder";
    size_t start = 0;
    for (;;) {
        size_t end = path.find('\\', start);
        std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Also true for an empty part, as in "a\\b" with its two separators in a row, so
        // part.back() below has a character to look at.
        if (part.find_first_not_of(". ") == std::string_view::npos) {
            if (part.find("..") != std::string_view::npos)  // Windows reads "...", ".. " as ".." too
                return "has a \"..\" component: it leads outside the installation folder";
            return "has an empty component or one of only dots and blanks";
        }
        if (part.back() == '.' || part.back() == ' ')
            return "has the component \"" + std::string(part) + "\" ending in a dot or a blank, which Windows drops";
        if (std::optional<std::string> device = DeviceNamed(part))
            return "has the component \"" + std::string(part) + "\", which Windows opens as the device " + *device;
        // Only the first component is held against the backup folder; start is 0 for no other.
        if (start == 0 && IsInBackupFolder(part))
            return "lies in the folder \"" + std::string(part) + "\", where the wizard keeps the backup of its runs";
        if (IsTemporaryFileName(part))
            return "has the component \"" + std::string(part) + "\", a name of the wizard's own temporary files";
        if (size_t units = base::Utf16Length(part); units > kMaxComponentUnits)
            return "has a component of " + std::to_string(units) + " UTF-16 units, more than the " +
                   std::to_string(kMaxComponentUnits) + " a Windows name may hold";
        if (end == std::string_view::npos) break;
        // After a trailing "\" start equals the path's size, and the next round refuses the empty
        // part it finds there.
        start = end + 1;
    }
    // Components that each keep to their own limit can still add up to a path that is too long.
    if (size_t units = base::Utf16Length(path); units > kMaxEntryPathUnits)
        return "is " + std::to_string(units) + " UTF-16 units long; an entry path may be at most " +
               std::to_string(kMaxEntryPathUnits) + ", so that it fits below an installation folder within the " +
               std::to_string(kMaxPathUnits) + " units of a Windows path";
    return std::nullopt;
}

// Sorts the folded paths and compares neighbours only, instead of every pair. The indices in the
// result refer to entryNames.
std::optional<FileFolderClash> FindFileFolderClash(const std::vector<std::string_view>& entryNames) {
    // Folded paths with "\" made the lowest unit (a 0 in a name, which the path check
    // refuses, would read as a separator): sorted, every path that runs on below a
    // file's path with "\" follows that path, or one equal to it, directly.
    std::vector<std::u16string> keys;
    keys.reserve(entryNames.size());
    for (std::string_view name : entryNames) {
        std::u16string key = base::FoldedName(EntryPath(name));
        // Without this, "a", "a.txt" and "a\b" would sort in that order, as "." comes before "\",
        // and "a" would not stand next to "a\b". With 0 as the separator the order is "a", "a\b",
        // "a.txt".
        std::replace(key.begin(), key.end(), u'\\', u'\0');
        keys.push_back(std::move(key));
    }
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Sorts indices rather than the keys, so that a clash can be traced back to its entries.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int compared = keys[a].compare(keys[b]);
        return compared < 0 || (compared == 0 && a < b);  // equal paths in package order
    });
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        const std::u16string& file = keys[order[i]];
        const std::u16string& next = keys[order[i + 1]];
        // The size test comes first so that the index is within next. The unit after the prefix
        // must be the separator: "a" and "ab" do not clash. Nor do two equal paths, but with "a",
        // "a" and "a\b" the second "a" is found next to "a\b". Empty paths sort to the front and
        // are skipped.
        if (!file.empty() && next.size() > file.size() && next[file.size()] == u'\0' && next.starts_with(file))
            return FileFolderClash{order[i], order[i + 1]};
    }
    return std::nullopt;
}

std::string FileFolderClashText(std::string_view fileEntry, std::string_view folderEntry) {
    return "the file entries \"" + std::string(fileEntry) + "\" and \"" + std::string(folderEntry) +
           "\" cannot both be installed: the first is a file where the second needs a folder of that name";
}

size_t LongestEntryPathUnits(const TUpdObject& root) {
    size_t longest = 0;
    for (int i = 0; i < FileEntryCount(root); ++i)
        longest = std::max(longest, base::Utf16Length(EntryPath(FileEntry(root, i).Name)));
    // Measured on what EntryPath gives, the same text that EntryPathProblem holds to its limit,
    // not on the raw entry name.
    return longest;
}

std::optional<std::string> FindPackageProblem(const TUpdObject& root) {
    int32_t productType = PackageProductType(root);
    if (!IsProductTypeValid(productType))
        return "the content value \"ProductType\" (\"" + root.GetContentValue("ProductType") +
               "\") is not a product type from 0 to 15 or from 100 up";
    for (const char* key : kMandatoryValues)
        if (root.GetContentValue(key).empty()) return std::string("the content value \"") + key + "\" is missing or empty";
    const std::string regRoot = root.GetContentValue("RegRoot");
    if (std::optional<std::string> problem = RegRootProblem(regRoot))
        return "the content value \"RegRoot\" (\"" + regRoot + "\") " + *problem;
    std::vector<std::string_view> names;
    for (int i = 0; i < FileEntryCount(root); ++i) {
        const std::string& name = FileEntry(root, i).Name;
        // The path alone is judged, but the message quotes the whole entry name so that the entry
        // can be found in the package.
        if (std::optional<std::string> problem = EntryPathProblem(EntryPath(name)))
            return "the file entry \"" + name + "\" " + *problem;
        // Bytes on an empty file's entry would leave it unclear what to install.
        const TUpdObject& entry = FileEntry(root, i);
        // Data that is present but holds 0 bytes is accepted.
        if (IsEmptyFileEntry(entry) && entry.Data && entry.Data->Size() > 0)
            return "the empty file entry \"" + name + "\" carries " + std::to_string(entry.Data->Size()) + " bytes";
        // Each round that gets here adds exactly one name, so an index in names is also the file
        // entry's index. The views hold no text of their own and rely on root staying unchanged.
        names.push_back(name);
    }
    // Has to follow the loop: the search uses 0 as its separator, and the loop has by now refused
    // every path that holds one.
    if (std::optional<FileFolderClash> clash = FindFileFolderClash(names))
        return FileFolderClashText(names[clash->file], names[clash->folder]);
    if (std::optional<std::string> problem = ParseAppliesTo(root.GetContentValue(kAppliesToValue)).problem)
        return problem;
    if (std::optional<std::string> problem = ParseRemoveList(root.GetContentValue(kRemoveValue)).problem)
        return problem;
    return std::nullopt;
}

}  // namespace package
