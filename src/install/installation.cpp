#include "install/installation.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/file_stream.h"
#include "base/long_paths.h"
#include "base/memory_stream.h"
#include "base/paths.h"
#include "base/system_error.h"
#include "base/text.h"
#include "base/unicode.h"
#include "install/done_tracker.h"
#include "install/file_writer.h"
#include "install/install_folder.h"
#include "install/journal.h"
#include "install/kill_point.h"
#include "install/source_digests.h"
#include "install/transaction.h"
#include "package/package_checks.h"
#include "package/product_key.h"
#include "package/remove_list.h"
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
    for (const std::string& path : package::RemovePaths(root)) guard.CheckExisting(path);
}

// One file the run writes: its bytes (none for an empty file), and its place in the plan;
// or a [keep] file that exists already, left as it is and out of the plan.
struct PlannedWrite {
    base::Stream* source = nullptr;
    std::string relativePath;
    int32_t fileDate = -1;
    size_t planIndex = 0;
    bool kept = false;
    bool removal = false;  // a file the release dropped: it moves into the backup
};

// The journal's plan: each folder the run will make, and each file it replaces or adds,
// in the order of writing. A path that comes twice replaces, the second time, what the
// run wrote the first time.
Journal PlanRun(const package::TUpdObject& root, const std::vector<std::unique_ptr<base::Stream>>& looseStreams,
                const FolderGuard& guard, std::vector<PlannedWrite>& writes) {
    Journal plan;
    // Folders planned to be made: nothing below them exists, so nothing there is looked up
    // (under Wine each look-up of a missing name reads the whole folder).
    std::set<std::u16string> folders, files, missingFolders;
    auto inMissingFolder = [&](const std::string& relativePath) {
        const size_t slash = relativePath.rfind('\\');
        return slash != std::string::npos && missingFolders.count(base::FoldedName(relativePath.substr(0, slash)));
    };
    size_t looseIndex = 0;
    for (int i = 0; i < package::FileEntryCount(root); ++i) {
        const package::TUpdObject& entry = package::FileEntry(root, i);
        const EntryKind kind = KindOf(entry);
        if (kind == EntryKind::Ignored) continue;
        base::Stream* source = kind == EntryKind::Packed ? entry.Data.get() : looseStreams[looseIndex++].get();
        if (kind == EntryKind::Loose && !source) continue;
        const std::string relativePath = package::EntryPath(entry.Name);
        if (package::IsKeepEntry(entry) && !files.count(base::FoldedName(relativePath)) &&
            !inMissingFolder(relativePath) && platform::AttributesAt(guard.Folder() + relativePath)) {
            writes.push_back({source, relativePath, FileDateOf(entry), 0, true});
            continue;
        }
        for (size_t slash = relativePath.find('\\'); slash != std::string::npos;
             slash = relativePath.find('\\', slash + 1)) {
            const std::string folder = relativePath.substr(0, slash);
            if (!folders.insert(base::FoldedName(folder)).second) continue;
            if (inMissingFolder(folder) || !platform::AttributesAt(guard.Folder() + folder)) {
                plan.entries.push_back({PlanAction::MakeFolder, folder, 0});
                missingFolders.insert(base::FoldedName(folder));
            }
        }
        PlanEntry file{PlanAction::Add, relativePath, 0};
        if (!files.insert(base::FoldedName(relativePath)).second) {
            file.action = PlanAction::Replace;
        } else if (std::optional<DWORD> attributes = inMissingFolder(relativePath)
                                                         ? std::nullopt
                                                         : platform::AttributesAt(guard.Folder() + relativePath)) {
            file.action = PlanAction::Replace;
            file.attributes = *attributes;
        }
        writes.push_back({source, relativePath, FileDateOf(entry), plan.entries.size()});
        plan.entries.push_back(std::move(file));
    }
    // The files the release dropped go after its own are written. One that the package
    // installs all the same stays; one that is gone already, or is a folder, is no error.
    // (RemovePaths holds no name of the run's own: the entry-name check refuses them.)
    for (const std::string& relativePath : package::RemovePaths(root)) {
        if (files.count(base::FoldedName(relativePath))) continue;
        const std::optional<uint32_t> attributes = platform::AttributesAt(guard.Folder() + relativePath);
        if (!attributes || (*attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        PlannedWrite removal{nullptr, relativePath, -1, plan.entries.size()};
        removal.removal = true;
        writes.push_back(removal);
        plan.entries.push_back({PlanAction::Remove, relativePath, *attributes});
    }
    return plan;
}

// Moves a file the release dropped into the run's backup, where a rollback finds it.
bool MoveToBackup(const std::string& target, const KeepOld& names, InstallObserver& observer) {
    if (platform::MoveTo(target, names.backup)) {
        observer.fileRemoved(base::WithoutExtendedPrefix(target));
        return true;
    }
    observer.fileFailed(base::WithoutExtendedPrefix(target), 1, GetLastError());
    return false;
}

bool IsDiskFull(unsigned long error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// How the writing of the run's files ended.
enum class WritesEnd { Done, Stopped, DiskFull };

// Writes source to target, trying again as retry says; true once a try succeeded. A
// link out of the folder is thrown at once: trying again would not change where it leads;
// nor would it free the drive (diskFull).
bool WriteWithRetry(base::Stream& source, const std::string& target, int32_t fileDate, const FileRetry& retry,
                    const FolderGuard& guard, const KeepOld& keepOld, InstallObserver& observer, bool& diskFull) {
    const std::string shown = base::WithoutExtendedPrefix(target);
    for (int attempt = 1;; ++attempt) {
        source.Seek(0);
        if (WriteStreamToFile(source, target, fileDate, &guard, &keepOld)) {
            observer.fileWritten(shown, source.Size(), fileDate);
            return true;
        }
        const unsigned long error = GetLastError();
        observer.fileFailed(shown, attempt, error);
        diskFull = IsDiskFull(error);
        if (diskFull || attempt >= retry.tries) return false;
        std::this_thread::sleep_for(retry.pause);
    }
}

// The run's files, once they are known to go where they belong. base is the guard's
// folder: every path of the run is built from it.
WritesEnd WriteEntries(const std::vector<PlannedWrite>& writes, const std::string& base, int64_t total,
                  const FolderGuard& guard, const RunTransaction& transaction, SourceDigests& hashing,
                  InstallObserver& observer, const FileRetry& retry, bool& skipped, std::vector<std::string>& writtenFiles) {
    int64_t copied = 0;
    std::set<std::string> swept;  // folders freed of temporary files that a killed run left

    for (const PlannedWrite& write : writes) {
        const std::string target = base + write.relativePath, shown = base::WithoutExtendedPrefix(target);
        if (swept.insert(base::ExtractFilePath(target)).second) RemoveLeftoverTemporaries(base::ExtractFilePath(target));
        const KeepOld names = transaction.NamesOf(write.planIndex);
        if (write.removal) {
            if (MoveToBackup(target, names, observer)) {
                hashing.AddBackup(write.planIndex, names.backup);
                continue;
            }
            if (!observer.askSkip(shown)) return WritesEnd::Stopped;
            skipped = true;
            continue;
        }
        base::MemoryStream noBytes;  // what an empty file's entry installs
        base::Stream& source = write.source ? *write.source : noBytes;
        copied += source.Size();
        observer.progress(base::MulDiv64(copied, 100, total));
        if (write.kept) {
            observer.fileKept(shown);
            continue;
        }
        observer.showFile(write.relativePath, source.Size());
        bool diskFull = false;
        const bool wrote = WriteWithRetry(source, target, write.fileDate, retry, guard, names, observer, diskFull);
        KillPoint("written");
        if (wrote) {
            writtenFiles.push_back(target);
            // A target gone since the plan was written in place: nothing of it was kept.
            if (platform::AttributesAt(names.backup)) hashing.AddBackup(write.planIndex, names.backup);
            continue;
        }
        // Skipping the file would not make room for the next one.
        if (diskFull) return WritesEnd::DiskFull;
        if (!observer.askSkip(shown)) return WritesEnd::Stopped;
        skipped = true;
    }
    return WritesEnd::Done;
}

// Rolls the run back and tells observer; outcome when the folder is as before, else
// RollbackIncomplete.
InstallOutcome RolledBack(RunTransaction& transaction, SourceDigests& hashing, InstallObserver& observer,
                          InstallOutcome outcome) {
    // The digest thread may be reading an old file in the backup, which the rollback moves back.
    hashing.Abandon();
    const bool whole = transaction.RollBack();
    observer.rolledBack(whole);
    return whole ? outcome : InstallOutcome::RollbackIncomplete;
}

// The journal's record of the run's registry side; the elevated copy's run leaves it
// empty: the copy that started it writes the level, in its own user's hive.
void NoteLevels(Journal& plan, const package::TUpdObject& root, PatchLevelWrite patchLevel) {
    if (patchLevel == PatchLevelWrite::ByCaller) return;
    plan.regRoot = root.GetContentValue("RegRoot");
    plan.newLevel = root.GetContentValue("PatchLevel");
    if (plan.regRoot.empty()) return;
    try {
        plan.previousLevel = RecordedPatchLevel(root);
    } catch (const std::exception&) {
        // A value of another type: the run will replace it; there is no level to put back.
    }
}

// Each plan entry's target as the run reports it; a folder's is never reported.
std::vector<std::string> ReportedTargets(const Journal& plan, const std::string& base) {
    std::vector<std::string> targets;
    for (const PlanEntry& entry : plan.entries)
        targets.push_back(entry.action == PlanAction::MakeFolder ? std::string()
                                                                 : base::WithoutExtendedPrefix(base + entry.relativePath));
    return targets;
}

// What the run did, for the journal: each entry done, with the SHA-256 of each file written
// and of each old file kept.
DoneRecord DoneOf(const Journal& plan, const std::vector<PlannedWrite>& writes, const SourceDigests::Digests& digests,
                  const DoneTracker& tracker, const std::string& base, bool levelRecorded) {
    std::vector<std::optional<Sha256Digest>> digestOf(plan.entries.size());
    for (size_t i = 0; i < writes.size(); ++i)
        if (!writes[i].kept && !writes[i].removal) digestOf[writes[i].planIndex] = digests.sources[i];
    DoneRecord done{levelRecorded, {}};
    for (size_t i = 0; i < plan.entries.size(); ++i) {
        const PlanEntry& entry = plan.entries[i];
        const bool did = entry.action == PlanAction::MakeFolder ? platform::AttributesAt(base + entry.relativePath).has_value()
                                                                : tracker.Done(i);
        if (!did) continue;
        DoneEntry record{static_cast<uint32_t>(i), std::nullopt, std::nullopt};
        if (entry.action == PlanAction::Add || entry.action == PlanAction::Replace) record.digest = digestOf[i];
        if (const auto backup = digests.backups.find(i); backup != digests.backups.end())
            record.backupDigest = backup->second;
        done.entries.push_back(record);
    }
    return done;
}

// Kept after a complete run, unless the package (KeepBackup "0") or the administrator
// (/nobackup) says otherwise.
bool KeepsBackup(const package::TUpdObject& root, BackupAfterRun backup) {
    return backup == BackupAfterRun::Keep && root.GetContentValue("KeepBackup") != "0";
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
                               PatchLevelWrite patchLevel, LinksOutside links, BackupAfterRun backup) {
    LooseFilesBeside loose(programFolder);
    return RunInstallation(root, folder, loose, observer, retry, patchLevel, links, backup);
}

InstallOutcome RunInstallation(const package::TUpdObject& root, const std::string& folder, LooseFiles& loose,
                               InstallObserver& observer, const FileRetry& retry, PatchLevelWrite patchLevel,
                               LinksOutside links, BackupAfterRun backup) {
    std::vector<std::unique_ptr<base::Stream>> looseStreams;
    int64_t total = 0;
    try {
        total = PrepareEntries(root, loose, looseStreams);
    } catch (const LooseFileRefused& e) {
        observer.looseFileRefused(e.what());
        return InstallOutcome::LooseFileRefused;
    }
    bool skipped = false;
    std::optional<FolderGuard> guard;
    std::vector<PlannedWrite> writes;
    Journal plan;
    try {
        guard.emplace(folder, links);
        CheckExistingTargets(root, looseStreams, *guard);
        plan = PlanRun(root, looseStreams, *guard, writes);
    } catch (const LinkLeadsOutside& refusal) {
        observer.linkRefused(refusal.Path(), refusal.ResolvedPath());
        return InstallOutcome::LinkOutsideFolder;
    }
    NoteLevels(plan, root, patchLevel);
    // Nothing is written before the plan stands in its journal.
    std::optional<RunTransaction> started;
    try {
        started.emplace(*guard, std::move(plan));
    } catch (const base::SystemError& e) {
        observer.backupRefused(e.what());
        return IsDiskFull(e.Code()) ? InstallOutcome::DiskFull : InstallOutcome::BackupRefused;
    } catch (const std::exception& e) {
        observer.backupRefused(e.what());
        return InstallOutcome::BackupRefused;
    }
    RunTransaction& transaction = *started;
    // One way to build a path: the guard's full path of the folder, for writes, removes,
    // backups and the journal alike.
    const std::string targetBase = guard->Folder();
    DoneTracker tracker(observer, ReportedTargets(transaction.Plan(), targetBase));
    std::vector<base::Stream*> sources;
    for (const PlannedWrite& write : writes) sources.push_back(write.kept || write.removal ? nullptr : write.source);
    SourceDigests hashing(std::move(sources));
    bool levelWritten = false;
    try {
        std::vector<std::string> writtenFiles;
        switch (WriteEntries(writes, targetBase, total, *guard, transaction, hashing, tracker, retry, skipped, writtenFiles)) {
        case WritesEnd::Done: break;
        case WritesEnd::Stopped: return RolledBack(transaction, hashing, tracker, InstallOutcome::Stopped);
        case WritesEnd::DiskFull: return RolledBack(transaction, hashing, tracker, InstallOutcome::DiskFull);
        }
        // A skipped file is still old: recording the level would tell the next run, and
        // anyone who checks the registry, that the product is up to date. The run stands
        // all the same, with its backup, so that it can be undone.
        if (!skipped && patchLevel == PatchLevelWrite::ByRun) {
            if (!RecordPatchLevel(root, tracker))
                return RolledBack(transaction, hashing, tracker, InstallOutcome::PatchLevelNotRecorded);
            levelWritten = true;
        }
        // Every file's bytes on the disk before the commit that says the run stands.
        MakeDurable(writtenFiles);
        KillPoint("durable");
        transaction.Commit(DoneOf(transaction.Plan(), writes, hashing.Finish(), tracker, targetBase, levelWritten));
    } catch (const LinkLeadsOutside& refusal) {
        tracker.linkRefused(refusal.Path(), refusal.ResolvedPath());
        return RolledBack(transaction, hashing, tracker, InstallOutcome::LinkOutsideFolder);
    } catch (...) {
        if (levelWritten) RestorePatchLevel(transaction.Plan());
        if (RolledBack(transaction, hashing, tracker, InstallOutcome::Stopped) == InstallOutcome::RollbackIncomplete)
            return InstallOutcome::RollbackIncomplete;
        throw;
    }
    if (!KeepsBackup(root, backup)) transaction.DiscardBackup();
    return skipped ? InstallOutcome::CompletedFilesSkipped : InstallOutcome::Completed;
}

bool RecordPatchLevel(const package::TUpdObject& root, InstallObserver& observer) {
    if (root.GetContentValue("RegRoot").empty()) return true;
    const base::RegistryPath where = package::ProductKey(root);
    const std::string value = root.GetContentValue("PatchLevel");
    bool recorded = false;
    std::string problem;  // the registry's own words, for the log
    try {
        platform::RegistryKey key = platform::RegistryKey::Create(where);
        key.WriteString("PatchLevel", value);
        recorded = true;
    } catch (const std::exception& e) {
        problem = e.what();
    }
    observer.patchLevel(where.Name(), value, recorded, problem);
    return recorded;
}

}  // namespace install
