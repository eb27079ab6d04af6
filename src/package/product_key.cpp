/*
 * Splits a textual registry root into hive and subkey by matching a small prefix table, and builds
 * the comparison and the validity check on that same split. The subkey keeps its backslashes as
 * written; only the comparison trims them.
 */
#include "package/product_key.h"

#include "base/unicode.h"

namespace package {

namespace {

struct Prefix {
    std::string_view text;  // in upper case
    base::RegistryHive hive;
};

// Each text ends in a backslash, so "HKLM32\X" cannot match "HKLM\" and the order of entries does
// not matter.
constexpr Prefix kMachinePrefixes[] = {
    {"HKLM\\", base::RegistryHive::LocalMachine64},
    {"HKEY_LOCAL_MACHINE\\", base::RegistryHive::LocalMachine64},
    {"HKLM32\\", base::RegistryHive::LocalMachine32},
};

// Folds only ASCII letters of text; upper must already be in upper case.
bool StartsWithUpper(std::string_view text, std::string_view upper) {
    if (text.size() < upper.size()) return false;
    for (size_t i = 0; i < upper.size(); ++i) {
        const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
        if (c != upper[i]) return false;
    }
    return true;
}

// Returns a view into path, so the caller's text must outlive it; "\A\B\" gives "A\B", and
// backslashes alone give an empty view.
std::string_view WithoutOuterDelimiters(std::string_view path) {
    while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    return path;
}

}  // namespace

bool SameProductKey(std::string_view a, std::string_view b) {
    const base::RegistryPath first = ParseRegRoot(a), second = ParseRegRoot(b);
    return first.hive == second.hive &&
           base::SameName(WithoutOuterDelimiters(first.subkey), WithoutOuterDelimiters(second.subkey));
}

base::RegistryPath ParseRegRoot(std::string_view regRoot) {
    for (const Prefix& prefix : kMachinePrefixes)
        if (StartsWithUpper(regRoot, prefix.text))
            return {prefix.hive, std::string(regRoot.substr(prefix.text.size()))};
    // "HKLM" without a backslash also ends here, as a per-user subkey.
    return {base::RegistryHive::CurrentUser, std::string(regRoot)};
}

base::RegistryPath ProductKey(const TUpdObject& root) { return ParseRegRoot(root.GetContentValue("RegRoot")); }

std::optional<std::string> RegRootProblem(std::string_view regRoot) {
    // The subkey is an unchanged tail of regRoot, so the size difference below is the prefix
    // length: "HKLM\\" has 6 - 1 = 5 characters, quoted as "HKLM\".
    const base::RegistryPath key = ParseRegRoot(regRoot);
    // The hive's root is no product's key, and "\" alone is opened as the root.
    if (key.machineWide() && key.subkey.find_first_not_of('\\') == std::string::npos)
        return "names no key after \"" + std::string(regRoot.substr(0, regRoot.size() - key.subkey.size())) + "\"";
    return std::nullopt;
}

}  // namespace package
