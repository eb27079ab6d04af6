#include "install/installation.h"

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>

#include "package/package_checks.h"
#include "install/file_writer.h"
#include "base/file_stream.h"
#include "platform/file_system.h"
#include "base/paths.h"
#include "platform/registry.h"
#include "base/text.h"

namespace {

enum class EntryKind { Ignored, Packed, Loose };

// The same test sorts the entries in both passes. Data of size 0 cannot carry a file,
// so such an entry comes from beside the program like one without data.
EntryKind KindOf(const TUpdObject& entry) {
    if (entry.Name.empty()) return EntryKind::Ignored;
    if (entry.Data && entry.Data->Size() > 0) return EntryKind::Packed;
    return EntryKind::Loose;
}

std::string LooseFileOf(const std::string& programFolder, const std::string& relativePath) {
    return programFolder + base::ExtractFileName(relativePath);
}

int32_t FileDateOf(const TUpdObject& entry) { return base::StrToIntDef(entry.Value, -1); }

// Adds up the bytes that the copy pass will write, starting at 1 so that the
// percentage never divides by zero.
int64_t SizeEntries(const TUpdObject& root, const std::string& programFolder) {
    int64_t total = 1;
    for (int i = 0; i < FileEntryCount(root); ++i) {
        const TUpdObject& entry = FileEntry(root, i);
        EntryKind kind = KindOf(entry);
        if (kind == EntryKind::Ignored) continue;
        std::string relativePath = EntryPath(entry.Name);
        // Start-up refused such a package already; this guards a tree handed in by other means.
        if (std::optional<std::string> problem = EntryPathProblem(relativePath))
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

// The patch level goes under HKCU\RegRoot; false when the registry refused it.
bool RecordPatchLevel(const TUpdObject& root) {
    std::string regRoot = root.GetContentValue("RegRoot");
    if (regRoot.empty()) return true;
    try {
        platform::RegistryKey key = platform::RegistryKey::CreateCurrentUser(regRoot);
        key.WriteString("PatchLevel", root.GetContentValue("PatchLevel"));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

InstallOutcome RunInstallation(const TUpdObject& root, const std::string& folder, const std::string& programFolder,
                               InstallObserver& observer) {
    std::string base = base::IncludeTrailingPathDelimiter(folder);
    std::string looseFolder =
        programFolder.empty() ? programFolder : base::IncludeTrailingPathDelimiter(programFolder);
    int64_t total = SizeEntries(root, looseFolder);
    int64_t copied = 0;
    std::set<std::string> swept;  // folders freed of temporary files that a killed run left

    for (int i = 0; i < FileEntryCount(root); ++i) {
        const TUpdObject& entry = FileEntry(root, i);
        EntryKind kind = KindOf(entry);
        if (kind == EntryKind::Ignored) continue;
        std::string relativePath = EntryPath(entry.Name);
        std::string target = base + relativePath;
        if (swept.insert(base::ExtractFilePath(target)).second) RemoveLeftoverTemporaries(base::ExtractFilePath(target));
        bool written;
        if (kind == EntryKind::Packed) {
            copied += entry.Data->Size();
            observer.progress(base::MulDiv64(copied, 100, total));
            observer.showFile(relativePath, entry.Data->Size());
            entry.Data->Seek(0);
            written = WriteStreamToFile(*entry.Data, target, FileDateOf(entry));
        } else {
            std::string loose = LooseFileOf(looseFolder, relativePath);
            if (!platform::FileExists(loose)) continue;
            base::FileStream file = base::FileStream::OpenRead(loose, base::Share::None);
            copied += file.Size();
            observer.progress(base::MulDiv64(copied, 100, total));
            observer.showFile(relativePath, file.Size());
            file.Seek(0);
            written = WriteStreamToFile(file, target, FileDateOf(entry));
        }
        if (!written && !observer.askSkip(target)) return InstallOutcome::Stopped;
    }

    return RecordPatchLevel(root) ? InstallOutcome::Completed : InstallOutcome::CompletedPatchLevelNotRecorded;
}
