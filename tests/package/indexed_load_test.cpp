// The load of a package whose independent blocks are indexed after the zlib stream:
// inflated on several threads it gives what the serial load gives; an index that does
// not hold means the serial load; a stream that fails fails either way.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "base/memory_stream.h"
#include "package/block_index.h"
#include "package/parallel_deflate.h"
#include "package/reader.h"
#include "package/writer.h"
#include "support/package_builder.h"

namespace {

namespace bi = package::block_index;

// Bytes that compress a little (so blocks are of different lengths) and repeat across
// block boundaries (so a block that reached back into the one before would show).
std::string Sample(size_t size, unsigned seed) {
    // The standard fixes the sequence of mt19937, so the same seed gives the same bytes each time.
    // Tests rely on this when they build the expected tree a second time.
    std::mt19937 random(seed);
    std::string phrase;
    for (int i = 0; i < 700; ++i) phrase.push_back(static_cast<char>('a' + random() % 26));
    std::string out;
    while (out.size() < size) {
        // About one piece in three is 300 random bytes, which hardly compress. The others are cut
        // from the 700 letters of the phrase; the start is at most 399, and 399 + 300 = 699 keeps
        // the cut at its full length.
        if (random() % 3 == 0)
            for (int i = 0; i < 300; ++i) out.push_back(static_cast<char>(random()));
        else
            out += phrase.substr(random() % 400, 300);
    }
    // The last piece can overshoot the size by up to 299 bytes.
    out.resize(size);
    return out;
}

// The five files hold 3000, 7111, 11222, 15333 and 19444 bytes, 56110 together, so blocks of 5000
// bytes give well over the four that the index tests need. Each file has its own seed and so its
// own content.
NodeDesc SampleTree() {
    std::vector<NodeDesc> files;
    for (int i = 0; i < 5; ++i)
        files.push_back({"Bin\\f" + std::to_string(i) + ".dll", "1234567", Sample(3000 + i * 4111, i), {}});
    files.push_back({"Loose.txt", "", "", {}});
    return PackageDesc(ValidContentValues(), files);
}

// The package comes back as a string so that the tests can change single bytes of it in place.
std::string Indexed(const NodeDesc& desc, int level, size_t blockSize) {
    base::MemoryStream out;
    package::WritePackageTree(*MakeTree(desc), out, level, 2, blockSize);
    std::vector<unsigned char> bytes = out.Bytes();
    return {bytes.begin(), bytes.end()};
}

// What one load gave, together with what its hooks reported on the way, so that a serial and an
// indexed load can be compared field by field.
struct Load {
    std::unique_ptr<package::TUpdContent> root;
    std::string failure;
    size_t indexedBlocks = 0;  // 0: the serial way
    std::vector<int> progress;
    std::string seen;  // what fileBytes was given
};

// The hooks write into the local result by reference, which works because they are used while
// LoadPackage runs and go away with this call. indexedBlocks keeps its 0 unless the loader reports
// an indexed load.
Load LoadFrom(const std::string& file, bool serial, int threads = 0) {
    base::MemoryStream stream(file.data(), file.size());
    Load out;
    package::LoadHooks hooks;
    hooks.serialLoad = serial;
    hooks.inflateThreads = threads;
    hooks.indexedLoad = [&](size_t blocks) { out.indexedBlocks = blocks; };
    hooks.progress = [&](int percent) { out.progress.push_back(percent); };
    hooks.fileBytes = [&](const void* bytes, size_t count) { out.seen.append(static_cast<const char*>(bytes), count); };
    package::LoadResult result = package::LoadPackage(stream, "Data.upd", hooks);
    out.root = std::move(result.root);
    out.failure = result.failure;
    return out;
}

bool Same(const package::TUpdObject& a, const package::TUpdObject& b) {
    // A node without data is not the same as one with empty data, so the null check comes before
    // the bytes are compared.
    if (a.Name != b.Name || a.Value != b.Value || (a.Data == nullptr) != (b.Data == nullptr)) return false;
    if (a.Data && a.Data->Bytes() != b.Data->Bytes()) return false;
    // Equal counts keep GetChild(i) in range for both nodes in the loop below.
    if (a.ChildCount() != b.ChildCount()) return false;
    for (int i = 0; i < a.ChildCount(); ++i)
        if (!Same(a.GetChild(i), b.GetChild(i))) return false;
    return true;
}

// The data nodes of an indexed load point into the inflated stream, not into copies:
// each file entry's data lies right after the previous one's and the record between.
void ExpectDataInOneBuffer(const package::TUpdObject& root) {
    const package::TUpdObject& files = *root.GetFilesNode();
    for (int i = 1; i < files.ChildCount(); ++i) {
        const package::TUpdObject& before = files.GetChild(i - 1);
        const package::TUpdObject& entry = files.GetChild(i);
        // A pair in which either entry has no data gives no two addresses to compare.
        if (!before.Data || !entry.Data) continue;
        // ContiguousAtPosition starts at the stream's current position, so both streams are
        // rewound to get the address of their first byte.
        before.Data->Seek(0);
        entry.Data->Seek(0);
        // The size of the record parts between two data areas. For an entry named "Bin\f1.dll"
        // with the value "1234567" it is 4 + 1 + 10 + 1 + 7 + 4 = 27 bytes. Data copied into
        // buffers of its own would not lie at that distance.
        const size_t between = 4 + 1 + entry.Name.size() + 1 + entry.Value.size() + 4;
        EXPECT_EQ(entry.Data->ContiguousAtPosition().data(),
                  before.Data->ContiguousAtPosition().data() + before.Data->Size() + between)
            << entry.Name;
    }
}

void ExpectInOrder(const std::vector<int>& progress) {
    // Leaves this helper on an empty list, for which back() below would be undefined. Equal
    // neighbours are allowed; a falling percentage is not.
    ASSERT_FALSE(progress.empty());
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]) << "report " << i;
    EXPECT_EQ(progress.back(), 100);
}

// Where the fields of the index at the end of a package lie.
struct IndexPlace {
    size_t start;   // the index marker
    size_t length;  // marker to CRC-32
    uint32_t blocks;
    // The entries start 20 bytes in, after the block count at 8 and the 64-bit decompressed size
    // at 12. Each takes 16 bytes, the compressed offset and then the decompressed one, so entry 2
    // lies at start + 20 + 32 = start + 52.
    size_t Block(uint32_t i) const { return start + 20 + size_t{i} * 16; }
    size_t Crc() const { return start + length - 4; }
};

// Works backwards from the end: the last four bytes hold the index length, and the index lies
// right before the footer. Nothing is checked here, so the file must still have an intact footer.
IndexPlace PlaceOf(const std::string& file) {
    const auto* end = reinterpret_cast<const uint8_t*>(file.data() + file.size());
    IndexPlace place{};
    place.length = base::LoadLE32(end - 4);
    place.start = file.size() - bi::kFooterSize - place.length;
    place.blocks = base::LoadLE32(reinterpret_cast<const uint8_t*>(file.data() + place.start + 8));
    return place;
}

uint64_t Get64(const std::string& file, size_t at) {
    return base::LoadLE64(reinterpret_cast<const uint8_t*>(file.data() + at));
}
void Put64(std::string& file, size_t at, uint64_t value) { base::StoreLE64(reinterpret_cast<uint8_t*>(&file[at]), value); }

// The index's CRC-32 made to hold again after a change, so that its other checks show.
void FixCrc(std::string& file) {
    // The length is read from the footer, so this suits changes inside the index, not changes to
    // the footer itself.
    IndexPlace place = PlaceOf(file);
    // The sum covers the index without its last four bytes, where the sum itself is stored.
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(file.data() + place.start), static_cast<uInt>(place.length - 4)));
    base::StoreLE32(reinterpret_cast<uint8_t*>(&file[place.Crc()]), crc);
}

}  // namespace

TEST(IndexedLoad, LoadsTheSameTreeAsTheSerialLoadOnEveryThreadCount) {
    const NodeDesc desc = SampleTree();
    // The levels run from 0, which stores without compressing, to 9, and the block sizes from 1000
    // bytes to 1 << 20, more than the sample's 56110 bytes of file data.
    const struct {
        int level;
        size_t blockSize;
    } cases[] = {{0, 4096}, {1, 1000}, {6, 5000}, {9, 64 * 1024}, {9, 1 << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", blocks of " + std::to_string(c.blockSize));
        const std::string file = Indexed(desc, c.level, c.blockSize);
        // The serial load is checked against the source tree first, so that the comparisons with
        // it below stand for the right content.
        Load serial = LoadFrom(file, true);
        ASSERT_TRUE(serial.root) << serial.failure;
        EXPECT_TRUE(Same(*serial.root, *MakeTree(desc)));
        EXPECT_EQ(serial.indexedBlocks, 0u);
        for (int threads : {1, 2, 3, 8}) {
            Load parallel = LoadFrom(file, false, threads);
            ASSERT_TRUE(parallel.root) << threads << " threads: " << parallel.failure;
            // Shows that the index was really used. A quiet fall back to the serial load would
            // pass the tree comparison just as well.
            EXPECT_EQ(parallel.indexedBlocks, PlaceOf(file).blocks) << threads << " threads";
            EXPECT_TRUE(Same(*parallel.root, *serial.root)) << threads << " threads";
            ExpectDataInOneBuffer(*parallel.root);
            // A sealed program hashes what the load reads: every byte once, in order.
            EXPECT_TRUE(parallel.seen == file) << parallel.seen.size() << " of " << file.size() << " bytes seen";
            ExpectInOrder(parallel.progress);
        }
    }
    EXPECT_GT(PlaceOf(Indexed(desc, 6, 5000)).blocks, 4u) << "the sample spans several blocks";
}

TEST(IndexedLoad, PlainZlibReadsTheStreamAndStopsBeforeTheIndex) {
    const NodeDesc desc = SampleTree();
    const std::string file = Indexed(desc, 9, 4096);
    const std::string single = PackageBytes(desc, 9);
    // The single stream's decompressed bytes are the records, whatever the compression.
    std::string expected(1 << 20, '\0');
    // uncompress takes the room in the buffer here and puts the number of bytes written in its
    // place.
    uLongf expectedSize = static_cast<uLongf>(expected.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(expected.data()), &expectedSize,
                         reinterpret_cast<const Bytef*>(single.data()), static_cast<uLong>(single.size())),
              Z_OK);
    std::string plain(1 << 20, '\0');
    uLongf plainSize = static_cast<uLongf>(plain.size());
    // On input this is the whole file with its index; uncompress2 replaces it with the number of
    // bytes it read, which shows where the stream ends.
    uLong consumed = static_cast<uLong>(file.size());
    ASSERT_EQ(uncompress2(reinterpret_cast<Bytef*>(plain.data()), &plainSize,
                          reinterpret_cast<const Bytef*>(file.data()), &consumed),
              Z_OK);
    EXPECT_EQ(plain.substr(0, plainSize), expected.substr(0, expectedSize));
    EXPECT_EQ(consumed, PlaceOf(file).start) << "the stream ends right before the index";
}

// Each field of the index, wrong: the load goes the serial way and gives the same tree.
TEST(IndexedLoad, AnIndexThatDoesNotHoldMeansTheSerialLoad) {
    const NodeDesc desc = SampleTree();
    const std::string good = Indexed(desc, 6, 5000);
    // The changes overwrite bytes and move none, so these places, taken from the good file, hold
    // in each changed copy.
    const IndexPlace at = PlaceOf(good);
    ASSERT_GE(at.blocks, 4u);
    // fixCrc is set where a check other than the CRC-32 has to catch the change. It stays off for
    // the footer, the CRC-32 itself and the one case that leaves the sum stale. The zlib header
    // has 2 bytes, so offset 3 is one too late for the first block, and at.start - 2 falls inside
    // the 4-byte checksum that ends the stream.
    const struct {
        const char* what;
        std::function<void(std::string&)> change;
        bool fixCrc;
    } cases[] = {
        {"footer marker", [&](std::string& f) { f[f.size() - 12] ^= 1; }, false},
        {"index length 16 more", [&](std::string& f) { f[f.size() - 4] += 16; }, false},
        {"index length 16 less", [&](std::string& f) { f[f.size() - 4] -= 16; }, false},
        {"index length past the file", [&](std::string& f) { f[f.size() - 1] = '\x7F'; }, false},
        {"index marker", [&](std::string& f) { f[at.start] ^= 1; }, true},
        {"CRC-32", [&](std::string& f) { f[at.Crc()] ^= 1; }, false},
        {"a compressed offset, CRC not made to fit", [&](std::string& f) { f[at.Block(2)] ^= 1; }, false},
        {"block count", [&](std::string& f) { f[at.start + 8] ^= 1; }, true},
        {"decompressed size one more", [&](std::string& f) { Put64(f, at.start + 12, Get64(f, at.start + 12) + 1); },
         true},
        {"decompressed size one less", [&](std::string& f) { Put64(f, at.start + 12, Get64(f, at.start + 12) - 1); },
         true},
        {"first block not right after the header", [&](std::string& f) { Put64(f, at.Block(0), 3); }, true},
        {"first block not at decompressed 0", [&](std::string& f) { Put64(f, at.Block(0) + 8, 1); }, true},
        {"a block starting a byte late",
         [&](std::string& f) { Put64(f, at.Block(2), Get64(f, at.Block(2)) + 1); }, true},
        {"a block starting a byte early",
         [&](std::string& f) { Put64(f, at.Block(2), Get64(f, at.Block(2)) - 1); }, true},
        {"a block's decompressed offset one more",
         [&](std::string& f) { Put64(f, at.Block(2) + 8, Get64(f, at.Block(2) + 8) + 1); }, true},
        {"offsets falling",
         [&](std::string& f) { Put64(f, at.Block(2), Get64(f, at.Block(1)) - 1); }, true},
        {"the last block past the trailer",
         [&](std::string& f) { Put64(f, at.Block(at.blocks - 1), at.start - 2); }, true},
        {"a block claiming more than deflate can give",
         [&](std::string& f) { Put64(f, at.start + 12, Get64(f, at.start + 12) + 2000000); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = good;
        c.change(file);
        if (c.fixCrc) FixCrc(file);
        // Guards against a change that happens to write the value already there, which would test
        // nothing.
        ASSERT_NE(file, good);
        Load serial = LoadFrom(file, true);
        Load load = LoadFrom(file, false);
        ASSERT_TRUE(load.root) << load.failure;
        ASSERT_TRUE(serial.root) << serial.failure;
        EXPECT_EQ(load.indexedBlocks, 0u) << "loaded by an index that does not hold";
        EXPECT_TRUE(Same(*load.root, *serial.root));
        // Giving up on the index must not make the hook miss bytes or see them twice.
        EXPECT_TRUE(load.seen == file) << load.seen.size() << " of " << file.size() << " bytes seen";
        // Nor may the progress fall back when the serial load takes over.
        ExpectInOrder(load.progress);
    }
}

// Two blocks given as one still end where the index says: the index holds.
TEST(IndexedLoad, BlocksMayBeIndexedTogether) {
    const NodeDesc desc = SampleTree();
    std::string file = Indexed(desc, 6, 5000);
    // Taken before the entry is removed. The start of the index does not move, so at.start stays
    // right, while the count and the length have to be lowered by hand.
    IndexPlace at = PlaceOf(file);
    // Drop the entry of block 2: block 1 then runs on to block 3.
    file.erase(at.Block(2), 16);
    // The count and the footer's length come before FixCrc, because the sum covers the count and
    // PlaceOf finds the index by that length.
    base::StoreLE32(reinterpret_cast<uint8_t*>(&file[at.start + 8]), at.blocks - 1);
    base::StoreLE32(reinterpret_cast<uint8_t*>(&file[file.size() - 4]), static_cast<uint32_t>(at.length - 16));
    FixCrc(file);
    Load load = LoadFrom(file, false, 2);
    ASSERT_TRUE(load.root) << load.failure;
    // One block fewer than was written, and not 0: the shortened index was accepted and used.
    EXPECT_EQ(load.indexedBlocks, at.blocks - 1);
    EXPECT_TRUE(Same(*load.root, *MakeTree(desc)));
}

// Blocks that share a dictionary (sync flushes, as a chained compressor writes them)
// cannot be inflated alone, whatever their index says: the serial load reads them.
TEST(IndexedLoad, BlocksThatReachBackLoadTheSerialWay) {
    const NodeDesc desc = SampleTree();
    const std::string single = PackageBytes(desc, 9);
    std::string raw(1 << 20, '\0');
    uLongf rawSize = static_cast<uLongf>(raw.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize,
                         reinterpret_cast<const Bytef*>(single.data()), static_cast<uLong>(single.size())),
              Z_OK);
    // Cuts the buffer to the records themselves, so that its unused zeros are not compressed along
    // with them.
    raw.resize(rawSize);

    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    // deflateBound reckons with a single finishing call, and each flush below adds a few bytes
    // more, hence the extra room.
    std::string file(deflateBound(&z, static_cast<uLong>(raw.size())) + 1000, '\0');
    z.next_out = reinterpret_cast<Bytef*>(file.data());
    z.avail_out = static_cast<uInt>(file.size());
    std::vector<bi::Block> blocks;
    const size_t piece = 4000;
    for (size_t at = 0; at < raw.size(); at += piece) {
        blocks.push_back({z.total_out, at});
        z.next_in = reinterpret_cast<Bytef*>(raw.data() + at);
        // The last piece is usually shorter than 4000 bytes.
        z.avail_in = static_cast<uInt>(std::min(piece, raw.size() - at));
        const bool last = at + piece >= raw.size();
        // A sync flush brings the output to a byte boundary but keeps the window, so later pieces
        // can still refer to earlier ones. The last piece finishes the stream instead, and zlib
        // answers that with Z_STREAM_END.
        ASSERT_EQ(deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH), last ? Z_STREAM_END : Z_OK);
    }
    // Drops the unused end of the buffer so that the index appended below follows the stream
    // directly.
    file.resize(z.total_out);
    deflateEnd(&z);
    std::vector<uint8_t> index = bi::Encode(blocks, raw.size());
    file.append(index.begin(), index.end());
    ASSERT_GE(blocks.size(), 4u);

    Load load = LoadFrom(file, false, 2);
    ASSERT_TRUE(load.root) << load.failure;
    EXPECT_EQ(load.indexedBlocks, 0u);
    EXPECT_TRUE(Same(*load.root, *MakeTree(desc)));
    EXPECT_TRUE(load.seen == file) << load.seen.size() << " of " << file.size() << " bytes seen";
    ExpectInOrder(load.progress);
}

// A changed byte in a block or the trailer: the load fails, with the serial load's reason.
TEST(IndexedLoad, ACorruptBlockFailsTheLoad) {
    const NodeDesc desc = SampleTree();
    const std::string good = Indexed(desc, 6, 5000);
    const IndexPlace at = PlaceOf(good);
    // The offsets come from the good index and so hit compressed data. The byte right before block
    // 3 is the end of the flush that closes block 2, and at.start - 1 is the last byte of the
    // stream's checksum.
    const struct {
        const char* what;
        size_t offset;
    } cases[] = {
        {"first block", static_cast<size_t>(Get64(good, at.Block(0)) + 40)},
        {"a middle block", static_cast<size_t>(Get64(good, at.Block(2)) + 100)},
        {"the last block", static_cast<size_t>(Get64(good, at.Block(at.blocks - 1)) + 20)},
        {"a full-flush marker", static_cast<size_t>(Get64(good, at.Block(3)) - 1)},
        {"the trailer", at.start - 1},
    };
    for (const auto& c : cases) {
        // Each mask flips a single bit, a low one and a high one, so each place is tried with two
        // kinds of damage.
        for (unsigned char mask : {0x01, 0x40}) {
            SCOPED_TRACE(std::string(c.what) + ", mask " + std::to_string(mask));
            std::string file = good;
            file[c.offset] = static_cast<char>(file[c.offset] ^ mask);
            Load serial = LoadFrom(file, true);
            Load load = LoadFrom(file, false, 2);
            EXPECT_FALSE(serial.root);
            EXPECT_FALSE(load.root);
            // The same text either way, so a user cannot tell from the message which load was
            // tried.
            EXPECT_EQ(load.failure, serial.failure);
            EXPECT_EQ(load.indexedBlocks, 0u);
            // Even a load that fails has shown the hook the whole file, once and in order.
            EXPECT_TRUE(load.seen == file) << load.seen.size() << " of " << file.size() << " bytes seen";
        }
    }
}

// Decompressed bytes after the root's record are not charged to the budget by the
// serial load: an index whose total exceeds the budget must not fail such a package.
TEST(IndexedLoad, ATotalOverTheBudgetLoadsTheSerialWay) {
    const NodeDesc desc = SampleTree();
    const std::string single = PackageBytes(desc, 6);
    std::string raw(1 << 20, '\0');
    uLongf rawSize = static_cast<uLongf>(raw.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize,
                         reinterpret_cast<const Bytef*>(single.data()), static_cast<uLong>(single.size())),
              Z_OK);
    // Must come before the extra bytes are added, or the buffer's zeros would lie between the
    // records and them.
    raw.resize(rawSize);
    raw += Sample(300000, 99);  // read for the checksum only
    base::MemoryStream out;
    package::ParallelDeflater deflater(out, 6, 2, 8192, package::ParallelDeflater::Blocks::Independent);
    deflater.Write(raw.data(), raw.size());
    // Finish comes before the bytes are taken, since PlaceOf below needs the completed stream with
    // its index at the end.
    deflater.Finish();
    const std::vector<unsigned char> bytes = out.Bytes();
    const std::string file(bytes.begin(), bytes.end());

    // A budget of 0 does not hold the indexed load back. The other is one byte less than the
    // decompressed total, yet 299999 more than the records take, so the serial load still has
    // room.
    for (int64_t budget : {int64_t{0}, static_cast<int64_t>(raw.size()) - 1}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        // A new stream for each budget, so that the second load starts at the beginning again.
        base::MemoryStream stream(file.data(), file.size());
        package::LoadHooks hooks;
        size_t indexed = 0;
        hooks.indexedLoad = [&](size_t blocks) { indexed = blocks; };
        hooks.memoryBudget = budget;
        package::LoadResult load = package::LoadPackage(stream, "Data.upd", hooks);
        ASSERT_TRUE(load.root) << load.failure;
        EXPECT_TRUE(Same(*load.root, *MakeTree(desc)));
        // With budget 0 the block count must match the index; one byte short of the total, the
        // hook must not have been called with any blocks.
        EXPECT_EQ(indexed, budget == 0 ? PlaceOf(file).blocks : 0u);
    }
}
