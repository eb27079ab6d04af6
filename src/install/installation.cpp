#include "install/installation.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/file_stream.h"
#include "base/memory_stream.h"
#include "base/paths.h"
#include "base/text.h"
#include "install/file_writer.h"
#include "package/package_checks.h"
#include "package/product_key.h"
#include "package/seal.h"
#include "platform/file_system.h"
#include "platform/registry.h"

namespace install {

namespace {

enum class EntryKind { Ignored, Packed, Loose };

// The same test sorts the entries in both passes, and the seal counts loose entries by
// it. Data of size 0 cannot carry a file, so such an entry is loose like one without data.
EntryKind KindOf(const package::TUpdObject& entry) {
    if (entry.Name.empty()) return EntryKind::Ignored;
    return package::seal::IsLooseEntry(entry) ? EntryKind::Loose : EntryKind::Packed;
}

int32_t FileDateOf(const package::TUpdObject& entry) { return base::StrToIntDef(entry.Value, -1); }

// Checks every entry's path and opens every loose file (nullptr: not there) before the
// first write; adds up the bytes that the copy pass will write in total, starting at 1
// so that the percentage never divides by zero.
int64_t PrepareEntries(const package::TUpdObject& root, LooseFiles& loose,
                       std::vector<std::unique_ptr<base::Stream>>& looseStreams) {
    int64_t total = 1;
    for (int i = 0; i < package::FileEntryCount(root); ++i) {
        const package::TUpdObject& entry = package::FileEntry(root, i);
        EntryKind kind = KindOf(entry);
        if (kind == EntryKind::Ignored) continue;
        std::string relativePath = package::EntryPath(entry.Name);
        // Start-up refused such a package already; this guards a tree handed in by other means.
        if (std::optional<std::string> problem = package::EntryPathProblem(relativePath))
            throw std::runtime_error("The file entry '" + entry.Name + "' " + *problem + ".");
        if (kind == EntryKind::Packed) {
            if (entry.Data) total += entry.Data->Size();  // an empty file's entry has none
            continue;
        }
        looseStreams.push_back(loose.Open(looseStreams.size(), base::ExtractFileName(relativePath)));
        if (looseStreams.back()) total += looseStreams.back()->Size();
    }
    return total;
}

// Checks what lies already where the entries go, before anything is written: a link
// found here refuses the run with the folder untouched.
void CheckExistingTargets(const package::TUpdObject& root,
                          const std::vector<std::unique_ptr<base::Stream>>& looseStreams, FolderGuard& guard) {
    size_t looseIndex = 0;
    for (int i = 0; i < package::FileEntryCount(root); ++i) {
        const package::TUpdObject& entry = package::FileEntry(root, i);
        const EntryKind kind = KindOf(entry);
        if (kind == EntryKind::Ignored) continue;
        if (kind == EntryKind::Loose && !looseStreams[looseIndex++]) continue;
        guard.CheckExisting(package::EntryPath(entry.Name));
    }
}

// Writes source to target, trying again as retry says; true once a try succeeded. A
// link out of the folder is thrown at once: trying again would not change where it leads.
bool WriteWithRetry(base::Stream& source, const std::string& target, int32_t fileDate, const FileRetry& retry,
                    const FolderGuard& guard, InstallObserver& observer) {
    for (int attempt = 1;; ++attempt) {
        source.Seek(0);
        if (WriteStreamToFile(source, target, fileDate, &guard)) {
            observer.fileWritten(target, source.Size(), fileDate);
            return true;
        }
        observer.fileFailed(target, attempt, GetLastError());
        if (attempt >= retry.tries) return false;
        std::this_thread::sleep_for(retry.pause);
    }
}

// The run's files, once they are known to go where they belong; false when the run
// stopped at a file.
bool WriteEntries(const package::TUpdObject& root, const std::string& base,
                  const std::vector<std::unique_ptr<base::Stream>>& looseStreams, int64_t total,
                  const FolderGuard& guard, InstallObserver& observer, const FileRetry& retry, bool& skipped) {
    size_t looseIndex = 0;
    int64_t copied = 0;
    std::set<std::string> swept;  // folders freed of temporary files that a killed run left

    for (int i = 0; i < package::FileEntryCount(root); ++i) {
        const package::TUpdObject& entry = package::FileEntry(root, i);
        EntryKind kind = KindOf(entry);
        if (kind == EntryKind::Ignored) continue;
        std::string relativePath = package::EntryPath(entry.Name);
        std::string target = base + relativePath;
        if (swept.insert(base::ExtractFilePath(target)).second) RemoveLeftoverTemporaries(base::ExtractFilePath(target));
        base::MemoryStream noBytes;  // what an empty file's entry installs
        base::Stream* source = kind == EntryKind::Loose ? looseStreams[looseIndex++].get()
                               : entry.Data             ? entry.Data.get()
                                                        : &noBytes;
        if (!source) continue;
        copied += source->Size();
        observer.progress(base::MulDiv64(copied, 100, total));
        if (package::IsKeepEntry(entry) && platform::FileExists(target)) {
            observer.fileKept(target);
            continue;
        }
        observer.showFile(relativePath, source->Size());
        if (WriteWithRetry(*source, target, FileDateOf(entry), retry, guard, observer)) continue;
        if (!observer.askSkip(target)) return false;
        skipped = true;
    }
    return true;
}

}  // namespace

std::unique_ptr<base::Stream> LooseFilesBeside::Open(size_t, const std::string& bareName) {
    const std::string path = (folder_.empty() ? folder_ : base::IncludeTrailingPathDelimiter(folder_)) + bareName;
    if (!platform::FileExists(path)) return nullptr;
    // Held without sharing from here to its copy: nobody changes it in between.
    return std::make_unique<base::FileStream>(base::FileStream::OpenRead(path, base::Share::None));
}

InstallOutcome RunInstallation(const package::TUpdObject& root, const std::string& folder,
                               const std::string& programFolder, InstallObserver& observer, const FileRetry& retry,
                               PatchLevelWrite patchLevel, LinksOutside links) {
    LooseFilesBeside loose(programFolder);
    return RunInstallation(root, folder, loose, observer, retry, patchLevel, links);
}

InstallOutcome RunInstallation(const package::TUpdObject& root, const std::string& folder, LooseFiles& loose,
                               InstallObserver& observer, const FileRetry& retry, PatchLevelWrite patchLevel,
                               LinksOutside links) {
    std::vector<std::unique_ptr<base::Stream>> looseStreams;
    int64_t total = 0;
    try {
        total = PrepareEntries(root, loose, looseStreams);
    } catch (const LooseFileRefused& e) {
        observer.looseFileRefused(e.what());
        return InstallOutcome::LooseFileRefused;
    }
    bool skipped = false;
    try {
        FolderGuard guard(folder, links);
        CheckExistingTargets(root, looseStreams, guard);
        if (!WriteEntries(root, base::IncludeTrailingPathDelimiter(folder), looseStreams, total, guard, observer, retry,
                          skipped))
            return InstallOutcome::Stopped;
    } catch (const LinkLeadsOutside& refusal) {
        observer.linkRefused(refusal.Path(), refusal.ResolvedPath());
        return InstallOutcome::LinkOutsideFolder;
    }

    // A skipped file is still old: recording the level would tell the next run, and
    // anyone who checks the registry, that the product is up to date.
    if (skipped) return InstallOutcome::CompletedFilesSkipped;
    if (patchLevel == PatchLevelWrite::ByCaller) return InstallOutcome::Completed;
    return RecordPatchLevel(root, observer) ? InstallOutcome::Completed
                                            : InstallOutcome::CompletedPatchLevelNotRecorded;
}

bool RecordPatchLevel(const package::TUpdObject& root, InstallObserver& observer) {
    if (root.GetContentValue("RegRoot").empty()) return true;
    const base::RegistryPath where = package::ProductKey(root);
    const std::string value = root.GetContentValue("PatchLevel");
    bool recorded = false;
    try {
        platform::RegistryKey key = platform::RegistryKey::Create(where);
        key.WriteString("PatchLevel", value);
        recorded = true;
    } catch (const std::exception&) {
    }
    observer.patchLevel(where.Name(), value, recorded);
    return recorded;
}

}  // namespace install
