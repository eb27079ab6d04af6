// The pieces of updpack that carry known answers: SHA-256, MS-DOS dates, package texts
// in their code page, the JSON escaping and layout, and the patterns of folder items.
#include <gtest/gtest.h>

#include <climits>
#include <numeric>
#include <string>
#include <vector>

#include "base/memory_stream.h"
#include "updpack/dos_date.h"
#include "updpack/json.h"
#include "updpack/package_text.h"
#include "updpack/path_pattern.h"
#include "updpack/progress.h"
#include "updpack/sha256.h"

using namespace updpack;

// Runs small, self-contained parts of updpack against answers fixed beforehand, mostly from
// tables: a test lists local Case rows and one loop takes each row through the code, so a new case
// is usually just a new row. The EXPECT checks don't stop a loop, so one run shows every failing
// row, and most messages carry the row's input or label to tell which it was. The tests share no
// state and may run in any order. Where a function has an inverse or a second way in, such as
// packing and formatting a date or hashing whole and in pieces, both must agree with the same row.
TEST(Sha256, KnownAnswers) {
    std::string all;
    // 768 bytes, the values 0 to 255 three times over, so bytes above 127 and embedded zeros are
    // hashed too. That is exactly 12 blocks of 64, which leaves the padding a block of its own.
    for (int i = 0; i < 3 * 256; ++i) all.push_back(static_cast<char>(i));
    struct Case {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // Padding boundaries: 55 bytes still fit one block, 56 need a second.
        {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
        {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
        {all, "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363"},
    };
    for (const Case& c : cases) {
        Sha256 whole;
        whole.Update(c.message.data(), c.message.size());
        EXPECT_EQ(updpack::HexDigest(whole.Final()), c.digest) << c.message.size() << " bytes at once";
        // The same bytes in uneven pieces must give the same digest.
        Sha256 pieces;
        // The pieces are 1, 8, 15, 22 and so on up to 71 bytes, then 8 again, so they start and
        // end at changing places within a 64-byte block. The 55-byte message goes in as 1, 8, 15,
        // 22 and a last piece that min cuts to 9. For the empty message the body never runs, so
        // Final is also tried with no Update before it.
        for (size_t at = 0, step = 1; at < c.message.size(); at += step, step = step % 70 + 7)
            pieces.Update(c.message.data() + at, std::min(step, c.message.size() - at));
        EXPECT_EQ(updpack::HexDigest(pieces.Final()), c.digest) << c.message.size() << " bytes in pieces";
    }
}

TEST(Sha256, AMillionAs) {
    Sha256 hash;
    std::string chunk(1000, 'a');
    // 1000 is 15 blocks of 64 and 40 bytes more, so the hash must carry a partly filled block from
    // one Update to the next.
    for (int i = 0; i < 1000; ++i) hash.Update(chunk.data(), chunk.size());
    EXPECT_EQ(updpack::HexDigest(hash.Final()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// From the start whatever the position, in pieces, each told to the progress.
TEST(Sha256, OfAStreamFromItsStartWithProgress) {
    // Keeps the size of each report rather than a running total, so that both the number of
    // reports and their sum can be checked.
    struct Counted final : ByteProgress {
        std::vector<int64_t> pieces;
        void Advance(int64_t bytes) override { pieces.push_back(bytes); }
    } progress;
    std::string million(1000000, 'a');
    base::MemoryStream data(million.data(), million.size());
    // Leaves the stream in the middle. A hash that began at the current position would cover only
    // 876,544 bytes and miss the digest of the full million.
    data.Seek(123456);
    EXPECT_EQ(HexDigest(Sha256OfStream(data, &progress)),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // More than one report is required, since a single one at the end would give the right sum but
    // no visible progress.
    EXPECT_GT(progress.pieces.size(), 1u);
    // The reports are increments, not positions: together they must come to the stream's size
    // exactly. The int64_t start value makes accumulate add in 64 bits.
    EXPECT_EQ(std::accumulate(progress.pieces.begin(), progress.pieces.end(), int64_t{0}), 1000000);
}

TEST(DosDate, PacksAndReadsBack) {
    struct Case {
        DosDateTime when;
        int32_t packed;
        const char* text;
    } cases[] = {
        {{1980, 1, 1, 0, 0, 0}, 0x00210000, "1980-01-01 00:00:00"},
        {{2000, 1, 1, 0, 0, 0}, 673251328, "2000-01-01 00:00:00"},
        {{2021, 3, 4, 5, 6, 8}, 1382295748, "2021-03-04 05:06:08"},
        {{2024, 2, 29, 12, 30, 58}, 1482515421, "2024-02-29 12:30:58"},
        {{2043, 12, 31, 23, 59, 58}, 2141175677, "2043-12-31 23:59:58"},
    };
    // The high 16 bits hold the year since 1980, the month and the day in 7, 4 and 5 bits; the low
    // 16 hold hour, minute and half the seconds in 5, 6 and 5. For 2021-03-04 05:06:08 the date is
    // 41*512 + 3*32 + 4 = 21092 and the time 5*2048 + 6*32 + 4 = 10436, and 21092*65536 + 10436 =
    // 1382295748.
    for (const Case& c : cases) {
        EXPECT_EQ(PackDosDateTime(c.when), c.packed) << c.text;
        EXPECT_EQ(FormatDosDateTime(c.packed), c.text);
    }
    // DOS time holds seconds in steps of two.
    EXPECT_EQ(FormatDosDateTime(PackDosDateTime({2021, 3, 4, 5, 6, 9})), "2021-03-04 05:06:08");
}

TEST(DosDate, RefusesWhatItCannotHold) {
    // The year field alone would reach 2107, as 1980 + 127, but the packed value is a signed
    // 32-bit number: from 2044 on the year offset is 64 or more and makes it negative. That is why
    // 2043 is the last year accepted.
    DosDateTime outside[] = {
        {1979, 12, 31, 23, 59, 58},  // before the DOS epoch
        {2044, 1, 1, 0, 0, 0},       // would set bit 31, read as "no date"
        {2107, 12, 31, 0, 0, 0},
        {2023, 2, 29, 0, 0, 0},      // no leap day that year
        {2024, 13, 1, 0, 0, 0},
        {2024, 4, 31, 0, 0, 0},
        {2024, 1, 1, 24, 0, 0},
    };
    for (const DosDateTime& t : outside)
        EXPECT_EQ(PackDosDateTime(t), kNoDosDate) << t.year << "-" << t.month << "-" << t.day << " " << t.hour;
}

TEST(DosDate, ShowsADashForValuesThatNameNoDate) {
    // The rows built on 0x00210000 start from the valid date 1980-01-01, so only the time field is
    // at fault. In 0x005E0000 the month is 2 and the day 30: each fits its bits, and only a check
    // against the length of the month can refuse it.
    int32_t values[] = {
        -1,
        INT32_MIN,
        0,                       // month 0, day 0
        0x00200000,              // day 0
        0x01A10000,              // month 13
        0x00210000 | 24 << 11,   // hour 24
        0x00210000 | 60 << 5,    // minute 60
        0x00210000 | 30,         // second 60
        0x005E0000,              // 1980-02-30
    };
    for (int32_t v : values) {
        // Unpacking must report the missing date as an empty optional, and formatting must turn
        // the same value into a dash instead of failing.
        EXPECT_FALSE(UnpackDosDateTime(v).has_value()) << v;
        EXPECT_EQ(FormatDosDateTime(v), "-") << v;
    }
}

TEST(PackageText, EncodesInTheCodePageAndNamesWhatItCannotHold) {
    // Each of these characters takes three bytes in UTF-8 and a single byte in code page 1252,
    // such as 0x99 for the trademark sign.
    EXPECT_EQ(EncodePackageText("Writer\xE2\x84\xA2 \xE2\x80\x93 \xE2\x80\x9Cquoted\xE2\x80\x9D", 1252, "t"),
              "Writer\x99 \x96 \x93quoted\x94");
    EXPECT_EQ(EncodePackageText("Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", 1250, "t"), "Za\xBF\xF3\xB3\xE6");
    // The parts in named must all occur in the error text, in any order. Byte positions count from
    // 1: in "ab\xE9t\xE9" the third byte opens a three-byte sequence, but a plain "t" follows. The
    // emoji must be named by its full code point, U+1F600, not by the two UTF-16 units that encode
    // it.
    struct Case {
        const char* utf8;
        unsigned codePage;
        std::vector<const char*> named;
    } cases[] = {
        {"Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", 1252, {"[content] Title: ", "\"\xC5\xBC\" (U+017C)", "code page 1252"}},
        {"ok \xF0\x9F\x98\x80", 1252, {"U+1F600"}},
        {"\xD0\x96", 1250, {"\"\xD0\x96\" (U+0416)", "code page 1250"}},  // no best fit: never "?" or "Z"
        {"\xC3", 1252, {"not valid UTF-8 (byte 1)"}},
        {"ab\xE9t\xE9", 1252, {"not valid UTF-8 (byte 3)"}},  // Latin-1 bytes passed off as UTF-8
    };
    for (const Case& c : cases) {
        try {
            EncodePackageText(c.utf8, c.codePage, "[content] Title");
            // Reached only if nothing was thrown. ADD_FAILURE records the failure without leaving
            // the test, so the remaining rows still run.
            ADD_FAILURE() << "accepted " << c.utf8;
        } catch (const std::runtime_error& e) {
            for (const char* part : c.named) EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    }
}

TEST(PackageText, ConsoleTextShowsControlCharactersEscaped) {
    EXPECT_EQ(ConsoleText("Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \xE2\x84\xA2"), "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \xE2\x84\xA2");
    // The literal is split before the "b" because a hex escape takes every hex digit that follows:
    // "\x7Fb" would be read as one number.
    EXPECT_EQ(ConsoleText("a\x1B[1m\x7F" "b"), "a\\x1B[1m\\x7Fb");
    // In UTF-8 a C1 control is two bytes, 0xC2 0x9B for U+009B, yet it must appear as the one
    // character it encodes, "\x9B".
    EXPECT_EQ(ConsoleText("a\xC2\x9B" "2J \xC2\x85"), "a\\x9B2J \\x85");   // the C1 controls, CSI and NEL
    EXPECT_EQ(ConsoleText("caf\xE9"), "caf\xC3\xA9");  // not UTF-8: each byte as its Latin-1 character
}

TEST(Json, EscapesEveryByteThatIsNotPrintableAscii) {
    // The text is a std::string so that a row can hold a zero byte; the row that does passes its
    // length, 3, as a plain literal would end at the zero. The row starting with 0x7F is not valid
    // UTF-8, so each of its bytes is escaped as a character of its own, while the last row's valid
    // sequences become one escape per character.
    struct Case {
        std::string text;
        const char* json;
    } cases[] = {
        {"", "\"\""},
        {"Bin\\App.dll", "\"Bin\\\\App.dll\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {std::string("\0\x01\x1F", 3), "\"\\u0000\\u0001\\u001f\""},
        {"\x7F\x80\xE9\xFF", "\"\\u007f\\u0080\\u00e9\\u00ff\""},
        {"/ < > &", "\"/ < > &\""},
        {"Za\xC5\xBC \xE2\x84\xA2", "\"Za\\u017c \\u2122\""},  // UTF-8 as the characters it holds
    };
    for (const Case& c : cases) EXPECT_EQ(JsonDocument(JsonText(c.text)), c.json + std::string("\n"));
}

TEST(Json, LaysOutContainersOfScalarsOnOneLineAndTheRestOnePerLine) {
    // The expected text keeps the keys in the order written here, name, data, children, rather
    // than sorted. The list of children breaks over lines because it holds an object, and so does
    // that child because it holds a list, even an empty one.
    const Json node = {{"name", "n"},
                       {"data", {{"size", 3}, {"sha256", nullptr}}},
                       {"children", Json::array({Json{{"name", "c"}, {"children", Json::array()}}})}};
    // With the document at level 0 and "changed" at level 1, its entry is at level 2, where the
    // limit given below puts it on one line despite the list and object inside it. "unchanged"
    // sits above that limit but holds only scalars, so it takes one line anyway.
    const Json changes = {{"equal", false},
                          {"changed", Json::array({Json{{"path", "a"}, {"differs", {"size", "date"}}, {"old", {{"size", 1}}}}})},
                          {"unchanged", {"x", "y"}},
                          {"content", Json::array()}};
    struct Case {
        const char* label;
        Json document;
        int oneLineDepth;
        const char* text;
    } cases[] = {
        {"empty list", {{"entries", Json::array()}}, INT_MAX, "{\n  \"entries\": []\n}\n"},
        {"a tree", node, INT_MAX,
         "{\n"
         "  \"name\": \"n\",\n"
         "  \"data\": {\"size\": 3, \"sha256\": null},\n"
         "  \"children\": [\n"
         "    {\n"
         "      \"name\": \"c\",\n"
         "      \"children\": []\n"
         "    }\n"
         "  ]\n"
         "}\n"},
        {"one line from level 2", changes, 2,
         "{\n"
         "  \"equal\": false,\n"
         "  \"changed\": [\n"
         "    {\"path\": \"a\", \"differs\": [\"size\", \"date\"], \"old\": {\"size\": 1}}\n"
         "  ],\n"
         "  \"unchanged\": [\"x\", \"y\"],\n"
         "  \"content\": []\n"
         "}\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(JsonDocument(c.document, c.oneLineDepth), c.text) << c.label;
}

TEST(Progress, StaysWithinItsBar) {
    std::string empty = ProgressLine("build", 0, 1000);
    std::string half = ProgressLine("build", 500, 1000);
    std::string full = ProgressLine("build", 1000, 1000);
    std::string over = ProgressLine("build", 5000, 1000);  // a file that grew while being read
    // The percentage is padded to three columns, so the bar starts at the same column from 0% to
    // 100%.
    EXPECT_NE(empty.find("  0% ["), std::string::npos) << empty;
    EXPECT_NE(half.find(" 50% ["), std::string::npos) << half;
    EXPECT_NE(full.find("100% ["), std::string::npos) << full;
    // 5000 of 1000 must give the very line of a finished bar, neither 500% nor a bar drawn past
    // its end.
    EXPECT_EQ(over, full);
    EXPECT_NE(ProgressLine("extract", 0, 0).find("100%"), std::string::npos);  // nothing to do is done
}

TEST(PathPattern, MatchesPathsBelowTheFolder) {
    struct Case {
        const char* pattern;
        const char* path;  // "/" between the names
        bool matches;
    } cases[] = {
        // No separator: the name alone, in any folder.
        {"*.pdb", "App.pdb", true},
        {"*.pdb", "Bin/Deep/App.pdb", true},
        {"*.pdb", "App.pdb.txt", false},
        {"*.PDB", "bin/app.pdb", true},                       // case as Windows ignores it
        {"caf\u00c9.txt", "CAF\u00e9.TXT", true},              // beyond ASCII too
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"?.txt", "\u00e9.txt", true},                         // one character, two UTF-8 bytes
        {"?.txt", "\U0001F600.txt", true},                     // one character, two UTF-16 units
        {"a*b*c", "aXXbYYbc", true},                          // back to the last star
        {"a*b*c", "aXXbYYbd", false},
        {".git", ".git/objects/ab/cdef", true},                // a folder takes what is below it
        {".git", "src/.git/config", true},
        {"*", "anything/at/all", true},
        // With a separator: the whole path from the folder's top.
        {"Bin/*.pdb", "Bin/App.pdb", true},
        {"Bin/*.pdb", "Sub/Bin/App.pdb", false},
        {"Bin\\*.pdb", "Bin/App.pdb", true},                 // "\" separates as well
        {"Bin/*.pdb", "Bin/Deep/App.pdb", false},              // "*" stays within one name
        {"*/App.pdb", "Bin/App.pdb", true},
        {"**/.git/**", ".git/config", true},                   // "**" takes no folder too
        {"**/.git/**", "a/b/.git/refs/heads/main", true},
        {"**/.git/**", "a/b/git/config", false},
        {"**/*.log", "run.log", true},
        {"**/*.log", "x/y/z/run.log", true},
        {"Docs/**/*.tmp", "Docs/a/b/c.tmp", true},
        {"Docs/**/*.tmp", "Other/a/c.tmp", false},
        {"/build.log", "build.log", true},                     // a leading "/": the top only
        {"/build.log", "Sub/build.log", false},
        {"logs/", "logs/today.txt", true},                     // a trailing "/": all below
        {"logs/", "old/logs/today.txt", false},
        {"Settings/User.ini", "Settings/User.ini", true},
        {"Settings/User.ini", "Settings/User.ini.bak", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> parts;
        std::string path = c.path;
        // Matches takes the names one by one, so the path is split first: "Bin/Deep/App.pdb" gives
        // "Bin", "Deep" and "App.pdb". For the last name end is npos, and substr cuts the
        // oversized count at the end of the string. A path without "/" gives one part.
        for (size_t start = 0;;) {
            size_t end = path.find('/', start);
            parts.push_back(path.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        EXPECT_EQ(PathPattern(c.pattern).Matches(parts), c.matches) << c.pattern << " on " << c.path;
    }
}

TEST(PathPattern, RefusesPatternsWithEmptyComponents) {
    // A single leading or trailing separator has a meaning, so only what leaves a component empty
    // is refused: nothing at all, a lone "/", or two separators in a row, even when one is "/" and
    // the other "\".
    for (const char* pattern : {"", "a//b", "/", "\\\\x", "a/\\b"}) {
        SCOPED_TRACE(pattern);
        // The braces matter: PathPattern(pattern) as a statement would declare a new variable
        // named pattern instead of constructing from the string. The constructor itself must
        // throw, before any matching.
        EXPECT_THROW(PathPattern{pattern}, std::invalid_argument);
    }
}
