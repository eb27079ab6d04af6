// The block-parallel deflate: its joined blocks must be one ordinary zlib stream that
// plain zlib inflates, the same bytes for every thread count.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "package/parallel_deflate.h"
#include "base/memory_stream.h"
#include "package/reader.h"
#include "package/writer.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"

namespace {

// Text-like bytes that repeat across block boundaries (so a missing or wrong
// dictionary shows), with stretches of noise between them.
std::string Sample(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string phrase;
    for (int i = 0; i < 3000; ++i) phrase.push_back(static_cast<char>('a' + random() % 26));
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        if (random() % 4 == 0)
            for (int i = 0; i < 500; ++i) out.push_back(static_cast<char>(random()));
        else
            out += phrase.substr(random() % 2000, 1000);
    }
    out.resize(size);
    return out;
}

std::string Text(const std::vector<unsigned char>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string Compress(const std::string& input, int threads, size_t blockSize, int level = 9) {
    base::MemoryStream out;
    package::ParallelDeflater deflater(out, level, threads, blockSize);
    // Odd pieces, so that block boundaries fall inside the caller's writes.
    for (size_t at = 0; at < input.size(); at += 7777)
        deflater.Write(input.data() + at, std::min<size_t>(7777, input.size() - at));
    deflater.Finish();
    return Text(out.Bytes());
}

// Plain zlib, one inflate over the whole stream: it also checks the Adler-32.
std::string Inflate(const std::string& compressed, size_t expectedSize) {
    std::string out(expectedSize + 16, '\0');
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    EXPECT_EQ(rc, Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "nothing may follow the stream's end";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

}  // namespace

TEST(ParallelDeflate, JoinedBlocksInflateToTheInputAndAreTheSameBytesForEveryThreadCount) {
    // A small block (below the 32 KiB window, so a dictionary spans several blocks) and
    // the default one.
    for (size_t block : {size_t{1000}, package::ParallelDeflater::kDefaultBlockSize}) {
        for (size_t size : {size_t{0}, size_t{1}, block - 1, block, block + 1, 5 * block + 17}) {
            SCOPED_TRACE("block " + std::to_string(block) + ", size " + std::to_string(size));
            std::string input = Sample(size, static_cast<unsigned>(size));
            std::string first;
            for (int threads : {1, 2, 3}) {
                std::string compressed = Compress(input, threads, block);
                EXPECT_EQ(Inflate(compressed, size), input) << threads << " threads";
                if (threads == 1) first = compressed;
                else EXPECT_EQ(compressed, first) << threads << " threads";
            }
        }
    }
}

TEST(ParallelDeflate, WritesZlibsOwnHeaderForEachLevel) {
    // The header bytes zlib's compress2 writes for these levels.
    const std::pair<int, std::string> cases[] = {
        {0, "\x78\x01"}, {1, "\x78\x01"}, {5, "\x78\x5E"}, {6, "\x78\x9C"}, {9, "\x78\xDA"}};
    for (const auto& [level, header] : cases) {
        std::string input = Sample(70000, 4);
        std::string compressed = Compress(input, 2, 16384, level);
        EXPECT_EQ(compressed.substr(0, 2), header) << "level " << level;
        EXPECT_EQ(Inflate(compressed, input.size()), input) << "level " << level;
    }
}

TEST(ParallelDeflate, TheDictionaryKeepsTheSizeOfOneStream) {
    // 20 KiB of noise repeated: one stream stores it about once; blocks that forgot the
    // input before them would store it once per block.
    std::string unit = Sample(20000, 9);
    for (char& c : unit) c = static_cast<char>(c * 31 + 7);
    std::string input;
    while (input.size() < 2000000) input += unit;
    std::string parallel = Compress(input, 2, 64 * 1024);
    std::string single = Zlib(input, 9);
    EXPECT_LT(parallel.size(), single.size() + single.size() / 20 + 200)
        << "parallel " << parallel.size() << ", single " << single.size();
}

TEST(ParallelDeflate, APackageBuiltOnSeveralThreadsLoadsWithTheReader) {
    std::vector<NodeDesc> files;
    for (int i = 0; i < 6; ++i)
        files.push_back({"bin\\f" + std::to_string(i) + ".dll", "1234567", Sample(150000 + i * 33333, i), {}});
    auto tree = MakeTree(PackageDesc(ValidContentValues(), files));
    base::MemoryStream single, parallel;
    package::WritePackageTree(*tree, single, 9);
    package::WritePackageTree(*tree, parallel, 9, 2);
    EXPECT_NE(Text(single.Bytes()), Text(parallel.Bytes())) << "two ways of compressing, not one";
    TempDir dir;
    WriteFileBytes(dir.File("p.upd"), Text(parallel.Bytes()));
    auto loaded = package::LoadUpdContent(dir.File("p.upd"));
    ASSERT_TRUE(loaded);
    const package::TUpdObject& filesNode = loaded->GetChild(1);
    ASSERT_EQ(filesNode.ChildCount(), 6);
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(filesNode.GetChild(i).Data);
        EXPECT_EQ(Text(filesNode.GetChild(i).Data->Bytes()), files[i].data) << i;
    }
}

TEST(ParallelDeflate, RefusesWhatItCannotDo) {
    base::MemoryStream out;
    EXPECT_THROW(package::ParallelDeflater(out, 10, 2), std::invalid_argument);
    EXPECT_THROW(package::ParallelDeflater(out, 9, 0), std::invalid_argument);
    package::ParallelDeflater deflater(out, 9, 2);
    deflater.Finish();
    EXPECT_THROW(deflater.Write("x", 1), std::logic_error);
}
