#include "install/rollback.h"

namespace install {

namespace {

bool RollBackEntry(const Journal& journal, size_t index, RollbackFiles& files) {
    const PlanEntry& entry = journal.entries[index];
    switch (entry.action) {
    case PlanAction::MakeFolder:
        return !files.Exists(entry.relativePath) || files.RemoveFolder(entry.relativePath);
    case PlanAction::RemoveFolder:
        // An undo removed a folder the update had made: it comes back.
        return files.MakeFolder(entry.relativePath);
    case PlanAction::Remove: {
        // In the backup: it was moved there and goes back, with its own attributes.
        const std::string backup = BackupFilePath(journal.runId, index);
        return !files.Exists(backup) || files.MoveBack(backup, entry.relativePath);
    }
    case PlanAction::Add:
    case PlanAction::Replace: {
        bool ok = files.Delete(TemporaryFilePath(journal.runId, index, entry.relativePath));
        // The old file in the backup means the replacement happened (or got half-way,
        // with the target's name gone): it goes back. Without it the old file never left,
        // and an added file is removed.
        const std::string backup = BackupFilePath(journal.runId, index);
        if (files.Exists(backup)) ok = files.MoveBack(backup, entry.relativePath) && ok;
        else if (entry.action == PlanAction::Add) ok = files.Delete(entry.relativePath) && ok;
        // A read-only target was made writable before it was replaced. Zero: the entry
        // replaces a file this run wrote, whose attributes are the run's.
        if (entry.attributes != 0 && files.Exists(entry.relativePath))
            ok = files.SetAttributes(entry.relativePath, entry.attributes) && ok;
        return ok;
    }
    }
    return false;
}

bool EntryDone(const Journal& journal, size_t index, RollbackFiles& files) {
    const PlanEntry& entry = journal.entries[index];
    switch (entry.action) {
    case PlanAction::MakeFolder: return files.Exists(entry.relativePath);
    case PlanAction::RemoveFolder: return true;  // a folder that still holds something stays
    case PlanAction::Remove:
        return files.Exists(BackupFilePath(journal.runId, index)) && !files.Exists(entry.relativePath);
    case PlanAction::Add:
    case PlanAction::Replace:
        if (files.Exists(TemporaryFilePath(journal.runId, index, entry.relativePath)) ||
            !files.Exists(entry.relativePath))
            return false;
        return entry.action == PlanAction::Add || files.Exists(BackupFilePath(journal.runId, index));
    }
    return false;
}

}  // namespace

bool RunLooksComplete(const Journal& journal, RollbackFiles& files) {
    for (size_t i = 0; i < journal.entries.size(); ++i)
        if (!EntryDone(journal, i, files)) return false;
    return true;
}

bool RollBack(const Journal& journal, RollbackFiles& files) {
    bool ok = true;
    for (size_t i = journal.entries.size(); i-- > 0;) ok = RollBackEntry(journal, i, files) && ok;
    return ok;
}

}  // namespace install
