#include "install/transaction.h"

#include <windows.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include "base/long_paths.h"
#include "base/paths.h"
#include "base/system_error.h"
#include "base/unicode.h"
#include "install/kill_point.h"
#include "install/rollback.h"
#include "package/product_key.h"
#include "package/reserved_names.h"
#include "platform/file_system.h"
#include "platform/final_path.h"
#include "platform/object_security.h"
#include "platform/random.h"
#include "platform/registry.h"

namespace install {

namespace {

// Journals are a few hundred bytes per entry; more than this is no journal of ours.
constexpr int64_t kMaxJournalBytes = int64_t{64} << 20;

void WriteAll(const platform::FileHandle& file, const std::vector<uint8_t>& bytes, const std::string& name) {
    platform::WriteFlushed(file, bytes, "Cannot write the journal '" + base::WithoutExtendedPrefix(name) + "'");
}

// Held without sharing: while a run holds its journal, nobody else opens it.
platform::FileHandle OpenJournal(const std::string& path, DWORD disposition) {
    return platform::FileHandle(CreateFileW(base::Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                            nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The rollback's file operations on the real folder; each path is checked by guard
// first, so that a journal left in the folder moves nothing through a link.
class FolderFiles final : public RollbackFiles {
public:
    explicit FolderFiles(FolderGuard& guard) : guard_(guard) {}

    bool Exists(const std::string& path) override { return platform::AttributesAt(Full(path)).has_value(); }
    bool Delete(const std::string& path) override {
        if (!Checked(path)) return false;
        const std::string full = Full(path);
        const std::optional<uint32_t> attributes = platform::AttributesAt(full);
        if (!attributes) return platform::IsNotFound(GetLastError());
        if (*attributes & FILE_ATTRIBUTE_READONLY) platform::SetAttributesAt(full, FILE_ATTRIBUTE_NORMAL);
        return platform::DeleteAt(full);
    }
    bool MoveBack(const std::string& from, const std::string& to) override {
        // from is an old file in the run's backup: never a link to something elsewhere.
        guard_.CheckOwn(guard_.Folder() + from);
        if (!Checked(from) || !Checked(to)) return false;
        return platform::MoveReplacing(Full(from), Full(to));
    }
    bool SetAttributes(const std::string& path, uint32_t attributes) override {
        return Checked(path) && platform::SetAttributesAt(Full(path), attributes);
    }
    bool RemoveFolder(const std::string& path) override { return Checked(path) && platform::RemoveEmptyFolder(Full(path)); }
    bool MakeFolder(const std::string& path) override { return guard_.MakeFolders(guard_.Folder() + path); }

private:
    std::string Full(const std::string& path) const { return guard_.Folder() + path; }
    bool Checked(const std::string& path) {
        try {
            guard_.CheckExisting(path);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    FolderGuard& guard_;
};

// Removes the run's folder (its journal already gone) and the backup folder when it
// holds nothing else.
void RemoveRunFolder(const std::string& folder, uint64_t runId) {
    platform::RemoveEmptyFolder(folder + RunFolderPath(runId));
    platform::RemoveEmptyFolder(folder + package::kBackupFolderName);
}

// A run's folder is the runs' own only when it is no link and holds none: throws
// LinkLeadsOutside otherwise, before anything in it is read, moved or deleted.
void CheckRunFolder(const FolderGuard& guard, const std::string& runFolder) {
    guard.CheckOwn(runFolder);
    for (const std::string& name : platform::NamesIn(runFolder)) guard.CheckOwn(runFolder + name);
}

// An earlier run's backup: its own files ("N.old", the journal) and its folder go;
// anything else in it stays, and so does the folder then. Every name is opened and
// checked before the first goes, and each goes through the handle that was checked: a
// folder that is a link or holds one is never emptied (LinkLeadsOutside), and nothing
// reached through a link is deleted, read-only or not.
void DiscardRunFolder(const FolderGuard& guard, const std::string& runFolder) {
    guard.CheckOwn(runFolder);
    std::vector<platform::FileHandle> files;
    for (const std::string& name : platform::NamesIn(runFolder)) {
        const std::string path = runFolder + name;
        platform::FileHandle file(CreateFileW(base::Wide(path).c_str(), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES |
                                                  FILE_WRITE_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                              nullptr));
        if (!file) continue;  // gone meanwhile
        guard.CheckOwn(file, path);
        files.push_back(std::move(file));
    }
    for (const platform::FileHandle& file : files) {
        const std::optional<uint32_t> attributes = platform::AttributesOf(file);
        if (!attributes || (*attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        platform::SetAttributesOf(file, FILE_ATTRIBUTE_NORMAL);  // a read-only file goes too
        platform::DeleteOnClose(file);
    }
    files.clear();
    platform::RemoveEmptyFolder(runFolder);
}

// Every path the journal names below the folder, checked as the run's own writes are,
// before anything is acted on, so that a refusal leaves everything as it was. (The old
// files in the run's folder are checked with the folder, CheckRunFolder.)
void CheckJournalPaths(FolderGuard& guard, const Journal& journal) {
    for (size_t i = 0; i < journal.entries.size(); ++i) {
        const std::string& path = journal.entries[i].relativePath;
        guard.CheckExisting(path);
        guard.CheckExisting(TemporaryFilePath(journal.runId, i, path));
    }
}

// The journal read through file and decoded; throws when it cannot be read.
DecodedJournal ReadJournal(const platform::FileHandle& file) {
    const std::vector<uint8_t> bytes = platform::ReadWhole(file, kMaxJournalBytes);
    return DecodeJournal(bytes.data(), bytes.size());
}

// A run's folder in the backup folder: its path (ending in "\") and the run id its name carries.
struct RunFolder {
    std::string path;
    uint64_t runId;
};

// The folders in backupFolder that carry a run's name; nothing else there is a run's.
std::vector<RunFolder> RunFoldersIn(const std::string& backupFolder) {
    std::vector<RunFolder> runs;
    for (const std::string& name : platform::NamesIn(backupFolder, platform::Listing::FoldersOnly))
        if (const std::optional<uint64_t> runId = RunIdOfFolderName(name))
            runs.push_back({backupFolder + name + "\\", *runId});
    return runs;
}

}  // namespace

std::string MakeBackupFolder(const FolderGuard& guard) {
    const std::string backupFolder = guard.Folder() + package::kBackupFolderName;
    // A privileged run makes it so that no less privileged account can change what it keeps.
    std::optional<platform::PrivateFolderSecurity> security;
    if (guard.Privileged()) security.emplace();
    if (!CreateDirectoryW(base::Wide(backupFolder).c_str(), security ? security->Attributes() : nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        base::ThrowLastError("Cannot make the backup folder");
    guard.CheckOwn(backupFolder);
    platform::SetAttributesAt(backupFolder, FILE_ATTRIBUTE_HIDDEN);
    return backupFolder;
}

RunTransaction::RunTransaction(const FolderGuard& guard, Journal plan) : guard_(guard), plan_(std::move(plan)) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    plan_.startTime = uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime;
    MakeBackupFolder(guard_);
    // A fresh folder: one that is there already is never taken over.
    std::string runFolder;
    for (int attempt = 0;; ++attempt) {
        plan_.runId = platform::RandomNumber("a run id");
        runFolder = guard_.Folder() + RunFolderPath(plan_.runId);
        if (CreateDirectoryW(base::Wide(runFolder).c_str(), nullptr)) break;
        if (GetLastError() != ERROR_ALREADY_EXISTS || attempt == 8)
            base::ThrowLastError("Cannot make the backup folder of this run");
    }
    guard_.CheckOwn(runFolder);
    runFolder_ = runFolder + "\\";

    // Written under a draft name and renamed once flushed: a journal under its own name
    // is always whole.
    const std::string draft = runFolder_ + kJournalDraftName, journal = runFolder_ + kJournalName;
    try {
        platform::FileHandle file = OpenJournal(draft, CREATE_NEW);
        if (!file) base::ThrowLastError("Cannot make the journal '" + base::WithoutExtendedPrefix(draft) + "'");
        guard_.CheckOwn(file, draft);
        try {
            WriteAll(file, EncodePlan(plan_), draft);
        } catch (...) {
            // A draft that did not get written whole (a full drive) is no run's: it goes.
            platform::DeleteOnClose(file);
            throw;
        }
    } catch (...) {
        RemoveRunFolder(guard_.Folder(), plan_.runId);
        throw;
    }
    if (!platform::MoveTo(draft, journal))
        base::ThrowLastError("Cannot make the journal '" + base::WithoutExtendedPrefix(journal) + "'");
    journal_ = OpenJournal(journal, OPEN_EXISTING);
    if (!journal_) base::ThrowLastError("Cannot open the journal '" + base::WithoutExtendedPrefix(journal) + "'");
    KillPoint("planned");
}

KeepOld RunTransaction::NamesOf(size_t index) const {
    const std::string& path = plan_.entries.at(index).relativePath;
    return {guard_.Folder() + TemporaryFilePath(plan_.runId, index, path),
            guard_.Folder() + BackupFilePath(plan_.runId, index)};
}

void RunTransaction::Commit(const DoneRecord& done) {
    KillPoint("commit");
    LARGE_INTEGER end{};
    if (!SetFilePointerEx(journal_.Get(), end, nullptr, FILE_END)) base::ThrowLastError("Cannot write the journal");
    WriteAll(journal_, EncodeDoneAndCommit(plan_.runId, done), runFolder_ + kJournalName);
    plan_.done = done;
    KillPoint("committed");
    // Only the latest backup is kept, and an earlier one only until this run stands.
    const std::string backupFolder = guard_.Folder() + package::kBackupFolderName + "\\";
    for (const RunFolder& run : RunFoldersIn(backupFolder)) {
        if (run.runId == plan_.runId) continue;
        try {
            DiscardRunFolder(guard_, run.path);
        } catch (const LinkLeadsOutside&) {
            // Not ours to empty; the run stands all the same.
        } catch (const BackupOpenToOthers&) {
        }
    }
}

void RunTransaction::DiscardBackup() {
    journal_.Reset();
    DiscardRunFolder(guard_, runFolder_);
    platform::RemoveEmptyFolder(guard_.Folder() + package::kBackupFolderName);
}

bool RunTransaction::RollBack() {
    FolderGuard guard = guard_;  // the run's own rules, /follow-links included
    FolderFiles files(guard);
    if (!install::RollBack(plan_, files)) {
        journal_.Reset();
        return false;
    }
    KillPoint("rolled back");
    platform::DeleteOnClose(journal_);
    journal_.Reset();
    RemoveRunFolder(guard_.Folder(), plan_.runId);
    return true;
}

std::vector<CommittedRun> CommittedRuns(FolderGuard& guard) {
    std::vector<CommittedRun> runs;
    const std::string backupFolder = guard.Folder() + package::kBackupFolderName + "\\";
    if (!platform::AttributesAt(backupFolder)) return runs;
    guard.CheckOwn(backupFolder);
    for (const RunFolder& run : RunFoldersIn(backupFolder)) {
        CheckRunFolder(guard, run.path);
        const std::string path = run.path + kJournalName;
        platform::FileHandle journal = OpenJournal(path, OPEN_EXISTING);
        if (!journal) continue;
        guard.CheckOwn(journal, path);
        try {
            DecodedJournal decoded = ReadJournal(journal);
            if (decoded.state == JournalState::Committed && decoded.journal.runId == run.runId)
                runs.push_back({std::move(decoded.journal), run.path});
        } catch (const std::exception&) {
            // Unreadable: no run to act on.
        }
    }
    return runs;
}

bool HasUnfinishedRun(const std::string& folder) {
    if (folder.empty()) return false;
    try {
        const std::string backupFolder =
            base::IncludeTrailingPathDelimiter(platform::LongPathOf(folder)) + package::kBackupFolderName + "\\";
        for (const RunFolder& run : RunFoldersIn(backupFolder)) {
            platform::FileHandle journal(CreateFileW(base::Wide(run.path + kJournalName).c_str(), GENERIC_READ,
                                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                                     nullptr));
            // Held: a live run's, which the run lock keeps apart. Missing: a run that never
            // got its plan written, so it wrote nothing.
            if (!journal) continue;
            if (ReadJournal(journal).state != JournalState::Committed) return true;
        }
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

bool RestorePatchLevel(const Journal& journal) {
    if (journal.regRoot.empty()) return true;
    try {
        std::optional<platform::RegistryKey> current = platform::RegistryKey::OpenReadOnly(package::ParseRegRoot(journal.regRoot));
        // Only what the run left is put back: a value changed since is someone else's.
        std::optional<std::string> now;
        if (current && current->HasValue("PatchLevel")) now = current->ReadString("PatchLevel");
        if (now != journal.newLevel || journal.previousLevel == journal.newLevel) return true;
        platform::RegistryKey key = platform::RegistryKey::Create(package::ParseRegRoot(journal.regRoot));
        if (journal.previousLevel) key.WriteString("PatchLevel", *journal.previousLevel);
        else key.DeleteValue("PatchLevel");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

Recovery RecoverInterruptedRuns(const std::string& folder, const std::string& regRoot, LinksOutside links,
                                PatchLevelRestore patchLevel) {
    Recovery recovery;
    try {
        FolderGuard guard(folder, links);
        const std::string backupFolder = guard.Folder() + package::kBackupFolderName + "\\";
        if (!platform::AttributesAt(backupFolder)) return recovery;
        guard.CheckOwn(backupFolder);
        for (const RunFolder& run : RunFoldersIn(backupFolder)) {
            CheckRunFolder(guard, run.path);
            const std::string path = run.path + kJournalName;
            platform::FileHandle journal = OpenJournal(path, OPEN_EXISTING);
            if (!journal) {
                // Held: a live run. Missing: the run ended before its plan stood, so it
                // wrote nothing; only its draft journal is left to remove.
                if (GetLastError() == ERROR_FILE_NOT_FOUND) {
                    DiscardRunFolder(guard, run.path);
                    platform::RemoveEmptyFolder(backupFolder);
                }
                continue;
            }
            recovery.journal = base::WithoutExtendedPrefix(path);
            guard.CheckOwn(journal, path);
            const DecodedJournal decoded = ReadJournal(journal);
            if (decoded.state == JournalState::Committed) continue;
            std::string untrusted = decoded.problem;
            if (decoded.state != JournalState::Untrusted && decoded.journal.runId != run.runId)
                untrusted = "its run id is not the one its folder is named after";
            else if (decoded.state != JournalState::Untrusted && !decoded.journal.regRoot.empty() &&
                     !package::SameProductKey(decoded.journal.regRoot, regRoot))
                untrusted = "it names the registry key " + package::ParseRegRoot(decoded.journal.regRoot).Name() +
                            ", not this product's";
            if (decoded.state == JournalState::Untrusted || !untrusted.empty()) {
                recovery.result = Recovery::Result::Untrusted;
                recovery.problem = untrusted;
                return recovery;
            }
            CheckJournalPaths(guard, decoded.journal);
            FolderFiles files(guard);
            if (decoded.commitDamaged && RunLooksComplete(decoded.journal, files)) {
                if (recovery.result == Recovery::Result::Nothing) recovery.result = Recovery::Result::CompleteKept;
                continue;
            }
            bool whole = RollBack(decoded.journal, files);
            KillPoint("recovered files");
            if (whole && patchLevel == PatchLevelRestore::Yes) whole = RestorePatchLevel(decoded.journal);
            if (!whole) {
                recovery.result = Recovery::Result::Incomplete;
                return recovery;
            }
            platform::DeleteOnClose(journal);
            journal.Reset();
            RemoveRunFolder(guard.Folder(), run.runId);
            recovery.result = Recovery::Result::RolledBack;
        }
    } catch (const LinkLeadsOutside& refusal) {
        recovery.result = Recovery::Result::LinkRefused;
        recovery.path = refusal.Path();
        recovery.linkTarget = refusal.ResolvedPath();
    } catch (const BackupOpenToOthers& refusal) {
        recovery.result = Recovery::Result::OpenToOthers;
        recovery.path = refusal.Path();
        recovery.account = refusal.Account();
    } catch (const std::exception& e) {
        recovery.result = Recovery::Result::Incomplete;
        recovery.problem = e.what();
    }
    return recovery;
}

}  // namespace install
