#include "install/undo.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/file_stream.h"
#include "base/long_paths.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/unicode.h"
#include "install/file_writer.h"
#include "install/kill_point.h"
#include "install/space_needed.h"
#include "install/transaction.h"
#include "package/product_key.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/sha256.h"
#include "platform/volume_space.h"

namespace install {

namespace {

// The value PatchLevel under regRoot now; nothing when there is none. Throws when it
// cannot be read (a value of another type).
std::optional<std::string> CurrentLevel(const std::string& regRoot) {
    std::optional<platform::RegistryKey> key = platform::RegistryKey::OpenReadOnly(package::ParseRegRoot(regRoot));
    if (!key || !key->HasValue("PatchLevel")) return std::nullopt;
    return key->ReadString("PatchLevel");
}

std::string LevelText(const std::optional<std::string>& level) { return level ? "\"" + *level + "\"" : "none"; }

std::optional<Sha256Digest> DigestOfFile(const std::string& path) {
    if (!platform::AttributesAt(path)) return std::nullopt;
    base::FileStream file = base::FileStream::OpenRead(path, base::Share::Read);
    platform::Sha256 hash;
    std::vector<unsigned char> buffer(256 * 1024);
    while (size_t got = file.Read(buffer.data(), buffer.size())) hash.Update(buffer.data(), got);
    return hash.Final();
}

// One step of the undo, and where its old bytes come from (an update's "<n>.old").
struct UndoStep {
    PlanEntry entry;                 // in the undo's plan
    std::string oldBytes;            // full path; empty when the step removes
    uint32_t restoreAttributes = 0;  // what the old file had
};

// Why the update cannot be undone as things are now; nothing when it can. Every file the
// update wrote must hold the bytes it wrote, every file it removed must still be gone, and
// every old file must lie in its backup.
std::optional<std::string> ChangedSince(const CommittedRun& run, const std::string& folder) {
    const Journal& update = run.journal;
    std::map<std::u16string, size_t> lastWrite;  // the last done write per path: what the file must hold
    for (const DoneEntry& done : update.done->entries)
        if (done.digest) lastWrite[base::FoldedName(update.entries[done.index].relativePath)] = done.index;
    for (const DoneEntry& done : update.done->entries) {
        const PlanEntry& entry = update.entries[done.index];
        const std::string path = folder + entry.relativePath;
        const std::string shown = base::WithoutExtendedPrefix(path);
        if (entry.action == PlanAction::Replace || entry.action == PlanAction::Remove) {
            const std::optional<Sha256Digest> kept = DigestOfFile(run.runFolder + BackupFileName(done.index));
            if (!kept) return "the backup of " + shown + " is missing";
            // Only the bytes the update moved aside go back, not what someone put there since.
            if (done.backupDigest && *kept != *done.backupDigest)
                return "the backup of " + shown + " has changed since the update kept it";
        }
        if (entry.action == PlanAction::Remove && platform::AttributesAt(path))
            return shown + ", which the update removed, is there again";
        if (!done.digest || lastWrite[base::FoldedName(entry.relativePath)] != done.index) continue;
        const std::optional<Sha256Digest> now = DigestOfFile(path);
        if (!now) return shown + ", which the update wrote, is gone";
        if (*now != *done.digest) return shown + " has changed since the update wrote it";
    }
    return std::nullopt;
}

// The undo's steps: the update's done entries, the last first, each reversed.
std::vector<UndoStep> StepsOf(const CommittedRun& run, const std::string& folder) {
    const Journal& update = run.journal;
    std::vector<UndoStep> steps;
    for (auto done = update.done->entries.rbegin(); done != update.done->entries.rend(); ++done) {
        const PlanEntry& entry = update.entries[done->index];
        const std::string oldBytes = run.runFolder + BackupFileName(done->index);
        const uint32_t current = platform::AttributesAt(folder + entry.relativePath).value_or(0);
        switch (entry.action) {
        case PlanAction::Add: steps.push_back({{PlanAction::Remove, entry.relativePath, current}, "", 0}); break;
        case PlanAction::Replace:
            steps.push_back({{PlanAction::Replace, entry.relativePath, current}, oldBytes, entry.attributes});
            break;
        case PlanAction::Remove:
            steps.push_back({{PlanAction::Add, entry.relativePath, 0}, oldBytes, entry.attributes});
            break;
        case PlanAction::MakeFolder: steps.push_back({{PlanAction::RemoveFolder, entry.relativePath, 0}, "", 0}); break;
        case PlanAction::RemoveFolder: break;  // no update plans one
        }
    }
    return steps;
}

// Puts the old bytes back under the target's name through a temporary file beside it (the
// update's backup keeps its copy until the undo commits), with the old file's last-write
// time and attributes.
bool PutBack(const UndoStep& step, const std::string& target, const KeepOld& names, const FolderGuard& guard) {
    base::FileStream old = base::FileStream::OpenRead(step.oldBytes, base::Share::Read);
    FILETIME lastWrite{};
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const bool timed = GetFileAttributesExW(base::Wide(step.oldBytes).c_str(), GetFileExInfoStandard, &data);
    if (timed) lastWrite = data.ftLastWriteTime;
    if (!WriteStreamToFile(old, target, -1, &guard, &names)) return false;
    const std::wstring wide = base::Wide(target);
    if (timed) {
        platform::FileHandle file(CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!file || !SetFileTime(file.Get(), nullptr, nullptr, &lastWrite)) return false;
    }
    return step.restoreAttributes == 0 || platform::SetAttributesAt(target, step.restoreAttributes);
}

// One step done; false with the system's error when it failed.
bool DoStep(const UndoStep& step, const std::string& target, const KeepOld& names, const FolderGuard& guard,
            InstallObserver& observer) {
    switch (step.entry.action) {
    case PlanAction::Remove:
        if (!platform::MoveTo(target, names.backup)) return false;
        observer.fileDropped(base::WithoutExtendedPrefix(target));
        return true;
    case PlanAction::RemoveFolder:
        // A folder that holds something of somebody else's stays.
        platform::RemoveEmptyFolder(target);
        return true;
    case PlanAction::Replace:
    case PlanAction::Add:
        if (!PutBack(step, target, names, guard)) return false;
        observer.fileRestored(base::WithoutExtendedPrefix(target));
        return true;
    case PlanAction::MakeFolder: break;
    }
    return false;
}

// The patch level the undo leaves: the update's previous one, or none.
bool RestoreLevel(const Journal& plan, InstallObserver& observer) {
    if (plan.regRoot.empty() || plan.previousLevel == plan.newLevel) return true;
    const base::RegistryPath where = package::ParseRegRoot(plan.regRoot);
    bool done = false;
    try {
        platform::RegistryKey key = platform::RegistryKey::Create(where);
        if (plan.newLevel) key.WriteString("PatchLevel", *plan.newLevel);
        else key.DeleteValue("PatchLevel");
        done = true;
    } catch (const std::exception&) {
    }
    observer.patchLevelRestored(where.Name(), plan.newLevel, done);
    return done;
}

// Why the folder's drive cannot take the undo, or nothing. An old file is copied back
// (the update's backup keeps its copy until the undo commits), so each takes its full
// size again; an added file is moved aside, which takes none.
std::optional<std::string> SpaceShortfall(const std::vector<UndoStep>& steps, const std::string& folder) {
    std::vector<int64_t> copied;
    for (const UndoStep& step : steps) {
        if (step.oldBytes.empty()) continue;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (GetFileAttributesExW(base::Wide(step.oldBytes).c_str(), GetFileExInfoStandard, &data))
            copied.push_back(static_cast<int64_t>(uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow));
    }
    const std::optional<platform::VolumeSpace> volume = platform::VolumeSpaceOf(folder);
    if (!volume) return std::nullopt;  // the system cannot tell: the undo goes on
    const int64_t needed = SpaceNeeded(copied, volume->clusterBytes);
    if (volume->freeToCaller >= needed) return std::nullopt;
    return "the undo needs " + MegabytesAndBytes(needed, Rounding::Up) + ", " +
           MegabytesAndBytes(volume->freeToCaller, Rounding::Down) + " are free";
}

UndoResult RolledBack(RunTransaction& transaction, InstallObserver& observer, UndoOutcome outcome,
                      const std::string& reason) {
    const bool whole = transaction.RollBack();
    observer.rolledBack(whole);
    if (!whole) return {UndoOutcome::RollbackIncomplete, reason};
    return {outcome, reason};
}

}  // namespace

UndoResult RunUndo(const std::string& folder, const std::string& regRoot, InstallObserver& observer,
                   LinksOutside links) {
    std::optional<FolderGuard> guard;
    std::vector<CommittedRun> runs;
    try {
        guard.emplace(folder, links);
        runs = CommittedRuns(*guard);
    } catch (const LinkLeadsOutside& refusal) {
        observer.linkRefused(refusal.Path(), refusal.ResolvedPath());
        return {UndoOutcome::LinkOutsideFolder, refusal.Path()};
    } catch (const BackupOpenToOthers& refusal) {
        return {UndoOutcome::BackupOpenToOthers, refusal.what()};
    }
    // A crash between a commit and the discard of the backup before it leaves two: the
    // newer one is the last change. An undo that committed undid everything before it.
    const auto newest = std::max_element(runs.begin(), runs.end(), [](const CommittedRun& a, const CommittedRun& b) {
        return a.journal.startTime < b.journal.startTime;
    });
    if (newest == runs.end()) return {UndoOutcome::NothingToUndo, "no update has kept a backup in this folder"};
    const CommittedRun& run = *newest;
    if (run.journal.kind == RunKind::Undo)
        return {UndoOutcome::NothingToUndo, "the last update was undone already"};
    if (!run.journal.done)
        return {UndoOutcome::NothingToUndo, "the last update's backup was made by an older version of this program"};

    if (!run.journal.regRoot.empty() && !package::SameProductKey(run.journal.regRoot, regRoot))
        return {UndoOutcome::Changed, "its backup names the registry key " +
                                          package::ParseRegRoot(run.journal.regRoot).Name() + ", not this product's"};
    // Nothing is read, moved or deleted through a link the update did not pass itself.
    try {
        for (const PlanEntry& entry : run.journal.entries) guard->CheckExisting(entry.relativePath);
    } catch (const LinkLeadsOutside& refusal) {
        observer.linkRefused(refusal.Path(), refusal.ResolvedPath());
        return {UndoOutcome::LinkOutsideFolder, refusal.Path()};
    }

    // The level the update left: its new one, or the one before when it recorded none.
    std::optional<std::string> level;
    if (!run.journal.regRoot.empty()) {
        const std::optional<std::string> left =
            run.journal.done->levelRecorded ? run.journal.newLevel : run.journal.previousLevel;
        try {
            level = CurrentLevel(run.journal.regRoot);
        } catch (const std::exception&) {
            return {UndoOutcome::Changed, "the patch level cannot be read as text"};
        }
        if (level != left)
            return {UndoOutcome::Changed,
                    "the patch level is " + LevelText(level) + ", the update left " + LevelText(left)};
    }
    const std::string& base = guard->Folder();
    if (std::optional<std::string> changed = ChangedSince(run, base)) return {UndoOutcome::Changed, *changed};

    const std::vector<UndoStep> steps = StepsOf(run, base);
    if (std::optional<std::string> shortfall = SpaceShortfall(steps, folder))
        return {UndoOutcome::NotEnoughSpace, *shortfall};
    Journal plan;
    plan.kind = RunKind::Undo;
    plan.regRoot = run.journal.regRoot;
    plan.previousLevel = level;
    plan.newLevel = run.journal.previousLevel;
    for (const UndoStep& step : steps) plan.entries.push_back(step.entry);
    std::optional<RunTransaction> started;
    try {
        started.emplace(*guard, std::move(plan));
    } catch (const std::exception& e) {
        observer.backupRefused(e.what());
        return {UndoOutcome::BackupRefused, e.what()};
    }
    RunTransaction& transaction = *started;
    std::vector<std::string> putBack;  // the files whose old bytes the undo wrote
    try {
        for (size_t i = 0; i < steps.size(); ++i) {
            const std::string target = base + steps[i].entry.relativePath;
            observer.progress(base::MulDiv64(static_cast<int64_t>(i + 1), 100, static_cast<int64_t>(steps.size())));
            if (steps[i].entry.action != PlanAction::RemoveFolder) observer.showFile(steps[i].entry.relativePath, 0);
            const bool done = DoStep(steps[i], target, transaction.NamesOf(i), *guard, observer);
            const unsigned long error = GetLastError();  // before anything else can change it
            KillPoint("undone");
            if (done && !steps[i].oldBytes.empty()) putBack.push_back(target);
            if (done) continue;
            observer.fileFailed(base::WithoutExtendedPrefix(target), 1, error);
            return RolledBack(transaction, observer, UndoOutcome::Stopped,
                              base::WithoutExtendedPrefix(target) + " could not be put back");
        }
        if (!RestoreLevel(transaction.Plan(), observer))
            return RolledBack(transaction, observer, UndoOutcome::PatchLevelNotRestored, "");
        MakeDurable(putBack);  // before the commit that says the undo stands
        DoneRecord done{true, {}};
        for (size_t i = 0; i < steps.size(); ++i) done.entries.push_back({static_cast<uint32_t>(i), std::nullopt, std::nullopt});
        transaction.Commit(done);
    } catch (const LinkLeadsOutside& refusal) {
        observer.linkRefused(refusal.Path(), refusal.ResolvedPath());
        return RolledBack(transaction, observer, UndoOutcome::LinkOutsideFolder, refusal.Path());
    } catch (...) {
        RestorePatchLevel(transaction.Plan());
        if (RolledBack(transaction, observer, UndoOutcome::Stopped, "").outcome == UndoOutcome::RollbackIncomplete)
            return {UndoOutcome::RollbackIncomplete, ""};
        throw;
    }
    // The commit discarded the update's backup; the undo's own goes too.
    transaction.DiscardBackup();
    return {UndoOutcome::Undone, ""};
}

}  // namespace install
