/*
 * Reads the ";"-ended items of the "Required" text and puts the "ExeName" value before them.
 */
#include "package/required_list.h"

#include "base/text.h"

namespace package {

std::vector<std::string> ParseRequiredList(std::string_view list) {
    std::vector<std::string> items;
    for (size_t end = list.find(';'); end != std::string_view::npos; end = list.find(';')) {
        std::string_view item = base::Trim(list.substr(0, end));
        if (!item.empty()) items.emplace_back(item);
        list.remove_prefix(end + 1);
    }
    return items;
}

std::vector<std::string> InstallationFiles(const TUpdObject& root) {
    std::vector<std::string> files = ParseRequiredList(root.GetContentValue("Required"));
    // Inserted even when the value is missing: the result then starts with an empty string, so
    // there is always a first element.
    files.insert(files.begin(), root.GetContentValue("ExeName"));
    return files;
}

}  // namespace package
