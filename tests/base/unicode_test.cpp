/*
 * Checks conversion between UTF-8 and UTF-16, the validity test, the display form of byte strings
 * and the caseless name comparison, mostly from tables of input and expected result. The
 * converters carry a lone surrogate through as three bytes, which keeps the round trip exact,
 * while IsUtf8 refuses those same bytes.
 */
#include <gtest/gtest.h>

#include "base/unicode.h"

TEST(Unicode, RoundTripsEveryPlaneAndLoneSurrogates) {
    const std::u16string cases[] = {
        u"", u"Data.upd", u"Zażółć gęślą jaźń", u"Пример", u"Ελληνικά", u"更新", u"ＡＢＣ", u"\U0001F600",
        std::u16string(1, char16_t(0xD800)) + u"x", u"x" + std::u16string(1, char16_t(0xDC00)),
    };
    for (const std::u16string& text : cases) {
        EXPECT_EQ(base::Utf16(base::Utf8(text)), text);
        // The length counts UTF-16 units, not code points: U+1F600 is four bytes in UTF-8 and
        // counts as 2.
        EXPECT_EQ(base::Utf16Length(base::Utf8(text)), text.size());
    }
    EXPECT_EQ(base::Utf8(u"Zażółć"), "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87");
}

TEST(Unicode, MalformedBytesBecomeReplacementCharacters) {
    // Each byte that fits no sequence gives its own U+FFFD, so C0 AF gives two. ED A0 80 does
    // decode: 0xD << 12 | 0x20 << 6 | 0 is 0xD800.
    const struct { const char* bytes; bool utf8; std::u16string decoded; } cases[] = {
        {"plain", true, u"plain"},
        {"\xC3\xA9", true, u"\u00E9"},
        {"\xC3", false, u"\uFFFD"},              // cut short
        {"\xC0\xAF", false, u"\uFFFD\uFFFD"},    // overlong "/"
        {"\xED\xA0\x80", false, u"\xD800"},      // a lone surrogate: ours, not UTF-8
        {"\xF4\x90\x80\x80", false, u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"a\xE9z", false, u"a\uFFFDz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::IsUtf8(c.bytes), c.utf8) << c.bytes;
        EXPECT_EQ(base::Utf16(c.bytes), c.decoded) << c.bytes;
    }
}

TEST(Unicode, ShowsLatin1BytesAsText) {
    // E9 followed by a dot is not valid UTF-8, so it is read as Latin-1 U+00E9 and written as C3
    // A9. The valid name below comes back unchanged.
    EXPECT_EQ(base::ShowableText("caf\xE9.txt"), "caf\xC3\xA9.txt");
    EXPECT_EQ(base::ShowableText("caf\xC3\xA9.txt"), "caf\xC3\xA9.txt");
}

TEST(Unicode, ComparesNamesAsTheFileSystemDoes) {
    // Final ς has to match Σ: both have the upper case Σ, whereas lowering Σ gives σ.
    const struct { const char* a; const char* b; bool same; } cases[] = {
        {"Lib\\Core.dll", "LIB\\core.DLL", true},
        {"Zażółć", "ZAŻÓŁĆ", true},
        {"пример", "ПРИМЕР", true},
        {"ёлка", "Ёлка", true},
        {"λόγος", "ΛΌΓΟΣ", true},
        {"ｆｕｌｌ", "ＦＵＬＬ", true},
        {"ÿ", "Ÿ", true},
        {"a", "b", false},
        {"straße", "STRASSE", false},  // no expansion: one code point at a time
        {"更新", "更新", true},
    };
    for (const auto& c : cases) EXPECT_EQ(base::SameName(c.a, c.b), c.same) << c.a << " / " << c.b;
}
