// The pieces of updpack that carry known answers: SHA-256, MS-DOS dates, Latin-1 and
// the JSON escaping and layout.
#include <gtest/gtest.h>

#include <climits>
#include <numeric>
#include <string>
#include <vector>

#include "base/memory_stream.h"
#include "updpack/dos_date.h"
#include "updpack/json.h"
#include "updpack/latin1.h"
#include "updpack/progress.h"
#include "updpack/sha256.h"

using namespace updpack;

TEST(Sha256, KnownAnswers) {
    std::string all;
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
        EXPECT_EQ(whole.FinalHex(), c.digest) << c.message.size() << " bytes at once";
        // The same bytes in uneven pieces must give the same digest.
        Sha256 pieces;
        for (size_t at = 0, step = 1; at < c.message.size(); at += step, step = step % 70 + 7)
            pieces.Update(c.message.data() + at, std::min(step, c.message.size() - at));
        EXPECT_EQ(pieces.FinalHex(), c.digest) << c.message.size() << " bytes in pieces";
    }
}

TEST(Sha256, AMillionAs) {
    Sha256 hash;
    std::string chunk(1000, 'a');
    for (int i = 0; i < 1000; ++i) hash.Update(chunk.data(), chunk.size());
    EXPECT_EQ(hash.FinalHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// From the start whatever the position, in pieces, each told to the progress.
TEST(Sha256, OfAStreamFromItsStartWithProgress) {
    struct Counted final : ByteProgress {
        std::vector<int64_t> pieces;
        void Advance(int64_t bytes) override { pieces.push_back(bytes); }
    } progress;
    std::string million(1000000, 'a');
    base::MemoryStream data(million.data(), million.size());
    data.Seek(123456);
    EXPECT_EQ(HexDigest(Sha256OfStream(data, &progress)),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_GT(progress.pieces.size(), 1u);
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
    for (const Case& c : cases) {
        EXPECT_EQ(PackDosDateTime(c.when), c.packed) << c.text;
        EXPECT_EQ(FormatDosDateTime(c.packed), c.text);
    }
    // DOS time holds seconds in steps of two.
    EXPECT_EQ(FormatDosDateTime(PackDosDateTime({2021, 3, 4, 5, 6, 9})), "2021-03-04 05:06:08");
}

TEST(DosDate, RefusesWhatItCannotHold) {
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
        EXPECT_FALSE(UnpackDosDateTime(v).has_value()) << v;
        EXPECT_EQ(FormatDosDateTime(v), "-") << v;
    }
}

TEST(Latin1, ConvertsTheCharactersItHolds) {
    EXPECT_EQ(Utf8ToLatin1("plain ASCII"), "plain ASCII");
    EXPECT_EQ(Utf8ToLatin1("Caf\xC3\xA9 cr\xC3\xA8me"), "Caf\xE9 cr\xE8me");
    EXPECT_EQ(Utf8ToLatin1("\xC3\xBF\xC2\xA0\xC2\x80"), "\xFF\xA0\x80");
    EXPECT_EQ(Utf8ToLatin1(std::string("a\0b", 3)), std::string("a\0b", 3));
    std::string every;
    for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
    EXPECT_EQ(Utf8ToLatin1(Latin1ToUtf8(every)), every);
}

TEST(Latin1, RefusesWhatItCannotHold) {
    struct Case {
        const char* utf8;
        const char* message;
    } cases[] = {
        {"\xE2\x82\xAC", "U+20AC"},        // euro sign, beyond Latin-1
        {"ok \xF0\x9F\x98\x80", "U+1F600"},
        {"\xC3", "not valid UTF-8"},       // cut short
        {"\xC3(", "not valid UTF-8"},      // continuation missing
        {"\xC0\xAF", "not valid UTF-8"},   // overlong "/"
        {"\xED\xA0\x80", "not valid UTF-8"},  // a surrogate
        {"\xF4\x90\x80\x80", "not valid UTF-8"},  // past U+10FFFF
        {"\xE9t\xE9", "not valid UTF-8"},  // Latin-1 bytes passed off as UTF-8
        {"\x80", "not valid UTF-8"},
    };
    for (const Case& c : cases) {
        try {
            Utf8ToLatin1(c.utf8);
            ADD_FAILURE() << "accepted " << c.utf8;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(Json, EscapesEveryByteThatIsNotPrintableAscii) {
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
    };
    for (const Case& c : cases) EXPECT_EQ(JsonDocument(JsonText(c.text)), c.json + std::string("\n"));
}

TEST(Json, LaysOutContainersOfScalarsOnOneLineAndTheRestOnePerLine) {
    const Json node = {{"name", "n"},
                       {"data", {{"size", 3}, {"sha256", nullptr}}},
                       {"children", Json::array({Json{{"name", "c"}, {"children", Json::array()}}})}};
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
    EXPECT_NE(empty.find("  0% ["), std::string::npos) << empty;
    EXPECT_NE(half.find(" 50% ["), std::string::npos) << half;
    EXPECT_NE(full.find("100% ["), std::string::npos) << full;
    EXPECT_EQ(over, full);
    EXPECT_NE(ProgressLine("extract", 0, 0).find("100%"), std::string::npos);  // nothing to do is done
}
