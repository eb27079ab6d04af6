#pragma once
// The journal of an installation run: its plan, written once before the first write, and
// the commit appended at the end. With the plan and what is on disk an interrupted run
// can always be rolled back, because every name the run uses follows from the plan:
//
//   <folder>\.update-backup\<run id>\journal        the records below
//   <folder>\.update-backup\<run id>\<index>.old    the old bytes of a replaced entry
//   <target's folder>\~upd<run id>-<index>.tmp      the new bytes before they replace it
//
// The file is a row of records, each
//
//   u32 length N | N bytes of payload | u32 CRC-32 (zlib's) of the payload
//
// little-endian; the payload's first byte says its kind:
//
//   1 run:    u32 format version (3) | u64 run id | u64 start time (UTC FILETIME) |
//             u8 kind (0 an update, 1 an undo) | u32 entry count | text RegRoot |
//             u8 1 when a previous patch level was recorded, else 0 | text previous level |
//             u8 1 when the run records a level, else 0 (it deletes the value) | text new level
//   2 entry:  u32 index | u8 action | u32 attributes the target had (replace, remove) | text path
//   4 done:   u8 1 when the run recorded its new level, else 0 | u32 count N |
//             N times: u32 entry index | u8 flags | [32 bytes] | [32 bytes]
//             (flag 1: the SHA-256 of the bytes written follows; flag 2: then the SHA-256
//             of the old file moved into the backup)
//   3 commit: u64 run id
//
// where a text is a u32 byte count and UTF-8 bytes. The run record comes first, then one
// entry record per entry in plan order, then (once the run is whole) the done record
// and the commit, in one flushed write. The done record lists, in rising order, the
// entries the run really did (a skipped file is not done), with the SHA-256 of the bytes
// of each file it wrote and of each old file it kept: an undo checks both before it acts,
// so that it neither removes what someone else put there nor restores bytes that were
// swapped in the backup. Format version 1 (still read) has no start time, kind or done
// record and always a new level; version 2 no digest of an old file. The backup
// folder's and the temporary files' names are the package layer's (package/reserved_names.h),
// whose entry-name check refuses them. Portable.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace install {

enum class PlanAction : uint8_t {
    Replace = 1,     // the target existed: its old bytes move into the backup
    Add = 2,         // the target is new
    MakeFolder = 3,  // a folder the run makes on the way to a target
    Remove = 4,      // a file the release dropped (the package's Remove): it moves into the backup
    RemoveFolder = 5,  // an undo: a folder the update made goes once it is empty
};

struct PlanEntry {
    PlanAction action = PlanAction::Add;
    std::string relativePath;  // below the installation folder, "\"-separated
    uint32_t attributes = 0;   // Replace: what the old file had, put back on rollback
};

enum class RunKind : uint8_t { Update = 0, Undo = 1 };

using Sha256Digest = std::array<uint8_t, 32>;

// An entry the run did; digest: the bytes it wrote (a file it added or replaced);
// backupDigest: the old file it moved into the backup (replaced or removed).
struct DoneEntry {
    uint32_t index = 0;
    std::optional<Sha256Digest> digest;
    std::optional<Sha256Digest> backupDigest;
    bool operator==(const DoneEntry&) const = default;
};

// What the run did, recorded at its commit.
struct DoneRecord {
    bool levelRecorded = false;
    std::vector<DoneEntry> entries;
};

struct Journal {
    uint32_t version = 3;   // as read; EncodePlan always writes the newest
    uint64_t runId = 0;
    uint64_t startTime = 0;  // UTC FILETIME; 0 in a version 1 journal
    RunKind kind = RunKind::Update;
    std::string regRoot;
    std::optional<std::string> previousLevel;
    std::optional<std::string> newLevel;  // none: the run deletes the value (an undo)
    std::vector<PlanEntry> entries;
    std::optional<DoneRecord> done;  // read from a committed version 2 journal
};

inline constexpr char kJournalName[] = "journal";
// Written under this name, flushed, then renamed: a journal under its own name is whole.
inline constexpr char kJournalDraftName[] = "journal.new";

// The run's folder below the backup folder: its id in 16 hex digits.
std::string RunFolderName(uint64_t runId);
// The run id a folder name stands for; nothing when the name is not one of ours.
std::optional<uint64_t> RunIdOfFolderName(const std::string& name);
// "<index>.old": where the entry's old file lies in the run's folder.
std::string BackupFileName(size_t index);
// The paths, relative to the installation folder; the temporary file lies beside the
// entry's target (relativePath's folder + package::TemporaryFileName).
std::string RunFolderPath(uint64_t runId);
std::string BackupFilePath(uint64_t runId, size_t index);
std::string TemporaryFilePath(uint64_t runId, size_t index, const std::string& relativePath);

// The plan as written before the first write.
std::vector<uint8_t> EncodePlan(const Journal& journal);
// The commit record appended after the last write.
std::vector<uint8_t> EncodeCommit(uint64_t runId);
// The done record and the commit, appended together after the last write.
std::vector<uint8_t> EncodeDoneAndCommit(uint64_t runId, const DoneRecord& done);

enum class JournalState {
    Interrupted,  // the plan is whole and there is no commit: the run must be rolled back
    Committed,    // the run finished: its backup is kept
    Untrusted,    // the plan cannot be read whole: nothing can be rolled back from it
};

struct DecodedJournal {
    JournalState state = JournalState::Untrusted;
    Journal journal;
    std::string problem;  // Untrusted: which record and why
    // Interrupted with something after the plan that is no good commit: the run had
    // begun its commit, which it writes only after its last file.
    bool commitDamaged = false;
};

// Reads a journal's bytes. A plan that is cut short or has a record whose length or CRC
// is wrong cannot be trusted. After a whole plan, anything but a good commit record
// (version 2: a good done record, then the commit) is a commit that did not finish: the
// run counts as interrupted. A damaged done record is that too: written in the same
// flushed append as the commit, it can only be damaged by something that may have hit
// the files as well, and a rollback from the whole plan always leaves the old release,
// while an undo could not check what it would act on.
DecodedJournal DecodeJournal(const uint8_t* bytes, size_t size);

}  // namespace install
