/*
 * Turns the raw walk of a folder into the files to pack, and gives each its path inside the
 * package. An item meets the backup folder test, then the exclude patterns, then the look at what
 * it is on disk, and the first that claims it decides. What remains keeps the order of the walk.
 */
#include "updpack/folder_files.h"

#include <algorithm>
#include <stdexcept>

#include "base/text.h"
#include "base/unicode.h"
#include "package/reserved_names.h"
#include "updpack/host.h"

namespace updpack {

FolderListing ListFolder(const std::string& folder, bool followOutsideLinks, const std::vector<PathPattern>& exclude) {
    FolderListing listing;
    listing.excluded.assign(exclude.size(), 0);
    bool backupSkipped = false;
    for (std::vector<std::string>& parts : FilesBelow(folder)) {
        // An installed copy's backup of its last update is the program's, not the release's.
        if (parts.size() > 1 && base::SameText(parts[0], package::kBackupFolderName)) {
            if (!backupSkipped)
                listing.skipped.push_back({ResolvePath(folder, parts[0]), "the backup of an installed copy's last update"});
            backupSkipped = true;
            continue;
        }
        auto match = std::find_if(exclude.begin(), exclude.end(), [&](const PathPattern& p) { return p.Matches(parts); });
        if (match != exclude.end()) {
            // When patterns 0 and 1 both match an item, the counts become {1, 0}.
            ++listing.excluded[static_cast<size_t>(match - exclude.begin())];
            continue;
        }
        std::string source = folder;
        for (const std::string& part : parts) source = ResolvePath(source, part);
        const FolderItemKind item = InspectFolderItem(folder, source);
        if (item.kind == FolderItemKind::Skipped) {
            listing.skipped.push_back({std::move(source), item.what});
            continue;
        }
        if (item.kind == FolderItemKind::LinkOutside && !followOutsideLinks)
            throw std::runtime_error("the file '" + base::ShowableText(source) + "' is a link to '" +
                                     base::ShowableText(item.target) + "', outside the folder '" +
                                     base::ShowableText(folder) + "' (--follow-outside-links packs it)");
        // The parts are moved out of the vector FilesBelow returned, which the loop keeps alive;
        // nothing may use them after this.
        listing.files.push_back({std::move(source), std::move(parts)});
    }
    return listing;
}

std::vector<FolderFile> FolderFiles(const std::string& folder) { return ListFolder(folder, true).files; }

std::string PackagePath(const std::string& folder, const FolderFile& file) {
    std::string source = folder, path;
    for (const std::string& part : file.parts) {
        // Rebuilt step by step only for the message: if the folder "a" in a/b.txt has the unusable
        // name, the error names a and not the file.
        source = ResolvePath(source, part);
        if (!path.empty()) path += '\\';
        try {
            // The parts "data" and "x.bmp" become data\x.bmp.
            path += PackageTextFromFileName(part);
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error("the file '" + base::ShowableText(source) + "': " + e.what());
        }
    }
    return path;
}

}  // namespace updpack
