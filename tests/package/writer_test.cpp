/*
 * Checks the package writer in three ways: against the reader, against the zlib format and against
 * fixed bytes. The round trip saves a tree at several compression levels, loads it and compares
 * both trees node by node. The header and record tests look at the output itself, because a
 * mistake shared by writer and reader would pass a round trip unseen.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "base/memory_stream.h"
#include "package/reader.h"
#include "package/writer.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"

namespace {

// A failed ASSERT leaves just the current call, so the parent goes on with the next child. The two
// ASSERTs come before the lines that depend on them: equal null state before Data is dereferenced,
// equal counts before b.GetChild(i).
void ExpectSameTree(const package::TUpdObject& a, const package::TUpdObject& b, const std::string& where) {
    EXPECT_EQ(a.Name, b.Name) << where;
    EXPECT_EQ(a.Value, b.Value) << where;
    ASSERT_EQ(a.Data != nullptr, b.Data != nullptr) << where;
    if (a.Data) {
        EXPECT_EQ(a.Data->Bytes(), b.Data->Bytes()) << where;
    }
    ASSERT_EQ(a.ChildCount(), b.ChildCount()) << where;
    for (int i = 0; i < a.ChildCount(); ++i)
        ExpectSameTree(a.GetChild(i), b.GetChild(i), where + "/" + a.GetChild(i).Name);
}

std::string Noise(size_t size, unsigned seed) {
    // The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same bytes in each
    // run. Such bytes hardly compress, which keeps the data large after deflate too.
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

}  // namespace

TEST(Writer, RoundTripsEveryShapeAtEveryLevel) {
    std::string allBytes;
    // Skips 0x10 to 0x1F, which leaves 240 characters. The zero byte is the first of them, so code
    // that treats a name as a C string would cut it to nothing.
    for (int c = 0; c < 256; ++c)
        if (c < 0x10 || c > 0x1F) allBytes.push_back(static_cast<char>(c));
    // The text lengths 254 and 255 lie at the end of what one byte can count, and 70000 is beyond
    // two bytes. The tree also has an empty name, data without a value, and a child below a file
    // entry.
    NodeDesc shape{"root", "", "", {
        {"Content", "", "", {{"Title", "T%s 100% \xE9t\xE9", "", {}}, {"Bitmap", "", Noise(1000, 1), {}}}},
        {"Files", "", "", {
            {"[tag]bin\\app.dll", "1234567", Noise(200000, 2), {}},
            {std::string(254, 'a'), std::string(255, 'b'), "", {}},
            {"", std::string(70000, 'c'), std::string(100000, 'z'), {}},
            {allBytes, "", "x", {{"grandchild", "", "", {}}}},
        }},
    }};
    auto tree = MakeTree(shape);
    // For zlib, 0 stores without compressing, 1 is fastest and 9 compresses hardest.
    for (int level : {0, 1, 6, 9}) {
        TempDir dir;
        WriteFileBytes(dir.File("p.upd"), PackageBytes(*tree, level));
        auto loaded = package::LoadUpdContent(dir.File("p.upd"));
        ASSERT_TRUE(loaded) << "level " << level;
        ExpectSameTree(*tree, *loaded, "level " + std::to_string(level));
    }
}

TEST(Writer, RefusesWhatCannotBeStored) {
    base::MemoryStream out;
    package::PackageWriter writer(out, 6);
    // 1 << 31 is 2147483648, one more than a signed 32-bit length can hold; the int64_t keeps the
    // shift itself from overflowing.
    EXPECT_THROW(writer.WriteNode("x", "", nullptr, int64_t{1} << 31, 0), std::invalid_argument);
    EXPECT_THROW(writer.WriteNode("x", "", nullptr, -1, 0), std::invalid_argument);
    base::MemoryStream shortSource("ab", 2);
    // The source holds two bytes but three are announced. The length stands ahead of the data in a
    // record, so a short source has to be an error.
    EXPECT_THROW(writer.WriteNode("x", "", &shortSource, 3, 0), std::runtime_error);
    EXPECT_THROW(package::PackageWriter(out, 12), std::invalid_argument);
}

TEST(Writer, OutputIsAZlibStreamWithA32KiBWindow) {
    std::string bytes = PackageBytes(NodeDesc{"r", "", "", {}});
    // Two header bytes and a four-byte checksum are the least a zlib stream has; this also guards
    // the two reads below.
    ASSERT_GE(bytes.size(), 6u);
    auto cmf = static_cast<uint8_t>(bytes[0]), flg = static_cast<uint8_t>(bytes[1]);
    EXPECT_EQ(cmf & 0x0F, 8);
    // The high four bits are the base-2 logarithm of the window size minus 8, so 7 means 2^15
    // bytes, or 32 KiB.
    EXPECT_LE(cmf >> 4, 7);
    // The second byte is chosen to make the pair divisible by 31: 0x78 0x9C, for example, is 30876
    // = 31 * 996.
    EXPECT_EQ((cmf * 256 + flg) % 31, 0);
    EXPECT_EQ(flg & 0x20, 0) << "no preset dictionary";
}

// The example of docs/package-format.md: the writer's decompressed bytes, byte for byte.
TEST(Writer, KnownAnswerRecordBytes) {
    // A record is name, value, data length, data, child count, and then the children in the same
    // form. Lengths of data and child counts take four bytes, lowest first.
    const unsigned char expected[] = {
        0x00,                                                              // root: name ""
        0x00,                                                              // value ""
        0x00, 0x00, 0x00, 0x00,                                            // data length 0
        0x01, 0x00, 0x00, 0x00,                                            // one child
        0x05, 0xDD, 0xF1, 0xF5, 0xFB, 0xEC,                                // name "Files"
        0x00,                                                              // value ""
        0x00, 0x00, 0x00, 0x00,                                            // data length 0
        0x01, 0x00, 0x00, 0x00,                                            // one child
        0x0A, 0xC9, 0xFD, 0xF8, 0xFA, 0xD2, 0xF9, 0xB3, 0xE6, 0xEB, 0xE4,  // name "ReadMe.txt"
        0x09, 0xAD, 0xAF, 0xAA, 0xAC, 0xAA, 0xAD, 0xAE, 0xA0, 0xAB,        // value "673251328"
        0x04, 0x00, 0x00, 0x00,                                            // data length 4
        'h', 'i', '\r', '\n',                                              // data
        0x00, 0x00, 0x00, 0x00,                                            // no children
    };
    std::string file = PackageBytes(NodeDesc{"", "", "", {{"Files", "", "", {{"ReadMe.txt", "673251328", "hi\r\n", {}}}}}});
    std::string raw(4096, '\0');
    // Goes in as the room available and comes back as the number of bytes written; too little room
    // would make uncompress fail.
    uLongf size = static_cast<uLongf>(raw.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(file.data()),
                         static_cast<uLong>(file.size())),
              Z_OK);
    raw.resize(size);
    EXPECT_EQ(raw, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}
