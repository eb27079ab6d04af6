#pragma once
// The patterns of a [[files]] folder item's `exclude` and `keep` lists, matched against
// the paths of the files below the folder:
//
// - "/" and "\" both separate components; a pattern with one is matched against the
//   whole path below the folder, one without (`*.pdb`) against each name alone, so it
//   finds that name in any folder. A leading "/" ties a pattern without another one to
//   the folder's top (`/build.log`); a trailing one means everything below (`logs/`).
// - `*` stands for any run of characters within one name, `?` for one character; a
//   component that is just `**` stands for any number of folders, none included.
// - Letters compare as Windows compares names, ignoring their case.
// - A pattern that matches a folder matches every file below it (`.git`).
#include <string>
#include <string_view>
#include <vector>

namespace updpack {

class PathPattern {
public:
    // Throws std::invalid_argument, saying why, for an empty pattern or one with an empty
    // component ("a//b").
    explicit PathPattern(std::string_view pattern);

    // Whether the file of these components (names below the folder, as this system gives
    // them), or a folder on its way, matches.
    bool Matches(const std::vector<std::string>& parts) const;
    const std::string& Text() const { return text_; }

private:
    bool MatchesPath(const std::vector<std::u16string>& names) const;

    std::string text_;
    std::vector<std::u16string> components_;  // folded; "**" as it is
    bool anyFolder_ = false;                  // no separator: each name alone
};

}  // namespace updpack
