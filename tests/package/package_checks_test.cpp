#include <gtest/gtest.h>

#include "package/package_checks.h"
#include "support/package_builder.h"

namespace {

std::unique_ptr<TUpdContent> WithValue(const std::string& key, const std::string& value,
                                        std::vector<NodeDesc> files = {}) {
    auto values = ValidContentValues();
    for (auto& [k, v] : values)
        if (k == key) v = value;
    return MakeTree(PackageDesc(values, files));
}

}  // namespace

TEST(PackageChecks, ProductTypeNotations) {
    const struct { const char* text; bool accepted; } cases[] = {
        {"0", true}, {"15", true}, {"100", true}, {"2147483647", true}, {" 7", true}, {"$64", true},
        {"0x64", true}, {"16", false}, {"99", false}, {"-1", false}, {"7 ", false}, {"abc", false},
        {"", false}, {"$80000000", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!FindPackageProblem(*WithValue("ProductType", c.text)), c.accepted) << '"' << c.text << '"';
    auto values = ValidContentValues();
    values.erase(values.begin());
    EXPECT_TRUE(FindPackageProblem(*MakeTree(PackageDesc(values, {})))) << "missing ProductType";
}

TEST(PackageChecks, EveryMandatoryValueMustBePresentButABlankCounts) {
    EXPECT_FALSE(FindPackageProblem(*MakeTree(PackageDesc(ValidContentValues(), {}))));
    for (const char* key : kMandatoryValues) {
        EXPECT_TRUE(FindPackageProblem(*WithValue(key, ""))) << key;
        EXPECT_FALSE(FindPackageProblem(*WithValue(key, " "))) << key;
    }
    EXPECT_TRUE(FindPackageProblem(*MakeTree(NodeDesc{"", "", "", {}}))) << "no Content node";
}

TEST(PackageChecks, EntryPathsMustStayInsideTheFolder) {
    const struct { const char* name; bool safe; } cases[] = {
        {"bin\\app.dll", true}, {"[tag]bin\\app.dll", true}, {"", true}, {"[x]", true}, {"a..b\\c", true},
        {"..\\evil.dll", false}, {"bin\\..\\..\\evil.dll", false}, {"[t]..\\evil.dll", false},
        {"C:\\Windows\\evil.dll", false}, {"C:evil.dll", false}, {"\\evil.dll", false},
        {"\\\\server\\share\\x", false}, {"bin\\x.txt:stream", false}, {"../evil", false},
        {"bin/../../evil", false}, {"... \\x", false}, {"/etc/passwd", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!FindPackageProblem(*WithValue("Title", "T", {{c.name, "", "x", {}}})), c.safe) << c.name;
}
