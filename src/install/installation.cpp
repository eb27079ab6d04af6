#include "install/installation.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/file_stream.h"
#include "base/paths.h"
#include "base/text.h"
#include "install/file_writer.h"
#include "package/package_checks.h"
#include "platform/file_system.h"
#include "platform/registry.h"

namespace install {

namespace {

enum class EntryKind { Ignored, Packed, Loose };

// The same test sorts the entries in both passes. Data of size 0 cannot carry a file,
// so such an entry comes from beside the program like one without data.
EntryKind KindOf(const package::TUpdObject& entry) {
    if (entry.Name.empty()) return EntryKind::Ignored;
    if (entry.Data && entry.Data->Size() > 0) return EntryKind::Packed;
    return EntryKind::Loose;
}

std::string LooseFileOf(const std::string& programFolder, const std::string& relativePath) {
    return programFolder + base::ExtractFileName(relativePath);
}

int32_t FileDateOf(const package::TUpdObject& entry) { return base::StrToIntDef(entry.Value, -1); }

// Adds up the bytes that the copy pass will write, starting at 1 so that the
// percentage never divides by zero.
int64_t SizeEntries(const package::TUpdObject& root, const std::string& programFolder) {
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
            total += entry.Data->Size();
            continue;
        }
        std::string loose = LooseFileOf(programFolder, relativePath);
        if (!platform::FileExists(loose)) continue;
        // Reading is all that sizing needs, so read-only loose files and media work.
        base::FileStream file = base::FileStream::OpenRead(loose, base::Share::ReadWrite);
        total += file.Size();
        file.Close();
    }
    return total;
}

// Checks what lies already where the entries go, before anything is written: a link
// found here refuses the run with the folder untouched.
void CheckExistingTargets(const package::TUpdObject& root, const std::string& programFolder, FolderGuard& guard) {
    for (int i = 0; i < package::FileEntryCount(root); ++i) {
        const package::TUpdObject& entry = package::FileEntry(root, i);
        const EntryKind kind = KindOf(entry);
        if (kind == EntryKind::Ignored) continue;
        const std::string relativePath = package::EntryPath(entry.Name);
        if (kind == EntryKind::Loose && !platform::FileExists(LooseFileOf(programFolder, relativePath))) continue;
        guard.CheckExisting(relativePath);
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
bool WriteEntries(const package::TUpdObject& root, const std::string& base, const std::string& looseFolder, int64_t total,
                  const FolderGuard& guard, InstallObserver& observer, const FileRetry& retry, bool& skipped) {
    int64_t copied = 0;
    std::set<std::string> swept;  // folders freed of temporary files that a killed run left

    for (int i = 0; i < package::FileEntryCount(root); ++i) {
        const package::TUpdObject& entry = package::FileEntry(root, i);
        EntryKind kind = KindOf(entry);
        if (kind == EntryKind::Ignored) continue;
        std::string relativePath = package::EntryPath(entry.Name);
        std::string target = base + relativePath;
        if (swept.insert(base::ExtractFilePath(target)).second) RemoveLeftoverTemporaries(base::ExtractFilePath(target));
        bool written;
        if (kind == EntryKind::Packed) {
            copied += entry.Data->Size();
            observer.progress(base::MulDiv64(copied, 100, total));
            observer.showFile(relativePath, entry.Data->Size());
            written = WriteWithRetry(*entry.Data, target, FileDateOf(entry), retry, guard, observer);
        } else {
            std::string loose = LooseFileOf(looseFolder, relativePath);
            if (!platform::FileExists(loose)) continue;
            base::FileStream file = base::FileStream::OpenRead(loose, base::Share::None);
            copied += file.Size();
            observer.progress(base::MulDiv64(copied, 100, total));
            observer.showFile(relativePath, file.Size());
            written = WriteWithRetry(file, target, FileDateOf(entry), retry, guard, observer);
        }
        if (written) continue;
        if (!observer.askSkip(target)) return false;
        skipped = true;
    }
    return true;
}

}  // namespace

InstallOutcome RunInstallation(const package::TUpdObject& root, const std::string& folder,
                               const std::string& programFolder, InstallObserver& observer, const FileRetry& retry,
                               PatchLevelWrite patchLevel, LinksOutside links) {
    std::string base = base::IncludeTrailingPathDelimiter(folder);
    std::string looseFolder =
        programFolder.empty() ? programFolder : base::IncludeTrailingPathDelimiter(programFolder);
    int64_t total = SizeEntries(root, looseFolder);
    bool skipped = false;
    try {
        FolderGuard guard(folder, links);
        CheckExistingTargets(root, looseFolder, guard);
        if (!WriteEntries(root, base, looseFolder, total, guard, observer, retry, skipped))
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
    std::string regRoot = root.GetContentValue("RegRoot");
    if (regRoot.empty()) return true;
    const std::string value = root.GetContentValue("PatchLevel");
    bool recorded = false;
    try {
        platform::RegistryKey key = platform::RegistryKey::CreateCurrentUser(regRoot);
        key.WriteString("PatchLevel", value);
        recorded = true;
    } catch (const std::exception&) {
    }
    observer.patchLevel(regRoot, value, recorded);
    return recorded;
}

}  // namespace install
