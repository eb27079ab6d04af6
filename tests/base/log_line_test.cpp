#include <gtest/gtest.h>

#include "base/log_line.h"

TEST(LogLine, StampsEachRecordAndKeepsItOnOneLine) {
    const base::LogTime time{2026, 3, 7, 9, 5, 4, 27};
    const struct { const char* text; const char* line; } cases[] = {
        {"Package: C:\\setup\\Data.upd", "2026-03-07 09:05:04.027 Package: C:\\setup\\Data.upd\r\n"},
        {"", "2026-03-07 09:05:04.027 \r\n"},
        {"failed: Access is denied.\r\n", "2026-03-07 09:05:04.027 failed: Access is denied.\r\n"},
        {"two\r\n\r\nlines\tand a tab", "2026-03-07 09:05:04.027 two lines and a tab\r\n"},
        {"caf\xe9 100%s", "2026-03-07 09:05:04.027 caf\xe9 100%s\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::LogLine(time, c.text), c.line) << c.text;
    EXPECT_EQ(base::LogLine({1999, 12, 31, 23, 59, 59, 999}, "x"), "1999-12-31 23:59:59.999 x\r\n");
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
