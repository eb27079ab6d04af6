/*
 * Checks small text and number helpers against fixed results. What they give for unusual input is
 * part of the contract: a fallback for a refused number, a placeholder left standing when
 * arguments run out, -1 for a division by zero. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "base/text.h"

using base::StrToIntDef;

// No accepted row expects -99, so that value can only be the fallback. Hexadecimal is read as a
// 32-bit pattern, so $FFFFFFFF gives -1; $100000000 no longer fits and is refused, while leading
// zeros do no harm.
TEST(StrToIntDef, AcceptedAndRefusedNotations) {
    const struct { const char* text; int32_t expected; } cases[] = {
        {"0", 0}, {"15", 15}, {"100", 100}, {"2147483647", 2147483647}, {" 7", 7}, {"   +7", 7},
        {"-1", -1}, {"-2147483648", INT32_MIN}, {"$64", 100}, {"x64", 100}, {"X64", 100}, {"0x64", 100},
        {"0X64", 100}, {"$ff", 255}, {"$FFFFFFFF", -1}, {"$80000000", INT32_MIN}, {"$7FFFFFFF", 2147483647},
        {"007", 7},
        // refused: give the fallback
        {"7 ", -99}, {"", -99}, {" ", -99}, {"abc", -99}, {"2147483648", -99}, {"-2147483649", -99},
        {"$100000000", -99}, {"$", -99}, {"0x", -99}, {"$-1", -99}, {"-$10", -99}, {"1e3", -99},
        {"+", -99}, {"\t7", -99}, {"99999999999999999999", -99}, {"$0000000000000000001", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.text, -99), c.expected) << '"' << c.text << '"';
}

// Text put in is not searched again: the %s inside A%sB stays and takes no argument.
TEST(Format, FillsPlaceholdersUnchanged) {
    EXPECT_EQ(base::Format("Welcome to %s.  Install %s?", {"A%sB", "100%"}), "Welcome to A%sB.  Install 100%?");
    EXPECT_EQ(base::Format("no placeholder", {"x"}), "no placeholder");
    EXPECT_EQ(base::Format("%s and %s", {"one"}), "one and %s");
}

// 100 * 65536 / 200000 is 32.768 and gives 33; -1 * 1 / 2 gives -1, not 0. A divisor of 0 gives -1
// as well.
TEST(MulDiv, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(base::MulDiv(100, 1, 2), 50);
    EXPECT_EQ(base::MulDiv(49, 100, 50), 98);
    EXPECT_EQ(base::MulDiv(1, 1, 2), 1);
    EXPECT_EQ(base::MulDiv(-1, 1, 2), -1);
    EXPECT_EQ(base::MulDiv(100, 65536, 200000), 33);
    EXPECT_EQ(base::MulDiv(5, 5, 0), -1);
    EXPECT_EQ(base::MulDiv64(int64_t{3} << 31, 100, int64_t{6} << 31), 50) << "byte counts beyond 2 GiB";
}

TEST(SameTextAndTrim, FoldOnlyAsciiAndStripControls) {
    EXPECT_TRUE(base::SameText("Files", "fILES"));
    EXPECT_FALSE(base::SameText("\xE9", "\xC9"));
    EXPECT_FALSE(base::SameText("File", "Files"));
    EXPECT_EQ(base::Trim(" \t lib\\x.dll \r\n"), "lib\\x.dll");
    EXPECT_EQ(base::Trim("  "), "");
}

TEST(NumberTexts, PadToTheirWidthAndKeepEveryDigit) {
    EXPECT_EQ(base::ZeroPadded(7, 3), "007");
    EXPECT_EQ(base::ZeroPadded(2026, 2), "2026") << "a wider number is never cut";
    EXPECT_EQ(base::ZeroPadded(0, 4), "0000");
    EXPECT_EQ(base::HexNumber(0xABCDEF0123456789ULL, 16, true), "ABCDEF0123456789");
    EXPECT_EQ(base::HexNumber(0xABCDEF0123456789ULL, 16), "abcdef0123456789");
    EXPECT_EQ(base::HexNumber(0x2A, 8), "0000002a");
    EXPECT_EQ(base::HexNumber(0, 4), "0000");
}
