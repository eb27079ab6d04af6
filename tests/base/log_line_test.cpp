#include <gtest/gtest.h>

#include "base/log_line.h"

TEST(LogLine, StampsEachRecordAndKeepsItOnOneLine) {
    const base::LogTime time{2026, 3, 7, 9, 5, 4, 27};
    const struct { const char* text; const char* line; } cases[] = {
        {"Package: C:\\setup\\Data.upd", "2026-03-07 09:05:04.027 Package: C:\\setup\\Data.upd\r\n"},
        {"", "2026-03-07 09:05:04.027 \r\n"},
        {"failed: Access is denied.\r\n", "2026-03-07 09:05:04.027 failed: Access is denied.\r\n"},
        {"caf\xe9 100%s", "2026-03-07 09:05:04.027 caf\xe9 100%s\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::LogLine(time, c.text), c.line) << c.text;
    EXPECT_EQ(base::LogLine({1999, 12, 31, 23, 59, 59, 999}, "x"), "1999-12-31 23:59:59.999 x\r\n");
}

// A package's title, a path or a command line may hold any control character: each is
// written as its code point, so that no text starts a record of its own or drives the
// terminal the log is read on. "\" and UTF-8 stay as they are.
TEST(LogLine, ControlCharactersAreWrittenAsTheirCodePoints) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"two\r\n\r\nlines\tand a tab", "two<U+000D><U+000A><U+000D><U+000A>lines<U+0009>and a tab"},
        {"Title\r\n2026-03-07 09:05:04.027 Outcome: installed",
         "Title<U+000D><U+000A>2026-03-07 09:05:04.027 Outcome: installed"},
        {"bell\x07 esc\x1B[2J del\x7F", "bell<U+0007> esc<U+001B>[2J del<U+007F>"},
        {std::string("nul\0byte", 8), "nul<U+0000>byte"},
        {"\x01\x1F", "<U+0001><U+001F>"},
        {"csi\xC2\x9B" "2J nel\xC2\x85 \xC2\x80", "csi<U+009B>2J nel<U+0085> <U+0080>"},  // C1 controls in UTF-8
        // Kept: Windows paths, a written-out escape, and UTF-8 whose bytes include 0x80-0x9F.
        {"C:\\x07\\<U+0007>", "C:\\x07\\<U+0007>"},
        {"\xC2\xA0\xC3\xA9t\xC3\xA9 \xE2\x80\x9C\xE2\x84\xA2\xE2\x80\x9D \xF0\x9F\x98\x80 \xD0\x9F",
         "\xC2\xA0\xC3\xA9t\xC3\xA9 \xE2\x80\x9C\xE2\x84\xA2\xE2\x80\x9D \xF0\x9F\x98\x80 \xD0\x9F"},
        // Only line breaks at the very end are dropped (the system's error texts end in one).
        {"end\t\r\n", "end<U+0009>"},
        {"\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string line = base::LogLine({2026, 3, 7, 9, 5, 4, 27}, c.text);
        EXPECT_EQ(line, "2026-03-07 09:05:04.027 " + c.shown + "\r\n");
        EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 2) << "one line";
    }
}

TEST(LogLine, FileDatesReadAsTheWriterReadsThem) {
    const struct { int32_t packed; const char* text; } cases[] = {
        // 2021-07-14 09:30:12, packed by hand: (41<<25)|(7<<21)|(14<<16)|(9<<11)|(30<<5)|6
        {0x52EE4BC6, "2021-07-14 09:30:12"},
        {0x00210000, "1980-01-01 00:00:00"},
        {0x7F9FBF7D, "2043-12-31 23:59:58"},
        {-1, "the time of writing"},
        {static_cast<int32_t>(0x80210000), "the time of writing"},  // 2044: negative as a signed number
        {0x00200000, "the time of writing"},  // day 0
        {0x01A10000, "the time of writing"},  // month 13
        {0x005D0000, "1980-02-29 00:00:00"},  // a leap year
        {0x025D0000, "the time of writing"},  // 1981-02-29 is no date
        {0x0021C000, "the time of writing"},  // hour 24
    };
    for (const auto& c : cases) EXPECT_EQ(base::FileDateText(c.packed), c.text) << std::hex << c.packed;
}
