#include "package/package_checks.h"

#include "base/text.h"

int32_t PackageProductType(const TUpdObject& root) {
    return base::StrToIntDef(root.GetContentValue("ProductType"), -1);
}

bool IsProductTypeValid(int32_t productType) {
    return (productType >= 0 && productType <= 15) || productType >= 100;
}

bool IsSafeEntryPath(std::string_view path) {
    if (path.empty()) return true;
    if (path.front() == '\\' || path.front() == '/') return false;
    if (path.find(':') != std::string_view::npos) return false;
    // Both separators count: Windows accepts "/" in paths too.
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        // Windows drops trailing dots and blanks, so ".. " and "..." name the parent too.
        std::string_view bare = part;
        while (!bare.empty() && (bare.back() == '.' || bare.back() == ' ')) bare.remove_suffix(1);
        if (bare.empty() && part.find("..") != std::string_view::npos) return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::string> FindPackageProblem(const TUpdObject& root) {
    int32_t productType = PackageProductType(root);
    if (!IsProductTypeValid(productType))
        return "the content value \"ProductType\" (\"" + root.GetContentValue("ProductType") +
               "\") is not a product type from 0 to 15 or from 100 up";
    for (const char* key : kMandatoryValues)
        if (root.GetContentValue(key).empty()) return std::string("the content value \"") + key + "\" is missing or empty";
    for (int i = 0; i < FileEntryCount(root); ++i) {
        const std::string& name = FileEntry(root, i).Name;
        if (!IsSafeEntryPath(EntryPath(name)))
            return "the file entry \"" + name + "\" would be written outside the installation folder";
    }
    return std::nullopt;
}
