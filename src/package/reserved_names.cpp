/*
 * Builds and recognises the names that a run reserves for itself; TemporaryFileName and
 * IsTemporaryFileName must change together, since one checks the form that the other writes.
 */
#include "package/reserved_names.h"

#include "base/text.h"
#include "base/unicode.h"

namespace package {

namespace {

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); }

}  // namespace

std::string TemporaryFileName(uint64_t runId, size_t index) {
    return "~upd" + base::HexNumber(runId, 16, true) + "-" + std::to_string(index) + ".tmp";
}

bool IsInBackupFolder(std::string_view relativePath) {
    // Without a "\" find gives npos, so the whole path is compared and the bare folder name
    // matches.
    return base::SameName(relativePath.substr(0, relativePath.find('\\')), kBackupFolderName);
}

bool IsTemporaryFileName(std::string_view name) {
    // Folded to upper case: "~UPD", 16 hex digits, "-", the index's digits, ".TMP".
    const std::u16string folded = base::FoldedName(name);
    constexpr size_t kDigitsEnd = 4 + 16;
    // The least length is 20 + 2 + 4 = 26, which leaves room for one index digit and keeps
    // folded[20] in range.
    if (folded.size() < kDigitsEnd + 2 + 4 || !folded.starts_with(u"~UPD") || !folded.ends_with(u".TMP") ||
        folded[kDigitsEnd] != u'-')
        return false;
    for (size_t i = 4; i < folded.size() - 4; ++i) {
        if (i == kDigitsEnd) continue;
        if (i < kDigitsEnd ? !IsHexDigit(folded[i]) : folded[i] < u'0' || folded[i] > u'9') return false;
    }
    return true;
}

}  // namespace package
