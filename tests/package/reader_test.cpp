/*
 * Loads hand-made packages and checks the resulting tree, the failure text, the progress values
 * and the order of the hook calls. RecordBytes lays out the fields of a record (name, value, data
 * length and data, child count), Zlib compresses them, and LoadBytes writes the result to a
 * temporary file and runs LoadPackage with hooks that log. Offsets in the expected failures count
 * decompressed bytes, so changing a record's fields shifts them. The last two tests skip the file
 * and read from memory streams.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "base/memory_stream.h"
#include "base/text.h"
#include "package/decompression_stream.h"
#include "package/reader.h"
#include "package/scramble.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"

namespace {

// What one load produced. The events list holds the hook calls in order, and the progress
// percentages are also kept by themselves, so tests can compare either.
struct Loaded {
    std::unique_ptr<package::TUpdContent> root;
    std::string failure;
    std::vector<int> progress;
    std::vector<std::string> events;
};

// Every load made through this helper is also checked for the rule that a tree and a failure text
// exclude each other, and a loaded root must carry the path it came from. The hooks hold
// references to the local result, which is why it is declared before them.
Loaded LoadBytes(const std::string& fileBytes) {
    TempDir dir;
    std::string path = dir.File("Data.upd");
    WriteFileBytes(path, fileBytes);
    Loaded out;
    package::LoadHooks hooks;
    hooks.beginBusy = [&] { out.events.push_back("begin"); };
    hooks.endBusy = [&] { out.events.push_back("end"); };
    // Logged twice: the value for tests of the percentages, the word for tests of the call order.
    hooks.progress = [&](int p) { out.progress.push_back(p); out.events.push_back("progress"); };
    hooks.pumpMessages = [&] { out.events.push_back("pump"); };
    package::LoadResult result = package::LoadPackage(path, hooks);
    out.root = std::move(result.root);
    out.failure = result.failure;
    EXPECT_EQ(out.root == nullptr, !out.failure.empty()) << "a reason exactly when there is no package";
    if (out.root) {
        EXPECT_EQ(out.root->FileName, path);
    }
    return out;
}

// A leaf record with empty name and value.
RecordBytes Leaf() { return RecordBytes().Text("").Text("").Int32(0).Int32(0); }

// Short and Long take bytes as they stand in the file, so their text has to be scrambled first;
// Text takes it plain.
std::string Stored(const std::string& plain) { return package::ScrambleText(plain); }

}  // namespace

// One length byte covers 0 to 254. The byte 255 announces a four-byte length instead, so 254 and
// 255 are the two sides of the switch. The long form is also accepted for texts that would fit the
// short one, and a negative length reads as an empty text.
TEST(Reader, TextLengthForms) {
    const std::string t254(254, 'a'), t255(255, 'b');
    const struct {
        const char* what;
        RecordBytes name;
        std::string expected;
    } cases[] = {
        {"short 254", RecordBytes().Short(Stored(t254)), t254},
        {"long 255", RecordBytes().Long(255, Stored(t255)), t255},
        {"long form of 3", RecordBytes().Long(3, Stored("abc")), "abc"},
        {"long form of 0", RecordBytes().Long(0, ""), ""},
        {"negative long length", RecordBytes().Long(-1, ""), ""},
        {"short 0", RecordBytes().Short(""), ""},
    };
    for (const auto& c : cases) {
        // The value after the name proves where the next field starts.
        std::string raw = RecordBytes(c.name).Text("after").Int32(0).Int32(0).Bytes();
        Loaded l = LoadBytes(Zlib(raw));
        ASSERT_TRUE(l.root) << c.what;
        EXPECT_EQ(l.root->Name, c.expected) << c.what;
        EXPECT_EQ(l.root->Value, "after") << c.what;
    }
}

// The example of docs/package-format.md, compressed once with zlib level 9 and kept as
// fixed bytes: the root, "Files", and the entry ReadMe.txt dated 2000-01-01 00:00:00
// holding "hi\r\n".
TEST(Reader, KnownAnswerPackage) {
    const unsigned char file[] = {
        0x78, 0xDA, 0x63, 0x60, 0x00, 0x01, 0x46, 0x20, 0x66, 0xBD, 0xFB, 0xF1, 0xEB, 0xEF, 0x37, 0x70, 0x2E, 0xD7,
        0xC9, 0xBF, 0x3F, 0x7E, 0x5D, 0xFA, 0xB9, 0xF9, 0xD9, 0xEB, 0x27, 0x9C, 0x6B, 0xD7, 0xAF, 0x5A, 0xB3, 0x6A,
        0xED, 0xBA, 0x05, 0xAB, 0x59, 0x80, 0x12, 0x19, 0x99, 0xBC, 0x5C, 0x20, 0x45, 0x00, 0x38, 0x10, 0x14, 0x9E};
    // The size is passed because the data holds zero bytes, at which a plain C string would end.
    Loaded l = LoadBytes(std::string(reinterpret_cast<const char*>(file), sizeof file));
    ASSERT_TRUE(l.root) << l.failure;
    EXPECT_EQ(l.root->Name, "");
    EXPECT_EQ(l.root->Value, "");
    EXPECT_EQ(l.root->Data, nullptr);
    ASSERT_EQ(l.root->ChildCount(), 1);
    const package::TUpdObject& files = l.root->GetChild(0);
    EXPECT_EQ(files.Name, "Files");
    EXPECT_EQ(files.Value, "");
    EXPECT_EQ(files.Data, nullptr);
    ASSERT_EQ(files.ChildCount(), 1);
    const package::TUpdObject& entry = files.GetChild(0);
    EXPECT_EQ(entry.Name, "ReadMe.txt");
    // The date is packed the DOS way: year 2000 - 1980 = 20, month 1, day 1 give 20 << 9 | 1 << 5
    // | 1 = 10273 in the upper 16 bits, and midnight is 0 in the lower ones. 10273 * 65536 =
    // 673251328.
    EXPECT_EQ(entry.Value, "673251328");
    ASSERT_NE(entry.Data, nullptr);
    EXPECT_EQ(entry.Data->Bytes(), (std::vector<unsigned char>{'h', 'i', '\r', '\n'}));
    EXPECT_EQ(entry.ChildCount(), 0);
    // Parent must point at the very node in the tree, not at an equal copy, so addresses are
    // compared.
    EXPECT_EQ(entry.Parent, &files);
    EXPECT_EQ(files.Parent, l.root.get());
}

TEST(Reader, DataLengthsAndChildCounts) {
    // Root with 3 children: data length 0, data length -5 (both: no data, count follows
    // at once), and a child with a negative child count followed by its sibling.
    std::string raw = RecordBytes().Text("root").Text("").Int32(0).Int32(4)
                          .Text("zero").Text("").Int32(0).Int32(0)
                          .Text("minus").Text("").Int32(-5).Int32(0)
                          .Text("leaf").Text("").Int32(3).Raw("xyz").Int32(-7)
                          .Text("sibling").Text("v").Int32(0).Int32(0)
                          .Bytes();
    Loaded l = LoadBytes(Zlib(raw));
    ASSERT_TRUE(l.root);
    ASSERT_EQ(l.root->ChildCount(), 4);
    EXPECT_EQ(l.root->GetChild(0).Data, nullptr);
    EXPECT_EQ(l.root->GetChild(1).Data, nullptr);
    ASSERT_NE(l.root->GetChild(2).Data, nullptr);
    EXPECT_EQ(l.root->GetChild(2).Data->Size(), 3);
    // Whoever reads the data as a stream has to seek back to 0 first.
    EXPECT_EQ(l.root->GetChild(2).Data->Position(), 3) << "left at its end";
    // The count of -7 reads as no children, so the record after it becomes the next child of the
    // root. Taken any other way, "sibling" would end up in the wrong place.
    EXPECT_EQ(l.root->GetChild(2).ChildCount(), 0);
    EXPECT_EQ(l.root->GetChild(3).Name, "sibling");
    EXPECT_EQ(l.root->GetChild(3).Parent, l.root.get());
    // Children are handed out as TUpdObject, yet the node behind the reference is a TUpdContent,
    // like the root.
    EXPECT_NE(dynamic_cast<package::TUpdContent*>(&l.root->GetChild(3)), nullptr);
}

// The tree being complete does not end the load: the rest of the zlib stream is still
// decompressed, because its Adler-32 comes last. Cutting or changing bytes the tree does not need
// must therefore fail, while bytes behind the finished stream do no harm.
TEST(Reader, BytesAfterTheRootAreIgnoredButChecksummed) {
    const std::string raw = Leaf().Bytes();
    std::mt19937 random(7);
    std::string noise(300000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    const std::string withNoise = Zlib(raw + noise, 0);  // stored blocks: the tree ends in the first piece
    const std::string plain = Zlib(raw);
    // The last byte belongs to the Adler-32, so the deflate data stays sound and only the final
    // check can fail. The string is taken by value, which leaves the original unchanged.
    auto flipLast = [](std::string s) { s.back() ^= 0x01; return s; };
    const struct {
        const char* what;
        std::string bytes;
        std::string reason;  // empty: loads
    } cases[] = {
        {"decompressed bytes after the root", Zlib(raw + "trailing decompressed bytes"), ""},
        {"file bytes after the zlib stream", plain + "bytes after the zlib stream", ""},
        {"many decompressed bytes after the root", withNoise, ""},
        {"Adler-32 trailer cut off", plain.substr(0, plain.size() - 4), "zlib stream is truncated"},
        {"last byte cut off", plain.substr(0, plain.size() - 1), "zlib stream is truncated"},
        {"cut in the ignored bytes", withNoise.substr(0, withNoise.size() / 2), "zlib stream is truncated"},
        {"wrong Adler-32 after ignored bytes", flipLast(withNoise), "zlib: incorrect data check"},
    };
    for (const auto& c : cases) {
        Loaded l = LoadBytes(c.bytes);
        // Compares only as much as the expected reason holds. An empty reason matches any failure
        // here, so it is the next check that proves those rows load.
        EXPECT_EQ(l.failure.substr(0, c.reason.size()), c.reason) << c.what << ": " << l.failure;
        EXPECT_EQ(l.root != nullptr, c.reason.empty()) << c.what;
        ASSERT_FALSE(l.progress.empty()) << c.what;
        EXPECT_EQ(l.progress.back(), 100) << c.what << ": the whole file was read";
        EXPECT_EQ(l.events.back(), "end") << c.what;
    }
}

namespace {

// Compresses with a dictionary set before the first deflate call, which makes zlib flag it in the
// stream header, so that inflate asks for it. The single deflate call and the 1024-byte buffer
// suffice for the tiny record used here; a larger input would be cut off.
std::string WithPresetDictionary(const std::string& raw) {
    z_stream z{};
    deflateInit(&z, 6);
    const char dict[] = "dictionary";
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dict), sizeof dict);
    std::string out(1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

TEST(Reader, CorruptFilesGiveNoPackageAndReleaseTheBusyState) {
    const std::string good = Zlib(RecordBytes().Text("some name").Text("a value").Int32(0).Int32(0).Bytes());
    std::string badHeader = good;
    badHeader[0] = 0x79;  // method 9
    std::string badCheckBits = good;
    // The two header bytes, read as one big-endian number, must be a multiple of 31; flipping a
    // single bit breaks that.
    badCheckBits[1] ^= 1;
    std::string bigWindow = good;
    // 0x881C is 34844 = 31 * 1124, so the header check passes and the window size is what gets
    // refused.
    bigWindow[0] = static_cast<char>(0x88);  // window field 8 (64 KiB)
    bigWindow[1] = 0x1C;                     // with sound check bits
    std::string badAdler = good;
    // The stream ends with the Adler-32, so the data still decompresses and only the comparison
    // fails.
    badAdler.back() ^= 0x55;
    std::string badDeflate = good;
    // Index 3 lies behind the two-byte header, inside the compressed data. What zlib says about it
    // depends on the bits hit, so the row expects only the "zlib: " prefix.
    badDeflate[3] ^= 0xFF;

    // Announces 70000 bytes of text and supplies three.
    const std::string lyingText = Zlib(RecordBytes().Long(70000, "abc").Bytes());
    // An empty record takes 1 + 1 + 4 + 4 = 10 bytes, with the data length at offset 2 and the
    // child count at 6. Cut to 9 bytes, it fails inside the child count. A root that promises two
    // children but has one puts the missing record at 10 + 10 = 20. The bracketed ending tells a
    // file that stops too early from a zlib stream that ends properly but holds too little.
    const struct { const char* what; std::string bytes; std::string reason; } cases[] = {
        {"empty file", "", "a text length at decompressed offset 0 runs past the end of the stream (the file ends before the zlib stream does)"},
        {"bad method", badHeader, "zlib: incorrect header check"},
        {"bad check bits", badCheckBits, "zlib: incorrect header check"},
        {"window above 32 KiB", bigWindow, "zlib: invalid window size"},
        {"preset dictionary", WithPresetDictionary(Leaf().Bytes()), "zlib: the stream asks for a preset dictionary"},
        {"Adler-32 mismatch", badAdler, "zlib: incorrect data check"},
        {"corrupt deflate data", badDeflate, "zlib: "},
        {"truncated after the header", good.substr(0, 2), "a text length at decompressed offset 0 runs past the end of the stream (the file ends before the zlib stream does)"},
        {"truncated in the middle", good.substr(0, good.size() / 2), " runs past the end of the stream (the file ends before the zlib stream does)"},
        {"zlib stream ends before the tree", Zlib(Leaf().Bytes().substr(0, 9)), "a child count at decompressed offset 6 runs past the end of the stream"},
        {"child count promises more", Zlib(RecordBytes().Text("").Text("").Int32(0).Int32(2).Raw(Leaf().Bytes()).Bytes()),
         "a text length at decompressed offset 20 runs past the end of the stream"},
        {"text longer than the stream", lyingText, "text length 70000 at decompressed offset 0 runs past the end of the stream"},
        {"data longer than the stream", Zlib(RecordBytes().Text("").Text("").Int32(0x7FFFFFFF).Raw("abc").Bytes()),
         "data length 2147483647 at decompressed offset 2 runs past the end of the stream"},
        {"not zlib at all", "PK\x03\x04 this is a zip", "zlib: incorrect header check"},
    };
    for (const auto& c : cases) {
        Loaded l = LoadBytes(c.bytes);
        EXPECT_FALSE(l.root) << c.what;
        // A leading space marks a reason to be matched at the end of the text. In a file cut in
        // the middle, the field and offset named in front depend on how much still decompresses.
        if (c.reason.starts_with(" ")) {
            EXPECT_TRUE(l.failure.ends_with(c.reason)) << c.what << ": " << l.failure;
        } else {
            EXPECT_EQ(l.failure.substr(0, c.reason.size()), c.reason) << c.what << ": " << l.failure;
        }
        // A load that opened the busy state must close it on failure too, or the caller would stay
        // busy.
        if (!l.events.empty() && l.events.front() != "progress") {
            EXPECT_EQ(l.events.front(), "begin") << c.what;
            EXPECT_EQ(l.events.back(), "end") << c.what;
        }
    }
}

TEST(Reader, MissingOrLockedFileGivesNoPackage) {
    TempDir dir;
    EXPECT_FALSE(package::LoadUpdContent(dir.File("absent.upd")));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(package::LoadPackage(dir.File("absent.upd"))
                  .failure.rfind("Cannot open file '" + dir.File("absent.upd") + "'", 0),
              0u);
    EXPECT_FALSE(package::LoadUpdContent(dir.Path().string())) << "a folder is no package";
}

TEST(Reader, HugeClaimsInATinyFileFailFast) {
    // Lengths of almost 2 GiB, once for a text and once for data. The size check in the loop makes
    // sure that the claim is the only big thing about these files.
    const std::string claims[] = {
        Zlib(RecordBytes().Long(0x7FFFFFF0, "").Bytes()),
        Zlib(RecordBytes().Text("").Text("").Int32(0x7FFFFFF0).Bytes()),
    };
    for (const std::string& bytes : claims) {
        ASSERT_LT(bytes.size(), 40u);
        EXPECT_FALSE(LoadBytes(bytes).root);
    }
}

TEST(Reader, DeepNestingFailsInsteadOfExhaustingTheStack) {
    std::string raw;
    // Every record has one child, the record after it, so each adds a level. The first 64 take
    // offsets 0 to 639.
    for (int i = 0; i < 200000; ++i) raw += RecordBytes().Text("").Text("").Int32(0).Int32(1).Bytes();
    // Each record is ten bytes: the 65th level starts at offset 640.
    EXPECT_EQ(LoadBytes(Zlib(raw, 9)).failure, "nesting deeper than 64 at decompressed offset 640");
    // The three levels of a real package are far below the limit.
    std::string shallow;
    // Ten nested records and the leaf make eleven levels, which must load.
    for (int i = 0; i < 10; ++i) shallow += RecordBytes().Text("").Text("").Int32(0).Int32(1).Bytes();
    shallow += Leaf().Bytes();
    EXPECT_TRUE(LoadBytes(Zlib(shallow)).root);
}

TEST(Reader, OneProgressReportOf100ForASmallFile) {
    Loaded l = LoadBytes(Zlib(Leaf().Bytes()));
    ASSERT_TRUE(l.root);
    EXPECT_EQ(l.progress, std::vector<int>{100});
    // The report comes after the piece has been read, and messages are pumped after the report,
    // all between the begin and end calls.
    EXPECT_EQ(l.events, (std::vector<std::string>{"begin", "progress", "pump", "end"}));
}

TEST(Reader, ProgressAfterEach64KiBPiece) {
    std::mt19937 random(42);
    std::string noise(200000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    // Level 0 stores the noise uncompressed, so the file is a little over 200000 bytes and its
    // number of pieces is known.
    std::string file = Zlib(RecordBytes().Text("").Text("").Int32(static_cast<int32_t>(noise.size()))
                                .Raw(noise).Int32(0).Bytes(), 0);
    const int64_t size = static_cast<int64_t>(file.size());
    ASSERT_GT(size, 3 * 65536);
    std::vector<int> expected;
    // Piece j starts at 65536 * (j - 1), and there is one as long as that lies inside the file.
    // The end of the last piece is capped at the file size, which makes its report exactly 100.
    // Three pieces cover 196608 bytes, so a fourth is needed for the remainder.
    for (int64_t j = 1; 65536 * (j - 1) < size; ++j)
        expected.push_back(base::MulDiv64(100, std::min<int64_t>(65536 * j, size), size));
    Loaded l = LoadBytes(file);
    ASSERT_TRUE(l.root);
    EXPECT_EQ(l.progress, expected);
    EXPECT_EQ(expected.size(), 4u);
    EXPECT_EQ(l.root->Data->Bytes(), std::vector<unsigned char>(noise.begin(), noise.end()));
}

// A sealed program hashes the package while it loads: the hook must see the file's
// bytes exactly once and in order, also those after the zlib stream, over many pieces.
TEST(Reader, FileBytesHookSeesTheWholeFileOnce) {
    std::mt19937 random(7);
    std::string noise(150000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    const std::string package =
        Zlib(RecordBytes().Text("").Text("").Int32(static_cast<int32_t>(noise.size())).Raw(noise).Int32(0).Bytes(), 0);
    // The second file goes on after its zlib stream. The tree does not need those bytes, but a
    // hash of the whole file does.
    for (const std::string& file : {package, package + "bytes after the stream"}) {
        TempDir dir;
        WriteFileBytes(dir.File("Data.upd"), file);
        std::string seen;
        package::LoadHooks hooks;
        hooks.fileBytes = [&](const void* bytes, size_t count) { seen.append(static_cast<const char*>(bytes), count); };
        package::LoadResult loaded = package::LoadPackage(dir.File("Data.upd"), hooks);
        ASSERT_TRUE(loaded.root) << loaded.failure;
        // Compared inside EXPECT_TRUE so that a failure prints two sizes instead of 150000 bytes
        // of noise.
        EXPECT_TRUE(seen == file) << seen.size() << " of " << file.size() << " bytes seen";
    }
}

TEST(DecompressionStream, ShortCountAtTheEndAndNothingAfter) {
    base::MemoryStream file;
    std::string z = Zlib("hello");
    file.Write(z.data(), z.size());
    // Writing leaves the position at the end, so without this the decompressor would find no
    // input.
    file.Seek(0);
    package::TDecompressionStream stream(file);
    char buffer[16] = {};
    // Asking for nothing returns 0 without using up data: the next read still gets the whole text.
    EXPECT_EQ(stream.Read(buffer, 0), 0u);
    // Sixteen bytes are asked for and five exist. This stream answers with the short count,
    // whereas the exact reads in the next test throw.
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(stream.PercentRead(), 100);
}

TEST(ExactReads, ShortReadsAbortAndLengthLimitsHold) {
    // The size is given as 8 bytes, and the positions below index into them: a single byte, a
    // short length, a spare byte, then a long length that starts at offset 3.
    base::MemoryStream s("\x05\x01\x02\xFF\xFF\xFF\xFF\x7F", 8);
    EXPECT_EQ(package::ReadByte(s), 5);
    char two[2];
    package::ReadBytes(s, two, 0);
    package::ReadBytes(s, two, -3);
    EXPECT_EQ(s.Position(), 1) << "counts of 0 or less read nothing";
    // A limit of 0 means no limit, so the length 1 passes.
    EXPECT_EQ(package::ReadTextLength(s, 0), 1);
    // At offset 3 the byte 0xFF announces the long form, and the four bytes after it are
    // 0x7FFFFFFF in little-endian order, one more than the limit.
    s.Seek(3);
    EXPECT_THROW(package::ReadTextLength(s, 0x7FFFFFFE), package::LoadAbort) << "above max";
    // The refused length used up the last of the eight bytes, so there is nothing left for an
    // integer.
    EXPECT_THROW(package::ReadInt32(s), package::LoadAbort);
    // The long form again: FE FF FF FF in little-endian order is -2.
    base::MemoryStream negative("\xFF\xFE\xFF\xFF\xFF", 5);
    try {
        package::ReadTextLength(negative, 10);
        ADD_FAILURE() << "negative with a limit";
    } catch (const package::LoadAbort& e) {
        EXPECT_STREQ(e.what(), "text length -2 at decompressed offset 0 is outside 0..10");
    }
    // The refused read moved the position on, so the same five bytes are read again from the
    // start.
    negative.Seek(0);
    // Without a limit the negative value reaches the caller, which has to treat it as an empty
    // text itself, as the loader does for the name of length -1 in the first test.
    EXPECT_EQ(package::ReadTextLength(negative, 0), -2) << "negative without a limit";
}
