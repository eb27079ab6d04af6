// The package's texts become UTF-8 once, with the code page it names or the one the
// program falls back to, before any check reads them.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "package/package_checks.h"
#include "package/text_decoding.h"
#include "support/package_builder.h"

namespace {

// "Zażółć.txt" in Windows-1250, "Привет.txt" in Windows-1251.
const std::string kPolish1250 = "Za\xBF\xF3\xB3\xE6.txt";
const std::string kPolishUtf8 = "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.txt";
const std::string kCyrillic1251 = "\xCF\xF0\xE8\xE2\xE5\xF2.txt";
const std::string kCyrillicUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt";

// codePage nullptr: the package names none.
std::unique_ptr<package::TUpdContent> Package(const char* codePage, const std::string& entry,
                                              const std::string& title = "Update") {
    std::vector<std::pair<std::string, std::string>> overrides = {{"Title", title}};
    if (codePage) overrides.emplace_back("CodePage", codePage);
    return MakeTree(PackageDesc(ContentValuesWith(overrides), {{entry, "", "\xC5\xBC data", {}}}));
}

}  // namespace

TEST(TextDecoding, NamedCodePageDecodesEveryNameAndValueButNoData) {
    auto root = Package("1250", "[t\xB9g]Dir\\" + kPolish1250, "Writer\x99 \x84" "cytat\x94");
    ASSERT_EQ(package::DecodePackageTexts(*root, 1251), std::nullopt);  // the fallback plays no part
    const package::TUpdObject& entry = package::FileEntry(*root, 0);
    EXPECT_EQ(entry.Name, "[t\xC4\x85g]Dir\\" + kPolishUtf8);
    EXPECT_EQ(root->GetContentValue("Title"), "Writer\xE2\x84\xA2 \xE2\x80\x9E" "cytat\xE2\x80\x9D");
    EXPECT_EQ(root->GetContentValue("CodePage"), "1250");
    std::vector<unsigned char> data = entry.Data->Bytes();
    EXPECT_EQ(std::string(data.begin(), data.end()), "\xC5\xBC data");
}

TEST(TextDecoding, WithoutCodePageTheFallbackReadsTheTexts) {
    const struct {
        std::string entry;
        unsigned fallback;
        std::string decoded;
    } cases[] = {
        {kCyrillic1251, 1251, kCyrillicUtf8},
        {kPolish1250, 1250, kPolishUtf8},
        {"caf\xE9.txt", 1252, "caf\xC3\xA9.txt"},
        {"plain.txt", 932, "plain.txt"},
    };
    for (const auto& c : cases) {
        auto root = Package(nullptr, c.entry);
        ASSERT_EQ(package::DecodePackageTexts(*root, c.fallback), std::nullopt) << c.fallback;
        EXPECT_EQ(package::FileEntry(*root, 0).Name, c.decoded) << c.fallback;
    }
    // Bytes the fallback does not define are read as the ANSI functions read them: no refusal.
    auto root = Package(nullptr, "a\x83");
    EXPECT_EQ(package::DecodePackageTexts(*root, 932), std::nullopt);
}

TEST(TextDecoding, RefusesACodePageThatIsNoNumberOrCannotBeRead) {
    const struct {
        std::string codePage;
        const char* reason;
    } cases[] = {
        {"abc", "(\"abc\") is not a code page number"}, {"", "is not a code page number"},
        {" 1250", "is not a code page number"},         {"1250 ", "is not a code page number"},
        {"-1250", "is not a code page number"},         {"0x4E2", "is not a code page number"},
        {"0", "is not a code page number"},             {"70000", "is not a code page number"},
        {"1200", "code page 1200, which this system cannot read"},
        {"12345", "code page 12345, which this system cannot read"},
    };
    for (const auto& c : cases) {
        auto root = Package(c.codePage.c_str(), kPolish1250);
        std::optional<std::string> refusal = package::DecodePackageTexts(*root, 1252);
        ASSERT_TRUE(refusal) << c.codePage;
        EXPECT_NE(refusal->find(c.reason), std::string::npos) << *refusal;
    }
}

TEST(TextDecoding, BytesInvalidInTheNamedCodePageRefuseThePackage) {
    auto root = Package("932", "Dir\\a\x83");
    std::optional<std::string> refusal = package::DecodePackageTexts(*root, 1252);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("the name \"Dir\\a\xC2\x83\" below \"Files\" is not a text of code page 932"),
              std::string::npos)
        << *refusal;
    root = Package("65001", "ok.txt", "caf\xE9");
    refusal = package::DecodePackageTexts(*root, 1252);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("the value of \"Title\" \"caf\xC3\xA9\""), std::string::npos) << *refusal;
    // Bytes that the system's own tables read without an error, by best fit or as a
    // control: refused natively and under Wine alike.
    const struct {
        const char* codePage;
        std::string title;
        std::string shown;
    } cases[] = {
        {"20127", "caf\xE9", "caf\xC3\xA9"},  // Windows' table: "cafi"
        {"1252", "caf\x81", "caf\xC2\x81"},   // undefined: Windows reads U+0081
    };
    for (const auto& c : cases) {
        root = Package(c.codePage, "ok.txt", c.title);
        refusal = package::DecodePackageTexts(*root, 1252);
        ASSERT_TRUE(refusal) << c.codePage;
        const std::string expected = "\"Title\" \"" + c.shown + "\" below \"Content\" is not a text of code page ";
        EXPECT_NE(refusal->find(expected + c.codePage), std::string::npos) << *refusal;
    }
}

// The trail bytes of 表 (0x95 0x5C) and ソ (0x83 0x5C) are the byte of "\". Read as bytes,
// "データ\表.txt" would hold two separators, "Aソ" end in one and "表..表" hold a ".."
// component; decoded they are one folder and one file, a file, and a file, and pass.
TEST(TextDecoding, ShiftJisTrailBytesNeverSplitAPath) {
    const struct {
        std::string bytes;
        std::string utf8;
        bool bytesLookRefused;
    } cases[] = {
        {"\x83\x66\x81\x5B\x83\x5E\\\x95\x5C.txt", "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\\\xE8\xA1\xA8.txt", false},
        {"A\x83\x5C", "A\xE3\x82\xBD", true},
        {"\x95\x5C..\x95\x5C", "\xE8\xA1\xA8..\xE8\xA1\xA8", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        auto root = Package("932", c.bytes);
        EXPECT_EQ(package::FindPackageProblem(*root).has_value(), c.bytesLookRefused);
        ASSERT_EQ(package::DecodePackageTexts(*root, 1252), std::nullopt);
        EXPECT_EQ(package::FileEntry(*root, 0).Name, c.utf8);
        EXPECT_EQ(package::FindPackageProblem(*root), std::nullopt);
    }
}
