#include "updpack/folder_files.h"

#include <stdexcept>

#include "updpack/host.h"

namespace updpack {

std::vector<FolderFile> FolderFiles(const std::string& folder) {
    std::vector<FolderFile> files;
    for (std::vector<std::string>& parts : FilesBelow(folder)) {
        std::string source = folder;
        for (const std::string& part : parts) source = ResolvePath(source, part);
        files.push_back({std::move(source), std::move(parts)});
    }
    return files;
}

std::string PackagePath(const std::string& folder, const FolderFile& file) {
    std::string source = folder, path;
    for (const std::string& part : file.parts) {
        source = ResolvePath(source, part);
        if (!path.empty()) path += '\\';
        try {
            path += PackageTextFromFileName(part);
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error("the file '" + source + "': " + e.what());
        }
    }
    return path;
}

}  // namespace updpack
