/*
 * Splits a pattern once into case-folded components and then tests paths against them. Matches
 * folds a path's names the same way and tries each leading part of it through MatchesPath, which
 * compares one name or lets MatchesFrom walk the components. MatchesName does the work within a
 * single name.
 */
#include "updpack/path_pattern.h"

#include <stdexcept>

#include "base/unicode.h"

namespace updpack {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// One character of name at i: two units for a surrogate pair.
size_t CharacterAt(const std::u16string& name, size_t i) {
    return IsHighSurrogate(name[i]) && i + 1 < name.size() ? 2 : 1;
}

// `*` and `?` within one name; the usual walk that returns to the last `*` on a mismatch.
bool MatchesName(const std::u16string& pattern, const std::u16string& name) {
    size_t p = 0, n = 0;
    size_t starP = std::u16string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            // The star first takes nothing; its place is kept so that a later mismatch can widen
            // it.
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == u'?') {
            ++p;
            n += CharacterAt(name, n);
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starP != std::u16string::npos) {
            // The last star takes one more character and matching resumes behind it. With "*ab"
            // and "aab", "b" fails against the second "a", so the star takes the first "a" and
            // "ab" then fits.
            p = starP + 1;
            starN += CharacterAt(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

// The components from pi on against the names from ni on; "**" takes any number of names.
bool MatchesFrom(const std::vector<std::u16string>& components, size_t pi, const std::vector<std::u16string>& names,
                 size_t ni) {
    for (; pi < components.size(); ++pi, ++ni) {
        if (components[pi] == u"**") {
            for (size_t skip = ni; skip <= names.size(); ++skip)
                if (MatchesFrom(components, pi + 1, names, skip)) return true;
            return false;
        }
        if (ni == names.size() || !MatchesName(components[pi], names[ni])) return false;
    }
    // Names left over mean no match; files below a matching folder are found by the shorter paths
    // that Matches tries.
    return ni == names.size();
}

}  // namespace

PathPattern::PathPattern(std::string_view pattern) : text_(pattern) {
    if (pattern.empty()) throw std::invalid_argument("an empty pattern");
    std::string_view rest = pattern;
    const bool anchored = rest.front() == '/' || rest.front() == '\\';
    if (anchored) rest.remove_prefix(1);
    const bool below = !rest.empty() && (rest.back() == '/' || rest.back() == '\\');
    if (below) rest.remove_suffix(1);
    // The separators at both ends count too: "/build.log" and "logs/" are tied to the top, "*.pdb"
    // is not.
    anyFolder_ = !anchored && !below && rest.find_first_of("/\\") == std::string_view::npos;
    for (;;) {
        const size_t end = rest.find_first_of("/\\");
        const std::string_view component = rest.substr(0, end);
        if (component.empty())
            throw std::invalid_argument("the pattern '" + text_ + "' has an empty component");
        components_.push_back(component == "**" ? u"**" : base::FoldedName(component));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    // "logs/" becomes the components logs and "**".
    if (below) components_.push_back(u"**");
}

bool PathPattern::MatchesPath(const std::vector<std::u16string>& names) const {
    // Looking at the last name is enough, because Matches calls this once for every name as the
    // path grows.
    if (anyFolder_) return !names.empty() && MatchesName(components_[0], names.back());
    return MatchesFrom(components_, 0, names, 0);
}

bool PathPattern::Matches(const std::vector<std::string>& parts) const {
    std::vector<std::u16string> names;
    for (const std::string& part : parts) {
        names.push_back(base::FoldedName(part));
        if (MatchesPath(names)) return true;  // the file, or a folder on its way
    }
    return false;
}

}  // namespace updpack
