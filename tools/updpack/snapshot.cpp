/*
 * Turns a package file or a folder into the same map of path to size, digest and date, so that the
 * two kinds can be compared directly. Each reader makes two passes: the first adds up the sizes
 * for the progress bar, the second hashes the data and fills the map. Packages also contribute
 * their content values, which a folder's snapshot leaves empty.
 */
#include "updpack/snapshot.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include "base/memory_stream.h"
#include "base/text.h"
#include "package/seal.h"
#include "updpack/folder_files.h"
#include "updpack/host.h"
#include "updpack/load.h"
#include "updpack/progress.h"
#include "updpack/sha256.h"

namespace updpack {
namespace {

Snapshot OfPackage(const std::string& path, const char* label) {
    std::unique_ptr<package::TUpdContent> root = LoadPackageFile(path);
    Snapshot snapshot;
    snapshot.isPackage = true;
    int64_t total = 0;
    for (int i = 0; i < package::FileEntryCount(*root); ++i) {
        const package::TUpdObject& node = package::FileEntry(*root, i);
        if (node.Data) total += node.Data->Size();
    }
    ProgressBar bar(label, total, StderrIsTerminal());
    for (int i = 0; i < package::FileEntryCount(*root); ++i) {
        const package::TUpdObject& node = package::FileEntry(*root, i);
        if (node.Name.empty()) continue;  // the wizard ignores it
        SnapshotFile file;
        file.size = node.Data ? node.Data->Size() : 0;
        file.loose = package::seal::IsLooseEntry(node);
        // Lets an entry without data that is not loose still get a digest, that of zero bytes, as
        // an empty file in a folder does.
        base::MemoryStream noBytes;  // what an empty file's entry holds
        if (!file.loose) file.sha256 = HexDigest(Sha256OfStream(node.Data ? *node.Data : noBytes, &bar));
        // Text that is no number gives -1, and a value such as -7 is folded into -1 below, so
        // undated entries compare equal.
        file.date = base::StrToIntDef(node.Value, -1);
        if (file.date < 0) file.date = -1;  // every negative value means "no date"
        snapshot.files[package::EntryPath(node.Name)] = file;
    }
    if (const package::TUpdObject* content = root->FindChild("Content")) {
        for (int i = 0; i < content->ChildCount(); ++i) {
            const package::TUpdObject& key = content->GetChild(i);
            std::string value = key.Value;
            // A bitmap is compared by size and digest in place of its text value. The bar is not
            // passed because its total covers file entries only.
            if (base::SameText(key.Name, "Bitmap") && key.Data)
                value = std::to_string(key.Data->Size()) + " bytes, sha256 " + HexDigest(Sha256OfStream(*key.Data));
            snapshot.content.emplace(key.Name, value);  // the first of equal names counts
        }
    }
    return snapshot;
}

Snapshot OfFolder(const std::string& folder, const char* label) {
    Snapshot snapshot;
    // Listed before any hashing, since the bar needs the total when it is constructed.
    std::vector<std::pair<std::string, std::string>> found;  // package path, file path
    int64_t total = 0;
    for (const FolderFile& file : FolderFiles(folder)) {
        found.emplace_back(PackagePath(folder, file), file.source);
        total += FileSize(file.source);
    }
    ProgressBar bar(label, total, StderrIsTerminal());
    for (const auto& [path, source] : found) {
        SnapshotFile file;
        file.size = FileSize(source);
        file.sha256 = HexDigest(Sha256OfFile(source, &bar));
        file.date = FileDosDate(source);
        snapshot.files[path] = file;
    }
    return snapshot;
}

}  // namespace

Snapshot TakeSnapshot(const std::string& path, const char* label) {
    // A path that does not exist fails both tests and so ends in the throw.
    if (IsFolder(path)) return OfFolder(path, label);
    if (IsFile(path)) return OfPackage(path, label);
    throw std::runtime_error("'" + path + "' is neither a package file nor a folder");
}

}  // namespace updpack
