// Texts of Windows code pages and UTF-8: natively through iconv, under Wine through the
// system's tables; the same answers from both.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/code_page.h"

namespace {

struct Known {
    unsigned codePage;
    std::string bytes;
    std::string utf8;
};

const Known kKnown[] = {
    {1252, "Writer\x99 \x96 \x93quoted\x94 \x80", "Writer\xE2\x84\xA2 \xE2\x80\x93 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC"},
    {1250, "Za\xBF\xF3\xB3\xE6 g\xEA\x9C" "l\xB9 ja\x9F\xF1", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84"},
    {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {1253, "\xC1\xE8\xDE\xED\xE1", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1"},
    // Shift-JIS: the trail bytes of "表" and "ソ" are 0x5C, the byte of "\".
    {932, "\x83\x66\x81\x5B\x83\x5E\\\x95\x5C.txt", "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\\\xE8\xA1\xA8.txt"},
    {932, "\x83\x5C", "\xE3\x82\xBD"},
    {65001, "\xC5\xBC\xE2\x84\xA2", "\xC5\xBC\xE2\x84\xA2"},
    {1252, "plain", "plain"},
    {20127, "plain ~\x7F", "plain ~\x7F"},
    {932, "", ""},
};

}  // namespace

TEST(CodePage, DecodesAndEncodesKnownTexts) {
    for (const Known& k : kKnown) {
        SCOPED_TRACE(std::to_string(k.codePage) + ": " + k.utf8);
        EXPECT_TRUE(base::IsUsableCodePage(k.codePage));
        EXPECT_EQ(base::DecodeCodePage(k.bytes, k.codePage, true), k.utf8);
        EXPECT_EQ(base::DecodeCodePage(k.bytes, k.codePage, false), k.utf8);
        std::optional<base::UnencodableCharacter> failure;
        EXPECT_EQ(base::EncodeCodePage(k.utf8, k.codePage, failure), k.bytes);
        EXPECT_FALSE(failure);
    }
}

// The same refusals natively (iconv) and under Wine (the system's tables), which read
// some of these bytes without an error of their own.
TEST(CodePage, StrictDecodingRefusesBytesTheCodePageDoesNotDefine) {
    const struct {
        unsigned codePage;
        std::string bytes;
        std::string kept;  // ASCII that reads the same either way
    } cases[] = {
        {932, "ab\x83", "ab"},    // a lead byte whose trail byte is missing
        {65001, "a\xC3(", "a"},   // a UTF-8 sequence cut short
        {65001, "\xE9t\xE9", "t"},
        {20127, "caf\xE9", "caf"},  // US-ASCII: Windows' table reads it as "cafi"
        {20127, "a\x80", "a"},      // and this as "a" and U+0000
        {20127, "\xFF.txt", ".txt"},
        {1252, "a\x81", "a"},       // undefined: Windows reads U+0081
        {1252, "x\x9D", "x"},
        {1250, "a\x98", "a"},
        {1251, "a\x98", "a"},
        {1253, "a\xAA", "a"},
        {932, "a\x80", "a"},
        {28591, "a\x85", "a"},      // ISO-8859-1 defines it, as the C1 control NEL
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + ": " + c.bytes);
        EXPECT_EQ(base::DecodeCodePage(c.bytes, c.codePage, true), std::nullopt);
        // As the ANSI functions read it: something is made of it, the ASCII stays.
        std::optional<std::string> lenient = base::DecodeCodePage(c.bytes, c.codePage, false);
        ASSERT_TRUE(lenient);
        EXPECT_NE(lenient->find(c.kept), std::string::npos) << *lenient;
    }
}

// No best fit: "ż" never becomes "z", "Ж" never "?".
TEST(CodePage, EncodingNamesTheFirstCharacterTheCodePageLacks) {
    const struct {
        unsigned codePage;
        std::string utf8;
        std::string character;
        size_t offset;
    } cases[] = {
        {1252, "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", "\xC5\xBC", 2},
        {1250, "ok \xD0\x96", "\xD0\x96", 3},
        {1251, "\xCE\x91", "\xCE\x91", 0},
        {1252, "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3", "\xEF\xBC\xA1", 0},  // full-width "ＡＢＣ", never "ABC"
        {932, "x\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 1},
        {1252, "ab\xE9", "\xE9", 2},  // not UTF-8: the bad byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + ": " + c.utf8);
        std::optional<base::UnencodableCharacter> failure;
        EXPECT_EQ(base::EncodeCodePage(c.utf8, c.codePage, failure), "");
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->character, c.character);
        EXPECT_EQ(failure->offset, c.offset);
    }
}

TEST(CodePage, OnlyCodePagesThatKeepAsciiAreUsable) {
    for (unsigned codePage : {1250u, 1251u, 1252u, 1253u, 932u, 65001u}) EXPECT_TRUE(base::IsUsableCodePage(codePage)) << codePage;
    // UTF-16, EBCDIC, none at all, and numbers no code page has.
    for (unsigned codePage : {1200u, 37u, 0u, 1u, 65000u, 99999u}) EXPECT_FALSE(base::IsUsableCodePage(codePage)) << codePage;
    EXPECT_EQ(base::DecodeCodePage("abc", 12345, false), std::nullopt);
}

TEST(CodePage, CodePointNames) {
    EXPECT_EQ(base::CodePointName("\xE2\x84\xA2"), "U+2122");
    EXPECT_EQ(base::CodePointName("A"), "U+0041");
    EXPECT_EQ(base::CodePointName("\xF0\x9F\x98\x80"), "U+1F600");
}

// A text updpack writes is one the wizard reads back: no character a strict decode refuses.
TEST(CodePage, EncodingRefusesTheC1ControlsButInUtf8) {
    for (unsigned codePage : {1252u, 1250u, 28591u, 20127u}) {
        SCOPED_TRACE(codePage);
        std::optional<base::UnencodableCharacter> failure;
        EXPECT_EQ(base::EncodeCodePage("ab\xC2\x81", codePage, failure), "");
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->character, "\xC2\x81");
        EXPECT_EQ(failure->offset, 2u);
    }
    std::optional<base::UnencodableCharacter> failure;
    EXPECT_EQ(base::EncodeCodePage("ab\xC2\x81", 65001, failure), "ab\xC2\x81");
    EXPECT_FALSE(failure);
    EXPECT_EQ(base::DecodeCodePage("ab\xC2\x81", 65001, true), "ab\xC2\x81");
}
