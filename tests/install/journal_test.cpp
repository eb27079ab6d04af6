// The journal of a run (format, names) and the rollback worked out from its plan and what
// is on disk, against a folder kept in memory.
#include <gtest/gtest.h>

#include <zlib.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "install/journal.h"
#include "install/rollback.h"
#include "package/reserved_names.h"

using install::DecodeJournal;
using install::Journal;
using install::JournalState;
using install::PlanAction;

namespace {

// The rollback tests rely on two things here. Backup and temporary names are built from the run id
// and an entry's position, so App.exe at index 2 must match "2.old" and "-2.tmp" in their folder
// tables. The folder entry also stands before the file inside it. Attributes are Windows bits:
// 0x21 is read-only (0x01) plus archive (0x20).
Journal SamplePlan() {
    Journal journal;
    journal.runId = 0x0123456789ABCDEFull;
    journal.regRoot = "Software\\Vendor\\Product";
    journal.previousLevel = "6";
    journal.newLevel = "7.1";
    journal.entries = {{PlanAction::MakeFolder, "Bin", 0},
                       {PlanAction::Add, "Bin\\new.dll", 0},
                       {PlanAction::Replace, "App.exe", 0x21},
                       {PlanAction::Replace, "Docs\\Straße ж.txt", 0x01}};
    return journal;
}

// The first vector is taken by value and extended, so a caller can append one tail after another
// to the same plan bytes without changing them.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Many callers pass a temporary vector and look at the result after it is gone, so a decoded
// journal has to own its strings and entries rather than point into the input.
install::DecodedJournal Decode(const std::vector<uint8_t>& bytes) { return DecodeJournal(bytes.data(), bytes.size()); }

// A record with a good length and CRC around any payload: for payloads that are whole
// as records but wrong as journal fields.
std::vector<uint8_t> Record(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out;
    // Numbers in a record are written low byte first on any host. The length counts the payload
    // alone, and the CRC covers the payload alone, so a record is 8 bytes longer than its payload:
    // a 9-byte payload gives 17 bytes.
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    le32(static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    le32(static_cast<uint32_t>(crc32(0, payload.data(), static_cast<uInt>(payload.size()))));
    return out;
}

// An entry record's payload: index, action, attributes, path.
std::vector<uint8_t> EntryPayload(uint32_t index, uint8_t action, const std::string& path) {
    // The leading 2 marks an entry record. Index and path length are each written as one byte with
    // zeros behind it, so this helper holds only for indexes and paths below 256. The fixed part
    // is 14 bytes: 1 for the kind, 4 for the index, 1 for the action, 4 for the attributes and 4
    // for the path length. "Bin" therefore gives 17.
    std::vector<uint8_t> p{2, static_cast<uint8_t>(index), 0, 0, 0, action, 0, 0, 0, 0,
                           static_cast<uint8_t>(path.size()), 0, 0, 0};
    p.insert(p.end(), path.begin(), path.end());
    return p;
}

}  // namespace

// What SampleRun did: the folder, the added file and App.exe, not the skipped Docs file.
install::DoneRecord SampleDone() {
    // The two new digests count up from 0x00 and down from 0xFF, and the old one is 0x5A
    // throughout. Swapped, shifted or reversed digests would therefore compare unequal after a
    // round trip.
    install::Sha256Digest added{}, replaced{};
    for (size_t i = 0; i < added.size(); ++i) {
        added[i] = static_cast<uint8_t>(i);
        replaced[i] = static_cast<uint8_t>(0xFF - i);
    }
    install::Sha256Digest old{};
    old.fill(0x5A);
    // Each entry holds its index in the plan, the digest of the file written and the digest of the
    // old file. The folder has neither digest, the added file has no old one, and App.exe has
    // both. Indexes must rise, because the decoder refuses a done record whose entries are out of
    // order.
    return {false, {{0, std::nullopt, std::nullopt}, {1, added, std::nullopt}, {2, replaced, old}}};
}

// The plan as an older program wrote it: the same records under another format version.
std::vector<uint8_t> WithVersion(std::vector<uint8_t> bytes, uint32_t version) {
    // The last byte is widened to an unsigned type before the shift; as a promoted int, a value of
    // 0x80 or more would be shifted into the sign bit. The length is needed to find the CRC, which
    // starts at offset 4 + length.
    const uint32_t length = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
    // The version follows the 4 length bytes and the 1 byte that tells the record's kind, so it
    // occupies offsets 5 to 8.
    for (int i = 0; i < 4; ++i) bytes[5 + i] = static_cast<uint8_t>(version >> (8 * i));
    // The CRC has to be worked out again after the version is patched. With the old one the run
    // record would fail its check, and the decoder would never get as far as the version.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, bytes.data() + 4, length));
    for (int i = 0; i < 4; ++i) bytes[4 + length + i] = static_cast<uint8_t>(crc >> (8 * i));
    return bytes;
}

TEST(Journal, APlanReadsBackAsWrittenAndCountsAsCommittedOnlyWithItsDoneRecordAndCommit) {
    const struct {
        const char* what;
        std::optional<std::string> previous, next;
        install::RunKind kind;
    } cases[] = {
        {"an update over a recorded level", "6", "7.1", install::RunKind::Update},
        {"an update over none", std::nullopt, "7.1", install::RunKind::Update},
        {"an undo that deletes the level", "7.1", std::nullopt, install::RunKind::Undo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Journal plan = SamplePlan();
        plan.previousLevel = c.previous;
        plan.newLevel = c.next;
        plan.kind = c.kind;
        // All eight bytes differ, so a wrong byte order or a value cut to 32 bits would not read
        // back equal.
        plan.startTime = 0x01DA2B3C4D5E6F70ull;
        const std::vector<uint8_t> bytes = install::EncodePlan(plan);

        // A plan with nothing behind it is the normal trace of a run that was stopped: readable in
        // full, but not committed.
        const install::DecodedJournal interrupted = Decode(bytes);
        ASSERT_EQ(interrupted.state, JournalState::Interrupted) << interrupted.problem;
        const Journal& read = interrupted.journal;
        EXPECT_EQ(read.version, 3u);
        EXPECT_EQ(read.runId, plan.runId);
        EXPECT_EQ(read.startTime, plan.startTime);
        EXPECT_EQ(read.kind, plan.kind);
        EXPECT_EQ(read.regRoot, plan.regRoot);
        EXPECT_EQ(read.previousLevel, plan.previousLevel);
        EXPECT_EQ(read.newLevel, plan.newLevel);
        EXPECT_FALSE(read.done);
        ASSERT_EQ(read.entries.size(), plan.entries.size());
        for (size_t i = 0; i < plan.entries.size(); ++i) {
            EXPECT_EQ(read.entries[i].action, plan.entries[i].action) << i;
            EXPECT_EQ(read.entries[i].relativePath, plan.entries[i].relativePath) << i;
            EXPECT_EQ(read.entries[i].attributes, plan.entries[i].attributes) << i;
        }
        // A version 2 commit stands only behind its done record.
        EXPECT_EQ(Decode(Cat(bytes, install::EncodeCommit(plan.runId))).state, JournalState::Interrupted);
        // SampleDone leaves the flag false, so both values are tried to show that it is really
        // stored and not just left at its default.
        for (bool levelRecorded : {false, true}) {
            install::DoneRecord done = SampleDone();
            done.levelRecorded = levelRecorded;
            const install::DecodedJournal committed =
                Decode(Cat(bytes, install::EncodeDoneAndCommit(plan.runId, done)));
            ASSERT_EQ(committed.state, JournalState::Committed);
            // This has to be an ASSERT: the lines below dereference the optional, which is
            // undefined when it is empty.
            ASSERT_TRUE(committed.journal.done);
            EXPECT_EQ(committed.journal.done->levelRecorded, levelRecorded);
            EXPECT_EQ(committed.journal.done->entries, done.entries);
        }
    }
}

TEST(Journal, AVersion2JournalReadsWithoutDigestsOfOldFiles) {
    const Journal plan = SamplePlan();
    const std::vector<uint8_t> bytes = WithVersion(install::EncodePlan(plan), 2);
    install::DoneRecord written = SampleDone();
    // Entry 2 is the only one that carries a digest of an old file. Without it the done record
    // uses nothing that version 2 lacks, so it is accepted behind a version 2 plan.
    written.entries[2].backupDigest.reset();
    const install::DecodedJournal committed = Decode(Cat(bytes, install::EncodeDoneAndCommit(plan.runId, written)));
    ASSERT_EQ(committed.state, JournalState::Committed) << committed.problem;
    EXPECT_EQ(committed.journal.version, 2u);
    EXPECT_EQ(committed.journal.done->entries, written.entries);
    // Version 2 knew no digest of an old file: such a flag there is damage.
    EXPECT_EQ(Decode(Cat(bytes, install::EncodeDoneAndCommit(plan.runId, SampleDone()))).state,
              JournalState::Interrupted);
}

// The run record is spelled out by hand because EncodePlan writes version 3. Its bytes are the
// kind 1, the version 1, the run id with its low byte first, the entry count 2, "Key" behind its
// length 3, a byte 1 ahead of the previous level "6", and the new level "7.1" behind its length 3.
TEST(Journal, AVersion1JournalStillReads) {
    // As the program before the undo wrote it: no start time, no kind, always a new
    // level, the commit right after the plan.
    std::vector<uint8_t> run{1, 1, 0, 0, 0, 0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 2, 0, 0, 0,
                             3, 0, 0, 0, 'K', 'e', 'y', 1, 1, 0, 0, 0, '6', 3, 0, 0, 0, '7', '.', '1'};
    const std::vector<uint8_t> plan =
        Cat(Cat(Record(run), Record(EntryPayload(0, 3, "Bin"))), Record(EntryPayload(1, 2, "Bin\\a.dll")));
    const install::DecodedJournal interrupted = Decode(plan);
    ASSERT_EQ(interrupted.state, JournalState::Interrupted) << interrupted.problem;
    // The same commit record without a done record leaves a version 3 plan interrupted. Here it
    // commits, so the decoder has to choose the rule by the version in the run record.
    const install::DecodedJournal committed = Decode(Cat(plan, install::EncodeCommit(0x0123456789ABCDEFull)));
    ASSERT_EQ(committed.state, JournalState::Committed) << committed.problem;
    const Journal& read = committed.journal;
    EXPECT_EQ(read.version, 1u);
    EXPECT_EQ(read.runId, 0x0123456789ABCDEFull);
    // Version 1 has no bytes for the start time or the kind, so the decoder fills them in: zero
    // and Update.
    EXPECT_EQ(read.startTime, 0u);
    EXPECT_EQ(read.kind, install::RunKind::Update);
    EXPECT_EQ(read.regRoot, "Key");
    EXPECT_EQ(read.previousLevel, "6");
    EXPECT_EQ(read.newLevel, "7.1");
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[1].relativePath, "Bin\\a.dll");
    EXPECT_FALSE(read.done) << "a version 1 run recorded nothing an undo could check";
    // Version 1 knows no undo's folder removal.
    const std::vector<uint8_t> unknown = Cat(Record(run), Cat(Record(EntryPayload(0, 5, "Bin")), Record(EntryPayload(1, 2, "a"))));
    EXPECT_EQ(Decode(unknown).state, JournalState::Untrusted);
}

TEST(Journal, ADamagedDoneRecordLeavesTheRunUncommitted) {
    const Journal plan = SamplePlan();
    const std::vector<uint8_t> bytes = install::EncodePlan(plan);
    const std::vector<uint8_t> commit = install::EncodeCommit(plan.runId);
    // This puts the kind byte 4 in front and frames the fields with a correct length and CRC. What
    // gets refused is thus the meaning of the fields and not the checksum. The fields are a level
    // flag, a 4-byte count, and for each entry a 4-byte index, a flag byte and the digests it
    // announces.
    auto done = [](std::vector<uint8_t> fields) {
        fields.insert(fields.begin(), 4);
        return Record(fields);
    };
    std::vector<uint8_t> flipped = install::EncodeDoneAndCommit(plan.runId, SampleDone());
    // The copy must be taken before the next line flips a bit, since it has to hold an undamaged
    // done record. Cutting off the size of a bare commit works because the commit is the last
    // record.
    const std::vector<uint8_t> doneOnly(flipped.begin(), flipped.end() - static_cast<long>(commit.size()));
    // Offset 12 lies in the index of the first done entry: 4 length bytes, the kind, the level
    // flag and 4 count bytes put that index at offsets 10 to 13. The CRC no longer fits the
    // payload.
    flipped[12] ^= 0x10;
    const struct {
        const char* what;
        std::vector<uint8_t> tail;
    } cases[] = {
        {"a byte of the done record changed", flipped},
        {"an entry beyond the plan", Cat(done({0, 1, 0, 0, 0, 4, 0, 0, 0, 0}), commit)},
        {"entries out of order", Cat(done({0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}), commit)},
        {"an entry twice", Cat(done({0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}), commit)},
        {"a digest cut short", Cat(done({0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0xAB, 0xCD}), commit)},
        {"more entries than the plan", Cat(done({0, 5, 0, 0, 0}), commit)},
        {"a level flag that is no flag", Cat(done({2, 0, 0, 0, 0}), commit)},
        {"a digest flag that is no flag", Cat(done({0, 1, 0, 0, 0, 1, 0, 0, 0, 4}), commit)},
        {"no commit after it", doneOnly},
        {"two commits and no done record", Cat(commit, commit)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const install::DecodedJournal decoded = Decode(Cat(bytes, c.tail));
        // The plan in front is intact, so damage behind it does not make the journal untrusted.
        // The run counts as interrupted and can still be rolled back from its plan.
        EXPECT_EQ(decoded.state, JournalState::Interrupted);
        EXPECT_FALSE(decoded.journal.done);
        EXPECT_TRUE(decoded.commitDamaged) << "the run had begun its commit";
    }
    EXPECT_FALSE(Decode(bytes).commitDamaged) << "a plan alone: the run had not finished its files";
    // The same fields whole do commit: the cases above fail for their one fault.
    EXPECT_EQ(Decode(Cat(bytes, Cat(done({0, 1, 0, 0, 0, 3, 0, 0, 0, 0}), commit))).state, JournalState::Committed);
}

TEST(Journal, RecordsHaveTheirLengthPayloadAndZlibCrc32) {
    // Known answers, the CRC-32 taken from another implementation (Python's zlib.crc32).
    EXPECT_EQ(install::EncodeCommit(0x0123456789ABCDEFull),
              (std::vector<uint8_t>{9, 0, 0, 0, 3, 0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 0x45, 0x15, 0x9D,
                                    0xFE}));
    Journal plan;
    plan.entries = {{PlanAction::Add, "a", 0}};
    const std::vector<uint8_t> bytes = install::EncodePlan(plan);
    // The length 15 is 14 fixed bytes plus one for "a". The byte 2 after the four index bytes is
    // the stored value of PlanAction::Add. Such values are part of the file format, so renumbering
    // the enum would make existing journals unreadable.
    const std::vector<uint8_t> entry{15, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 'a', 0x35, 0x1A, 0x75, 0x7C};
    // Without this check a shorter result would put the iterator below in front of the vector's
    // start, which is undefined.
    ASSERT_GE(bytes.size(), entry.size());
    // The entry is compared from the end backwards, so the test does not depend on how long the
    // run record is.
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - static_cast<long>(entry.size()), bytes.end()), entry);
}

TEST(Journal, APlanCutShortAnywhereCannotBeTrusted) {
    const std::vector<uint8_t> bytes = install::EncodePlan(SamplePlan());
    // The cuts include an empty file and cuts exactly between two records. There each record
    // present is whole, and only the entry count in the run record shows that some are absent. The
    // full size is left out because it decodes as interrupted.
    for (size_t size = 0; size < bytes.size(); ++size) {
        const install::DecodedJournal decoded = DecodeJournal(bytes.data(), size);
        EXPECT_EQ(decoded.state, JournalState::Untrusted) << "cut at " << size;
        EXPECT_FALSE(decoded.problem.empty()) << "cut at " << size;
    }
}

TEST(Journal, ADamagedPlanCannotBeTrustedAndSaysWhichRecord) {
    const std::vector<uint8_t> plan = install::EncodePlan(SamplePlan());
    // Only the low two length bytes are read, which is enough for a run payload below 65,536
    // bytes. The 4 on either side are the length field and the CRC.
    const size_t runRecordSize = 4 + (plan[0] | plan[1] << 8) + 4;
    const std::vector<uint8_t> runRecord(plan.begin(), plan.begin() + static_cast<long>(runRecordSize));
    auto flipped = [&](size_t at) {
        std::vector<uint8_t> bytes = plan;
        // One flipped bit is enough, since a CRC-32 detects any single-bit error. The plan itself
        // is copied first, so the cases stay independent of each other.
        bytes[at] ^= 0x40;
        return bytes;
    };
    auto runPlus = [&](const std::vector<uint8_t>& records) {
        // The run record of SamplePlan announces 4 entries; the first is replaced here.
        std::vector<uint8_t> bytes = Cat(runRecord, records);
        const std::vector<uint8_t> rest(plan.begin() + static_cast<long>(runRecordSize), plan.end());
        // This is the full size of the original first entry record, 4 + 17 + 4 = 25 for "Bin".
        // Skipping it lets the replacement stand in its place with entries 1 to 3 unchanged behind
        // it, so the count still adds up and only the replaced record can be at fault.
        size_t first = 4 + (rest[0] | rest[1] << 8) + 4;
        return Cat(bytes, std::vector<uint8_t>(rest.begin() + static_cast<long>(first), rest.end()));
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* problem;
    } cases[] = {
        {"a byte of the run record's payload", flipped(10), "the run record at offset 0 fails its CRC-32 check"},
        {"a byte of the first entry's CRC", flipped(runRecordSize + 4 + 17), "entry record 0 at offset"},
        {"a length far beyond the file", [&] {
             std::vector<uint8_t> b = plan;
             // The top length byte turns 17 into 0x7F000011, over two billion. The decoder has to
             // compare a length with the bytes left before it reads or allocates by it.
             b[runRecordSize + 3] = 0x7F;
             return b;
         }(),
         "has a length of"},
        {"an entry with an unknown action", runPlus(Record(EntryPayload(0, 9, "Bin"))), "has an unknown action"},
        {"an entry out of its place", runPlus(Record(EntryPayload(1, 3, "Bin"))), "has another index"},
        {"an entry leading out of the folder", runPlus(Record(EntryPayload(0, 3, "..\\Bin"))), "not allowed"},
        {"an entry in the backup folder", runPlus(Record(EntryPayload(0, 2, ".Update-Backup\\x"))), "not allowed"},
        {"a commit where the run record belongs", Cat(install::EncodeCommit(1), plan), "is of another kind"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const install::DecodedJournal decoded = Decode(c.bytes);
        EXPECT_EQ(decoded.state, JournalState::Untrusted);
        // The text is searched for a part and not compared whole, so the offsets and figures
        // around it can change with the sample plan.
        EXPECT_NE(decoded.problem.find(c.problem), std::string::npos) << decoded.problem;
    }
}

TEST(Journal, AfterAWholePlanAnythingButItsOwnCommitIsACommitThatDidNotFinish) {
    const Journal plan = SamplePlan();
    const std::vector<uint8_t> bytes = install::EncodePlan(plan),
                               commit = install::EncodeDoneAndCommit(plan.runId, SampleDone());
    // The cuts start at 1, because a cut at 0 would leave the bare plan. One of them falls exactly
    // between the done record and the commit record, where a whole done record must still not
    // count as a commit.
    for (size_t cut = 1; cut < commit.size(); ++cut) {
        const std::vector<uint8_t> torn(commit.begin(), commit.begin() + static_cast<long>(cut));
        EXPECT_EQ(Decode(Cat(bytes, torn)).state, JournalState::Interrupted) << "commit cut at " << cut;
    }
    std::vector<uint8_t> damaged = commit;
    // Offset 6 is the low byte of the done record's entry count, which goes from 3 to 2 while the
    // CRC stays as it was.
    damaged[6] ^= 1;
    EXPECT_EQ(Decode(Cat(bytes, damaged)).state, JournalState::Interrupted);
    // Seventeen zeros are as long as a commit record. The first eight even pass as a record, with
    // a length of 0 and a CRC of 0, which is the CRC-32 of no bytes. An empty payload therefore
    // has to be refused for having no kind, not by its checksum.
    EXPECT_EQ(Decode(Cat(bytes, std::vector<uint8_t>(17, 0))).state, JournalState::Interrupted);
    // Both records are whole here and only the run id differs, so the decoder must compare the
    // commit's id with the plan's.
    EXPECT_EQ(Decode(Cat(bytes, install::EncodeDoneAndCommit(plan.runId + 1, SampleDone()))).state,
              JournalState::Interrupted);
}

TEST(Journal, EveryNameFollowsFromTheRunIdAndTheIndex) {
    EXPECT_EQ(install::RunFolderName(0xABCull), "0000000000000ABC");
    EXPECT_EQ(install::RunIdOfFolderName("0000000000000ABC"), 0xABCull);
    // The largest id is a valid one, so it cannot double as a sign of failure; the optional
    // carries that.
    EXPECT_EQ(install::RunIdOfFolderName("FFFFFFFFFFFFFFFF"), ~0ull);
    // Only 16 upper-case hex digits are taken. The others are an empty name, lower case, 17
    // digits, 15 digits and a G among 16 characters. With one spelling for each id, a folder name
    // and its id convert both ways without ambiguity.
    for (const char* other : {"", "0000000000000abc", "0000000000000ABCD", "000000000000ABC", "000000000000ABG0"})
        EXPECT_FALSE(install::RunIdOfFolderName(other)) << other;
    // The run id is in hex but the index is decimal: entry 12 gives "12.old", not "C.old".
    EXPECT_EQ(install::BackupFilePath(0xABC, 12), ".update-backup\\0000000000000ABC\\12.old");
    // The temporary file sits in the target's own folder, so taking the target's place is a rename
    // within one folder. The index keeps names apart when a plan has several files there.
    EXPECT_EQ(install::TemporaryFilePath(0xABC, 3, "Bin\\Sub\\a.dll"), "Bin\\Sub\\~upd0000000000000ABC-3.tmp");
    EXPECT_EQ(install::TemporaryFilePath(0xABC, 0, "a.dll"), "~upd0000000000000ABC-0.tmp");
    // The names the package layer refuses as entries are these very ones.
    EXPECT_TRUE(package::IsInBackupFolder(install::BackupFilePath(0xABC, 12)));
    EXPECT_TRUE(package::IsTemporaryFileName(install::TemporaryFilePath(0xABC, 3, "a.dll")));
}

namespace {

// A folder in memory: files with their bytes and attributes, and folders.
class MemoryFolder final : public install::RollbackFiles {
public:
    // Equality covers the attributes as well as the bytes, so a file restored without its
    // read-only bit fails a test. An entry written with bytes alone, such as {"new app"}, gets the
    // archive bit 0x20.
    struct File {
        std::string bytes;
        uint32_t attributes = 0x20;
        bool operator==(const File&) const = default;
    };
    std::map<std::string, File> files;
    std::set<std::string> folders;
    // Delete, MoveBack, SetAttributes and MakeFolder look here; Exists and RemoveFolder do not. A
    // folder is kept from removal by what is still inside it.
    std::set<std::string> failing;  // paths whose every operation fails

    bool Exists(const std::string& path) override { return files.contains(path) || folders.contains(path); }
    // Deleting a file that is not there succeeds, which lets a rollback run over steps the update
    // did not reach or a former try already undid.
    bool Delete(const std::string& path) override {
        if (failing.contains(path)) return false;
        files.erase(path);
        return true;
    }
    // The move replaces an existing target and carries the source's attributes along. A backup
    // stored with 0x20 therefore arrives with 0x20, and the plan's 0x21 has to be set afterwards.
    // Parent folders are not checked.
    bool MoveBack(const std::string& from, const std::string& to) override {
        if (failing.contains(from) || failing.contains(to) || !files.contains(from)) return false;
        files[to] = files[from];
        files.erase(from);
        return true;
    }
    bool SetAttributes(const std::string& path, uint32_t attributes) override {
        if (failing.contains(path) || !files.contains(path)) return false;
        files[path].attributes = attributes;
        return true;
    }
    // As on a real disk, a folder with anything in it stays. The backslash added to the prefix
    // keeps "Bin" from being held by a neighbour such as "Binary\\x". Removing a folder that does
    // not exist succeeds.
    bool RemoveFolder(const std::string& path) override {
        for (const auto& [name, file] : files)
            if (name.starts_with(path + "\\")) return false;
        for (const std::string& name : folders)
            if (name.starts_with(path + "\\")) return false;
        folders.erase(path);
        return true;
    }
    bool MakeFolder(const std::string& path) override {
        if (failing.contains(path)) return false;
        folders.insert(path);
        return true;
    }
};

// The digits are the run id used by SamplePlan and the other rollback plans; if one changes, the
// other must follow. The closing backslash lets the tests append just "2.old".
const std::string kBackup = ".update-backup\\0123456789ABCDEF\\";

}  // namespace

TEST(Rollback, EveryStateAnEntryCanBeLeftInGoesBackToTheOldFolder) {
    // The old folder: App.exe (read-only and archive) and Docs\read.txt; the plan makes Bin,
    // adds Bin\new.dll, replaces App.exe and Docs\read.txt.
    Journal plan = SamplePlan();
    // Entry 3 keeps its action and its attributes 0x01 from SamplePlan, which is why oldRead below
    // carries 0x01.
    plan.entries[3].relativePath = "Docs\\read.txt";
    const MemoryFolder::File oldApp{"old app", 0x21}, oldRead{"old read", 0x01};
    const struct {
        const char* what;
        std::map<std::string, MemoryFolder::File> files;
        std::set<std::string> folders;
        bool complete = false;  // what a damaged commit leaves standing
    } states[] = {
        {"nothing written yet", {{"App.exe", oldApp}, {"Docs\\read.txt", oldRead}}, {"Docs"}},
        {"killed writing the new file in its made folder",
         {{"App.exe", oldApp}, {"Docs\\read.txt", oldRead}, {"Bin\\new.dll", {"ne"}}},
         {"Docs", "Bin"}},
        {"the target made writable, its temporary file half written",
         {{"App.exe", {"old app", 0x20}}, {"~upd0123456789ABCDEF-2.tmp", {"new"}}, {"Docs\\read.txt", oldRead},
          {"Bin\\new.dll", {"new dll"}}},
         {"Docs", "Bin"}},
        {"replaced, with the old file in the backup",
         {{"App.exe", {"new app"}}, {kBackup + "2.old", {"old app", 0x20}}, {"Docs\\read.txt", oldRead},
          {"Bin\\new.dll", {"new dll"}}},
         {"Docs", "Bin"}},
        {"replacement stopped half-way: the target's name gone",
         {{kBackup + "2.old", {"old app", 0x20}}, {"~upd0123456789ABCDEF-2.tmp", {"new app"}},
          {"Docs\\read.txt", oldRead}, {"Bin\\new.dll", {"new dll"}}},
         {"Docs", "Bin"}},
        {"every entry written",
         {{"App.exe", {"new app"}}, {kBackup + "2.old", {"old app", 0x20}}, {"Docs\\read.txt", {"new read"}},
          {kBackup + "3.old", {"old read", 0x20}}, {"Bin\\new.dll", {"new dll"}}},
         {"Docs", "Bin"},
         true},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.what);
        MemoryFolder folder;
        folder.files = state.files;
        folder.folders = state.folders;
        // This has to be asked before RollBack, which changes the folder it looks at.
        EXPECT_EQ(install::RunLooksComplete(plan, folder), state.complete);
        EXPECT_TRUE(install::RollBack(plan, folder));
        // The whole map is compared, so a leftover backup or temporary file fails the test just as
        // a wrong byte would. Docs must survive, since the plan did not make it, while Bin must
        // go.
        EXPECT_EQ(folder.files, (std::map<std::string, MemoryFolder::File>{{"App.exe", oldApp},
                                                                           {"Docs\\read.txt", oldRead}}));
        EXPECT_EQ(folder.folders, std::set<std::string>{"Docs"});
    }
}

// A file the release dropped is moved into the backup; it goes back under its name with
// its own attributes, whether the run got to it or not.
TEST(Rollback, ARemovedFileComesBackFromTheBackup) {
    Journal plan;
    plan.runId = 0x0123456789ABCDEFull;
    // The positions give the backup names: App.exe goes to "0.old" and the removed file to
    // "1.old". In the state where the file was not moved yet there is no "1.old", and the rollback
    // must leave the file under its name alone.
    plan.entries = {{PlanAction::Replace, "App.exe", 0x20}, {PlanAction::Remove, "Lib\\legacy.dll", 0x21}};
    const MemoryFolder::File legacy{"legacy", 0x21};
    const struct {
        const char* what;
        std::map<std::string, MemoryFolder::File> files;
    } states[] = {
        {"not moved yet", {{"App.exe", {"new app"}}, {kBackup + "0.old", {"old app"}}, {"Lib\\legacy.dll", legacy}}},
        {"moved into the backup", {{"App.exe", {"new app"}}, {kBackup + "0.old", {"old app"}}, {kBackup + "1.old", legacy}}},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.what);
        MemoryFolder folder;
        folder.files = state.files;
        folder.folders = {"Lib"};
        EXPECT_TRUE(install::RollBack(plan, folder));
        EXPECT_EQ(folder.files, (std::map<std::string, MemoryFolder::File>{{"App.exe", {"old app"}},
                                                                           {"Lib\\legacy.dll", legacy}}));
    }
    // The action reads back from the journal as written.
    const std::vector<uint8_t> bytes = install::EncodePlan(plan);
    const install::DecodedJournal read = Decode(bytes);
    ASSERT_EQ(read.state, install::JournalState::Interrupted) << read.problem;
    EXPECT_EQ(read.journal.entries.at(1).action, PlanAction::Remove);
    EXPECT_EQ(read.journal.entries.at(1).attributes, 0x21u);
}

TEST(Rollback, APathWrittenTwiceEndsAsBeforeTheFirstWrite) {
    Journal plan;
    plan.runId = 0x0123456789ABCDEFull;
    // The last write has to be undone first. For old.txt, "3.old" brings back "new 1" and then
    // "2.old" brings back "old"; for dup.txt, "1.old" brings back "first" and then the Add deletes
    // it. In forward order dup.txt would survive as "first" and old.txt would end as "new 1". The
    // attributes also come from the earlier entry, 0x20.
    plan.entries = {{PlanAction::Add, "dup.txt", 0}, {PlanAction::Replace, "dup.txt", 0},
                    {PlanAction::Replace, "old.txt", 0x20}, {PlanAction::Replace, "old.txt", 0}};
    MemoryFolder folder;
    folder.files = {{"dup.txt", {"second"}}, {kBackup + "1.old", {"first"}},
                    {"old.txt", {"new 2"}}, {kBackup + "2.old", {"old"}}, {kBackup + "3.old", {"new 1"}}};
    EXPECT_TRUE(install::RollBack(plan, folder));
    EXPECT_EQ(folder.files, (std::map<std::string, MemoryFolder::File>{{"old.txt", {"old"}}}));
}

TEST(Rollback, AStepThatFailsLeavesTheOthersDoneAndTheNextTryFinishes) {
    const Journal plan = SamplePlan();
    MemoryFolder folder;
    folder.files = {{"App.exe", {"new app"}},
                    {kBackup + "2.old", {"old app", 0x20}},
                    {"Docs\\Straße ж.txt", {"new doc"}},
                    {kBackup + "3.old", {"old doc", 0x20}},
                    {"Bin\\new.dll", {"new dll"}}};
    folder.folders = {"Docs", "Bin"};
    folder.failing = {"Bin\\new.dll"};  // held open by someone

    // The delete fails, and Bin then cannot be removed because the file is still in it. Both steps
    // come before the replacements in the plan, yet neither may keep App.exe and the document from
    // being restored.
    EXPECT_FALSE(install::RollBack(plan, folder));
    // Everything but the held file and its folder is back.
    EXPECT_EQ(folder.files, (std::map<std::string, MemoryFolder::File>{{"App.exe", {"old app", 0x21}},
                                                                       {"Bin\\new.dll", {"new dll"}},
                                                                       {"Docs\\Straße ж.txt", {"old doc", 0x01}}}));
    EXPECT_EQ(folder.folders, (std::set<std::string>{"Bin", "Docs"}));

    folder.failing.clear();
    // The backups were used up by the first try. A replaced file without a backup must now be
    // taken as already restored and kept, or this second pass would lose App.exe.
    EXPECT_TRUE(install::RollBack(plan, folder));
    EXPECT_EQ(folder.files, (std::map<std::string, MemoryFolder::File>{{"App.exe", {"old app", 0x21}},
                                                                       {"Docs\\Straße ж.txt", {"old doc", 0x01}}}));
    EXPECT_EQ(folder.folders, std::set<std::string>{"Docs"});
}

// An undo's plan reverses an update's: a file the update added is removed into the undo's
// backup, a file it replaced gets its old bytes back, a file it removed comes back, and
// the folder it made goes. Rolled back from any point, the folder is as the update left it.
TEST(Rollback, AnUndoRolledBackFromAnyPointLeavesTheUpdatedFolder) {
    Journal undo;
    undo.runId = 0x0123456789ABCDEFull;
    undo.kind = install::RunKind::Undo;
    // Positions matter again: App.exe is backed up as "1.old" and the DLL as "2.old". The folder's
    // removal comes last, after the file inside it has gone.
    undo.entries = {{PlanAction::Add, "legacy.dll", 0},         // the update removed it
                    {PlanAction::Replace, "App.exe", 0x20},     // it replaced it
                    {PlanAction::Remove, "Bin\\new.dll", 0x21}, // it added it
                    {PlanAction::RemoveFolder, "Bin", 0}};      // it made it
    const MemoryFolder::File newApp{"new app", 0x20}, newDll{"new dll", 0x21};
    // This is both the state before the undo and the expected result, so the states below differ
    // only in how far the undo got.
    const std::map<std::string, MemoryFolder::File> updated{{"App.exe", newApp}, {"Bin\\new.dll", newDll}};
    const struct {
        const char* what;
        std::map<std::string, MemoryFolder::File> files;
        std::set<std::string> folders;
    } states[] = {
        {"nothing done yet", updated, {"Bin"}},
        {"the removed file half back", {{"legacy.dll", {"leg"}}, {"App.exe", newApp}, {"Bin\\new.dll", newDll}}, {"Bin"}},
        {"the old exe in its temporary file",
         {{"legacy.dll", {"legacy"}}, {"App.exe", newApp}, {"~upd0123456789ABCDEF-1.tmp", {"old"}},
          {"Bin\\new.dll", newDll}},
         {"Bin"}},
        {"every step done",
         {{"legacy.dll", {"legacy"}}, {"App.exe", {"old app"}}, {kBackup + "1.old", {"new app", 0x20}},
          {kBackup + "2.old", newDll}},
         {}},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.what);
        MemoryFolder folder;
        folder.files = state.files;
        folder.folders = state.folders;
        EXPECT_TRUE(install::RollBack(undo, folder));
        EXPECT_EQ(folder.files, updated);
        // Bin must be there at the end whether or not the undo had reached its removal, so putting
        // the folder back has to be harmless when it still exists.
        EXPECT_EQ(folder.folders, std::set<std::string>{"Bin"});
    }
}
