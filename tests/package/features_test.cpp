/*
 * Checks which features a package asks of the program that installs it, and how a lacking one is
 * found. Most tests describe a tree, build it with MakeTree and compare what package::FeaturesUsed
 * returns with the expected names; another hands plain name lists to package::MissingFeature. The
 * names are compared as vectors, so their order is part of what is tested.
 */
#include "package/features.h"

#include <gtest/gtest.h>

#include "support/package_builder.h"

// The two trees differ in the CodePage value alone, so the feature can come from nothing else.
TEST(Features, ACodePageValueIsTheCodePageFeature) {
    auto plain = MakeTree(PackageDesc(ValidContentValues(), {{"a.txt", "-1", "x", {}}}));
    EXPECT_TRUE(package::FeaturesUsed(*plain).empty());
    auto withCodePage = MakeTree(PackageDesc(ContentValuesWith({{"CodePage", "1251"}}), {{"a.txt", "-1", "x", {}}}));
    EXPECT_EQ(package::FeaturesUsed(*withCodePage), std::vector<std::string>{"codepage"});
}

TEST(Features, AMachineWideKeyIsItsOwnFeature) {
    // The root name counts when a backslash and a subkey follow it; "HKLM" alone and a path that
    // names no root are not machine-wide.
    const struct {
        const char* regRoot;
        bool machineWide;
    } cases[] = {{"HKLM\\Software\\P", true}, {"HKLM32\\Software\\P", true}, {"HKEY_LOCAL_MACHINE\\S", true},
                 {"Software\\P", false}, {"HKLM", false}};
    for (const auto& c : cases) {
        auto tree = MakeTree(PackageDesc(ContentValuesWith({{"RegRoot", c.regRoot}}), {{"a.txt", "-1", "x", {}}}));
        EXPECT_EQ(package::FeaturesUsed(*tree),
                  c.machineWide ? std::vector<std::string>{"machine-wide"} : std::vector<std::string>{})
            << c.regRoot;
    }
}

// AppliesTo and Remove each need a program that knows them: an older one would install
// the update on any base, or leave the removed files in place.
TEST(Features, AppliesToAndRemoveAreFeaturesWhenTheyListSomething) {
    // The third case gives CodePage last but expects "codepage" first: the order is that of
    // FeaturesUsed, not of the values.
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
    // The needed features come first, the program's own second: "codepage" is found there, so
    // "remove" is returned.
    EXPECT_EQ(package::MissingFeature({"codepage", "remove"}, {"codepage"}), "remove");
    EXPECT_EQ(package::MissingFeature({"codepage"}, {}), "codepage");
    EXPECT_EQ(package::MissingFeature({"codepage"}, {"remove", "codepage"}), std::nullopt);
    EXPECT_EQ(package::MissingFeature({}, {}), std::nullopt);
}

TEST(Features, EmptyFilesAndKeepAreFeaturesOnlyWhereAnEntryUsesThem) {
    // The tag is matched in either case but must be exactly "[keep]". A loose entry without data
    // does not count as an empty file.
    const struct {
        const char* label;
        std::vector<NodeDesc> files;
        std::vector<NodeDesc> emptyFiles;
        std::vector<std::string> features;
    } cases[] = {
        {"an empty file", {{"a.txt", "-1", "x", {}}}, {{"e.txt", "-1", "", {}}}, {"emptyfiles"}},
        {"an empty file alone", {}, {{"e.txt", "-1", "", {}}}, {"emptyfiles"}},
        {"a node without an entry the wizard installs", {{"a.txt", "-1", "x", {}}}, {{"", "-1", "", {}}}, {}},
        {"a kept file", {{"[keep]User.ini", "-1", "x", {}}}, {}, {"keep"}},
        {"a kept loose file", {{"[KEEP]User.ini", "-1", "", {}}}, {}, {"keep"}},
        {"a kept empty file", {}, {{"[keep]User.ini", "-1", "", {}}}, {"emptyfiles", "keep"}},
        {"another tag", {{"[keeper]User.ini", "-1", "x", {}}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        NodeDesc desc = PackageDesc(ValidContentValues(), c.files);
        // The node is added in each case, even without children, so its presence alone must not
        // give "emptyfiles".
        desc.children.push_back({"EmptyFiles", "", "", c.emptyFiles});
        EXPECT_EQ(package::FeaturesUsed(*MakeTree(desc)), c.features);
    }
}
