#include "package/features.h"

#include <gtest/gtest.h>

#include "support/package_builder.h"

TEST(Features, ACodePageValueIsTheCodePageFeature) {
    auto plain = MakeTree(PackageDesc(ValidContentValues(), {{"a.txt", "-1", "x", {}}}));
    EXPECT_TRUE(package::FeaturesUsed(*plain).empty());
    auto withCodePage = MakeTree(PackageDesc(ContentValuesWith({{"CodePage", "1251"}}), {{"a.txt", "-1", "x", {}}}));
    EXPECT_EQ(package::FeaturesUsed(*withCodePage), std::vector<std::string>{"codepage"});
}

TEST(Features, AMachineWideKeyIsItsOwnFeature) {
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

TEST(Features, TheFirstFeatureAProgramLacksIsNamed) {
    EXPECT_EQ(package::MissingFeature({"codepage", "remove"}, {"codepage"}), "remove");
    EXPECT_EQ(package::MissingFeature({"codepage"}, {}), "codepage");
    EXPECT_EQ(package::MissingFeature({"codepage"}, {"remove", "codepage"}), std::nullopt);
    EXPECT_EQ(package::MissingFeature({}, {}), std::nullopt);
}
