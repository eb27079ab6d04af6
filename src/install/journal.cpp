/*
 * Turns a run's plan and its ending into bytes and reads them back, so that a later start can tell
 * a committed run from one to roll back. The bytes are a chain of framed records: a run record,
 * one record per plan entry, then a done record and a commit record. The encoders and
 * DecodeJournal share no layout table, so a field added or moved on one side must be changed on
 * the other and tied to the format version. Damage within the plan makes the whole journal
 * untrusted, while damage after it only means the run counts as not committed. The naming helpers
 * derive the run's folder, backup and temporary paths from the run id and an index.
 */
#include "install/journal.h"

#include <zlib.h>

#include <algorithm>

#include "base/little_endian.h"
#include "base/text.h"
#include "package/package_checks.h"
#include "package/reserved_names.h"

namespace install {

namespace {

// These values are stored as the first byte of each payload, so renumbering them would make
// existing journals unreadable.
enum RecordKind : uint8_t { kRunRecord = 1, kEntryRecord = 2, kCommitRecord = 3, kDoneRecord = 4 };
// EncodePlan writes this version, while DecodeJournal takes every version from 1 up to it. Version
// 2 adds the start time, the run kind, the flag for the new level and the done record; version 3
// adds the backup digest.
constexpr uint32_t kFormatVersion = 3;
// Bits of one flags byte, so an entry can carry both digests (3), one of them or none (0).
enum DoneFlags : uint8_t { kWrittenDigest = 1, kBackupDigest = 2 };
// No record of ours comes near this; a larger length is damage, not a record.
constexpr uint32_t kMaxRecordBytes = 1 << 20;

uint32_t Crc32(const uint8_t* bytes, size_t size) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes, static_cast<uInt>(size)));
}

// Low half first, which makes the eight bytes one little-endian number for LoadLE64.
void AppendLE64(std::vector<uint8_t>& out, uint64_t v) {
    base::AppendLE32(out, static_cast<uint32_t>(v));
    base::AppendLE32(out, static_cast<uint32_t>(v >> 32));
}

void AppendText(std::vector<uint8_t>& out, const std::string& text) {
    base::AppendLE32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Frames a payload as length, payload, CRC-32. The length counts the payload alone and the
// checksum covers only it: a 9-byte payload takes 4 + 9 + 4 = 17 bytes.
void AppendRecord(std::vector<uint8_t>& out, const std::vector<uint8_t>& payload) {
    base::AppendLE32(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    base::AppendLE32(out, Crc32(payload.data(), payload.size()));
}

// Reads one payload's fields, each checked against what is left.
class PayloadReader {
public:
    // Borrows the bytes, which must outlive the reader. A read that does not fit returns false,
    // and callers then give up on the whole record, since Text may already have consumed its
    // length.
    PayloadReader(const uint8_t* bytes, size_t size) : p_(bytes), left_(size) {}
    bool U8(uint8_t& v) {
        if (left_ < 1) return false;
        v = *p_;
        Skip(1);
        return true;
    }
    bool U32(uint32_t& v) {
        if (left_ < 4) return false;
        v = base::LoadLE32(p_);
        Skip(4);
        return true;
    }
    bool U64(uint64_t& v) {
        if (left_ < 8) return false;
        v = base::LoadLE64(p_);
        Skip(8);
        return true;
    }
    bool Bytes(uint8_t* v, size_t count) {
        if (left_ < count) return false;
        std::copy(p_, p_ + count, v);
        Skip(count);
        return true;
    }
    // The length is compared with what is left after its own four bytes, so a damaged one is
    // refused before any string of that size is allocated.
    bool Text(std::string& v) {
        uint32_t size = 0;
        if (!U32(size) || size > left_) return false;
        v.assign(reinterpret_cast<const char*>(p_), size);
        Skip(size);
        return true;
    }
    // Callers ask this after the last field: a payload with bytes left over has another layout and
    // is refused, even though its checksum matches.
    bool AtEnd() const { return left_ == 0; }

private:
    void Skip(size_t n) {
        p_ += n;
        left_ -= n;
    }
    const uint8_t* p_;
    size_t left_;
};

// A view into the journal's bytes, without length and checksum; it is valid only as long as that
// buffer.
struct Record {
    const uint8_t* payload = nullptr;
    size_t size = 0;
};

// The record at offset; its problem when it is cut short or damaged.
std::optional<std::string> ReadRecord(const uint8_t* bytes, size_t size, size_t& offset, Record& record) {
    // The subtraction is unsigned, so offset must not exceed size on entry. A successful read
    // keeps that true, because the whole frame was checked to fit.
    if (size - offset < 4) return "cut short in its length";
    const uint32_t length = base::LoadLE32(bytes + offset);
    // Zero must be refused here: the CRC-32 of no bytes is 0, so eight zero bytes would otherwise
    // pass as a valid empty record.
    if (length == 0 || length > kMaxRecordBytes) return "has a length of " + std::to_string(length);
    if (size - offset - 4 < uint64_t{length} + 4) return "cut short";
    record.payload = bytes + offset + 4;
    record.size = length;
    if (Crc32(record.payload, length) != base::LoadLE32(record.payload + length)) return "fails its CRC-32 check";
    // Moves only once the record has passed; after a failure offset still points at the record's
    // start.
    offset += 4 + length + 4;
    return std::nullopt;
}

// Builds a fresh result, so no part of a half-read plan reaches the caller along with the problem.
DecodedJournal Untrusted(const std::string& what, size_t offset, const std::string& problem) {
    DecodedJournal decoded;
    decoded.problem = "the " + what + " at offset " + std::to_string(offset) + " " + problem;
    return decoded;
}

// Version 1 knew no undo, so none of its entries removes a folder.
bool ValidAction(uint8_t action, uint32_t version) {
    if (action == static_cast<uint8_t>(PlanAction::RemoveFolder)) return version >= 2;
    return action == static_cast<uint8_t>(PlanAction::Replace) || action == static_cast<uint8_t>(PlanAction::Add) ||
           action == static_cast<uint8_t>(PlanAction::MakeFolder) || action == static_cast<uint8_t>(PlanAction::Remove);
}

// The done record's payload; nothing when it does not fit the plan.
std::optional<DoneRecord> ReadDone(const Record& record, size_t entryCount, uint32_t version) {
    PayloadReader reader(record.payload, record.size);
    uint8_t kind = 0, levelRecorded = 0;
    uint32_t count = 0;
    // A done record may list fewer entries than the plan, never more.
    if (!reader.U8(kind) || kind != kDoneRecord || !reader.U8(levelRecorded) || levelRecorded > 1 ||
        !reader.U32(count) || count > entryCount)
        return std::nullopt;
    DoneRecord done;
    done.levelRecorded = levelRecorded == 1;
    for (uint32_t i = 0; i < count; ++i) {
        DoneEntry entry;
        uint8_t flags = 0;
        // The version decides which bits are legal. An unknown bit would mean bytes of unknown
        // length follow, so the record is refused rather than misread.
        const uint8_t known = version >= 3 ? kWrittenDigest | kBackupDigest : kWrittenDigest;
        if (!reader.U32(entry.index) || entry.index >= entryCount || !reader.U8(flags) || (flags & ~known))
            return std::nullopt;
        // Indexes must strictly rise, which rules out duplicates: 0, 2, 5 passes, 2, 2 does not.
        if (!done.entries.empty() && entry.index <= done.entries.back().index) return std::nullopt;
        if ((flags & kWrittenDigest) && !reader.Bytes(entry.digest.emplace().data(), entry.digest->size()))
            return std::nullopt;
        if ((flags & kBackupDigest) &&
            !reader.Bytes(entry.backupDigest.emplace().data(), entry.backupDigest->size()))
            return std::nullopt;
        done.entries.push_back(std::move(entry));
    }
    if (!reader.AtEnd()) return std::nullopt;
    return done;
}

// The commit record's payload: true when it commits runId.
bool IsCommitOf(const Record& record, uint64_t runId) {
    // The id is compared as well, so an intact commit record of another run does not commit this
    // one.
    PayloadReader commit(record.payload, record.size);
    uint8_t kind = 0;
    uint64_t committed = 0;
    return commit.U8(kind) && kind == kCommitRecord && commit.U64(committed) && commit.AtEnd() && committed == runId;
}

}  // namespace

std::string RunFolderName(uint64_t runId) {
    return base::HexNumber(runId, 16, true);
}

// Accepts exactly 16 digits with A to F in upper case, so one id has one spelling.
// "000000000000001F" gives 1 * 16 + 15 = 31; a lower-case or shorter name gives nothing.
std::optional<uint64_t> RunIdOfFolderName(const std::string& name) {
    if (name.size() != 16) return std::nullopt;
    uint64_t id = 0;
    for (char c : name) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        // Sixteen digits of four bits fill the 64 bits exactly, so no digit is shifted out.
        id = id << 4 | static_cast<uint64_t>(digit);
    }
    return id;
}

std::string BackupFileName(size_t index) { return std::to_string(index) + ".old"; }

std::string RunFolderPath(uint64_t runId) {
    return std::string(package::kBackupFolderName) + "\\" + RunFolderName(runId);
}

std::string BackupFilePath(uint64_t runId, size_t index) {
    return RunFolderPath(runId) + "\\" + BackupFileName(index);
}

// Puts the temporary file in the same folder as its target: for "bin\app.exe" the part kept is
// "bin\", and a path without a backslash yields the bare temporary name.
std::string TemporaryFilePath(uint64_t runId, size_t index, const std::string& relativePath) {
    const size_t slash = relativePath.rfind('\\');
    const std::string folder = slash == std::string::npos ? std::string() : relativePath.substr(0, slash + 1);
    return folder + package::TemporaryFileName(runId, index);
}

// The run record goes first because it holds the entry count, which tells the decoder where the
// plan ends and the closing records begin.
std::vector<uint8_t> EncodePlan(const Journal& journal) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> run{kRunRecord};
    base::AppendLE32(run, kFormatVersion);
    AppendLE64(run, journal.runId);
    AppendLE64(run, journal.startTime);
    run.push_back(static_cast<uint8_t>(journal.kind));
    base::AppendLE32(run, static_cast<uint32_t>(journal.entries.size()));
    AppendText(run, journal.regRoot);
    // The flag keeps a missing level apart from an empty one. The text is written in both cases,
    // so the fields after it stay where the decoder expects them.
    run.push_back(journal.previousLevel ? 1 : 0);
    AppendText(run, journal.previousLevel.value_or(""));
    run.push_back(journal.newLevel ? 1 : 0);
    AppendText(run, journal.newLevel.value_or(""));
    AppendRecord(out, run);
    for (size_t i = 0; i < journal.entries.size(); ++i) {
        const PlanEntry& entry = journal.entries[i];
        std::vector<uint8_t> record{kEntryRecord};
        // The position is stored although the order implies it, so that the decoder can notice a
        // lost, repeated or swapped record whose own checksum is fine.
        base::AppendLE32(record, static_cast<uint32_t>(i));
        record.push_back(static_cast<uint8_t>(entry.action));
        base::AppendLE32(record, entry.attributes);
        AppendText(record, entry.relativePath);
        AppendRecord(out, record);
    }
    return out;
}

// For a plan of version 2 or later this record counts only behind a done record;
// EncodeDoneAndCommit supplies both.
std::vector<uint8_t> EncodeCommit(uint64_t runId) {
    std::vector<uint8_t> out, commit{kCommitRecord};
    AppendLE64(commit, runId);
    AppendRecord(out, commit);
    return out;
}

// The entries of done must come in rising index order, as they are written unsorted and ReadDone
// refuses any other order. The commit comes last, so a write cut off partway leaves the run
// uncommitted.
std::vector<uint8_t> EncodeDoneAndCommit(uint64_t runId, const DoneRecord& done) {
    std::vector<uint8_t> out, record{kDoneRecord};
    record.push_back(done.levelRecorded ? 1 : 0);
    base::AppendLE32(record, static_cast<uint32_t>(done.entries.size()));
    for (const DoneEntry& entry : done.entries) {
        base::AppendLE32(record, entry.index);
        record.push_back((entry.digest ? kWrittenDigest : 0) | (entry.backupDigest ? kBackupDigest : 0));
        if (entry.digest) record.insert(record.end(), entry.digest->begin(), entry.digest->end());
        if (entry.backupDigest)
            record.insert(record.end(), entry.backupDigest->begin(), entry.backupDigest->end());
    }
    AppendRecord(out, record);
    const std::vector<uint8_t> commit = EncodeCommit(runId);
    out.insert(out.end(), commit.begin(), commit.end());
    return out;
}

// Works in two stages: until the last planned entry is read, any fault returns Untrusted; from
// then on the plan stands, and the remaining records only decide between Interrupted and
// Committed.
DecodedJournal DecodeJournal(const uint8_t* bytes, size_t size) {
    size_t offset = 0;
    Record record;
    if (auto problem = ReadRecord(bytes, size, offset, record)) return Untrusted("run record", 0, *problem);

    DecodedJournal decoded;
    Journal& journal = decoded.journal;
    PayloadReader run(record.payload, record.size);
    uint8_t kind = 0, hasPrevious = 0;
    uint32_t version = 0, count = 0;
    std::string previous;
    if (!run.U8(kind) || kind != kRunRecord) return Untrusted("run record", 0, "is of another kind");
    if (!run.U32(version) || version < 1 || version > kFormatVersion)
        return Untrusted("run record", 0, "has format version " + std::to_string(version));
    journal.version = version;
    // The defaults serve version 1, which stores neither field: its run kind is 0 and its new
    // level counts as present.
    uint8_t runKind = 0, hasNew = 1;
    std::string newLevel;
    bool fits = run.U64(journal.runId);
    // Once fits is false the later reads are short-circuited, so no field is taken from a wrong
    // position.
    if (version >= 2) fits = fits && run.U64(journal.startTime) && run.U8(runKind) && runKind <= 1;
    fits = fits && run.U32(count) && run.Text(journal.regRoot) && run.U8(hasPrevious) && hasPrevious <= 1 &&
           run.Text(previous);
    if (version >= 2) fits = fits && run.U8(hasNew) && hasNew <= 1;
    if (!fits || !run.Text(newLevel) || !run.AtEnd())
        return Untrusted("run record", 0, "has fields that do not fit it");
    journal.kind = static_cast<RunKind>(runKind);
    if (hasNew) journal.newLevel = newLevel;
    if (hasPrevious) journal.previousLevel = previous;

    // The count needs no limit of its own: each round must find a real record, so an inflated
    // count ends at the first one missing.
    for (uint32_t i = 0; i < count; ++i) {
        // Kept because ReadRecord moves offset past the record, while later problems should name
        // where it began.
        const size_t at = offset;
        const std::string what = "entry record " + std::to_string(i);
        if (auto problem = ReadRecord(bytes, size, offset, record)) return Untrusted(what, at, *problem);
        PayloadReader entry(record.payload, record.size);
        uint32_t index = 0;
        uint8_t action = 0;
        PlanEntry planned;
        if (!entry.U8(kind) || kind != kEntryRecord) return Untrusted(what, at, "is of another kind");
        if (!entry.U32(index) || index != i) return Untrusted(what, at, "has another index");
        if (!entry.U8(action) || !ValidAction(action, version)) return Untrusted(what, at, "has an unknown action");
        if (!entry.U32(planned.attributes) || !entry.Text(planned.relativePath) || !entry.AtEnd() ||
            planned.relativePath.empty())
            return Untrusted(what, at, "has fields that do not fit it");
        // A journal lies in the folder for anyone who can write there: its paths are
        // checked as a package's are (the run's own names too) before a rollback acts on them.
        if (package::EntryPathProblem(planned.relativePath))
            return Untrusted(what, at, "names a path that is not allowed");
        planned.action = static_cast<PlanAction>(action);
        journal.entries.push_back(std::move(planned));
    }

    // The plan is whole. The commit is the last thing written: a commit record that did
    // not reach the disk whole means the run had not finished.
    decoded.state = JournalState::Interrupted;
    // Ending right after the plan is the normal look of a run that stopped before its commit, so
    // it is not reported as damage.
    if (offset >= size) return decoded;
    // Set in advance, so that each early return below reports the damage; only a matching commit
    // clears it.
    decoded.commitDamaged = true;
    if (ReadRecord(bytes, size, offset, record)) return decoded;
    if (version >= 2) {
        std::optional<DoneRecord> done = ReadDone(record, journal.entries.size(), version);
        // The done record is held back until another intact record follows it, as its digests and
        // level flag mean nothing without a commit.
        if (!done || offset >= size || ReadRecord(bytes, size, offset, record)) return decoded;
        journal.done = std::move(done);
    }
    if (IsCommitOf(record, journal.runId)) {
        decoded.state = JournalState::Committed;
        decoded.commitDamaged = false;
    } else {
        // The last record was intact but did not commit this run, so the done data already stored
        // is dropped again and the caller sees a plain interrupted plan.
        journal.done.reset();
    }
    return decoded;
}

}  // namespace install
