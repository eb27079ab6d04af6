#include "package/features.h"

#include <gtest/gtest.h>

#include "support/package_builder.h"

TEST(Features, ACodePageValueIsTheCodePageFeature) {
    auto plain = MakeTree(PackageDesc(ValidContentValues(), {{"a.txt", "-1", "x", {}}}));
    EXPECT_TRUE(package::FeaturesUsed(*plain).empty());
    auto withCodePage = MakeTree(PackageDesc(ContentValuesWith({{"CodePage", "1251"}}), {{"a.txt", "-1", "x", {}}}));
    EXPECT_EQ(package::FeaturesUsed(*withCodePage), std::vector<std::string>{"codepage"});
}

// AppliesTo and Remove each need a program that knows them: an older one would install
// the update on any base, or leave the removed files in place.
TEST(Features, AppliesToAndRemoveAreFeaturesWhenTheyListSomething) {
    const struct {
        std::vector<std::pair<std::string, std::string>> values;
        std::vector<std::string> features;
    } cases[] = {
        {{{"AppliesTo", "1.0;"}}, {"appliesto"}},
        {{{"Remove", "old.dll;"}}, {"remove"}},
        {{{"AppliesTo", "(none)"}, {"Remove", "old.dll;"}, {"CodePage", "1250"}}, {"codepage", "appliesto", "remove"}},
        {{{"AppliesTo", " "}, {"Remove", " ; "}}, {}},
    };
    for (const auto& c : cases) {
        auto root = MakeTree(PackageDesc(ContentValuesWith(c.values), {{"a.txt", "-1", "x", {}}}));
        EXPECT_EQ(package::FeaturesUsed(*root), c.features);
    }
}

TEST(Features, TheFirstFeatureAProgramLacksIsNamed) {
    EXPECT_EQ(package::MissingFeature({"codepage", "remove"}, {"codepage"}), "remove");
    EXPECT_EQ(package::MissingFeature({"codepage"}, {}), "codepage");
    EXPECT_EQ(package::MissingFeature({"codepage"}, {"remove", "codepage"}), std::nullopt);
    EXPECT_EQ(package::MissingFeature({}, {}), std::nullopt);
}
