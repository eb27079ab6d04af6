// AppliesTo: the patch levels an update may be installed on.
#include "package/applies_to.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "package/package_checks.h"
#include "support/package_builder.h"

using Levels = std::vector<std::string>;

// Blanks around an item go, and one semicolon at the end closes the last item. In "1.0;;" the
// second semicolon therefore closes an empty item, which is refused, while a blank text is just an
// empty list. Repeated levels are kept.
TEST(AppliesTo, LevelsAreSeparatedBySemicolonsAndAnEmptyItemIsRefused) {
    const struct {
        const char* text;
        Levels levels;
        bool refused;
    } cases[] = {
        {"1.0", {"1.0"}, false},
        {"1.0;", {"1.0"}, false},
        {" 1.0 ; 1.1 ;", {"1.0", "1.1"}, false},
        {"1.0;1.1", {"1.0", "1.1"}, false},
        {"(none); 2", {"(none)", "2"}, false},
        {"2.1 Update 3;", {"2.1 Update 3"}, false},  // blanks inside a level stay
        {"a;a", {"a", "a"}, false},
        {"", {}, false},
        {"   ", {}, false},
        {"1.0;;1.1", {}, true},
        {"1.0; ;", {}, true},
        {";1.0", {}, true},
        {";", {}, true},
        {" ; ", {}, true},
        {"1.0;;", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const package::AppliesToList list = package::ParseAppliesTo(c.text);
        // A refused list is expected to give no levels at all, not those read before the empty
        // item.
        EXPECT_EQ(list.levels, c.levels);
        EXPECT_EQ(list.problem.has_value(), c.refused);
        if (list.problem) {
            EXPECT_NE(list.problem->find("AppliesTo"), std::string::npos) << *list.problem;
            EXPECT_NE(list.problem->find("empty item"), std::string::npos) << *list.problem;
        }
    }
}

// Levels compare exactly (free texts with no order); "(none)" is the installation on
// which nothing is recorded, and an empty list takes every level.
TEST(AppliesTo, AnInstallationLevelIsAmongTheLevelsOrNot) {
    // The trailing blank matters in "1.0 " and the case in "7a", but "(none)" is matched in either
    // case. It stands for a missing and for an empty recorded value alike.
    const struct {
        Levels levels;
        std::optional<std::string> installed;
        bool applies;
    } cases[] = {
        {{"1.0"}, "1.0", true},
        {{"1.0", "1.1"}, "1.1", true},
        {{"1.0"}, "1.1", false},
        {{"1.0"}, "0.9", false},
        {{"1.0"}, "1.0 ", false},
        {{"7a"}, "7A", false},
        {{"1.0"}, std::nullopt, false},
        {{"(none)"}, std::nullopt, true},
        {{"(NONE)"}, std::nullopt, true},
        {{"(none)"}, "", true},  // an empty recorded value is no level
        {{"(none)"}, "1.0", false},
        {{"(none)", "1.0"}, "1.0", true},
        {{}, "anything", true},
        {{}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(package::LevelsText(c.levels) + " / " + package::LevelText(c.installed));
        EXPECT_EQ(package::AppliesToLevel(c.levels, c.installed), c.applies);
    }
}

TEST(AppliesTo, TextsForMessages) {
    // Joined with "; " and without a closing semicolon, the text is one that ParseAppliesTo takes.
    EXPECT_EQ(package::LevelsText({"1.0", "(none)"}), "1.0; (none)");
    EXPECT_EQ(package::LevelText(std::nullopt), "(none)");
    EXPECT_EQ(package::LevelText(std::string()), "(none)");
    EXPECT_EQ(package::LevelText(std::string("2.1")), "2.1");
}

// The package is refused where the wizard checks every package: a malformed list never
// reaches the Folder page.
TEST(AppliesTo, AMalformedListRefusesThePackage) {
    auto withList = [](const std::string& text) {
        return MakeTree(PackageDesc(ContentValuesWith({{"AppliesTo", text}}), {{"a.txt", "", "x", {}}}));
    };
    EXPECT_EQ(package::FindPackageProblem(*withList("1.0; 1.1;")), std::nullopt);
    EXPECT_EQ(package::AppliesToLevels(*withList("1.0; 1.1;")), (Levels{"1.0", "1.1"}));
    const std::optional<std::string> problem = package::FindPackageProblem(*withList("1.0;;1.1"));
    // Stops the test when there is no problem, since the next check dereferences it.
    ASSERT_TRUE(problem);
    // Items count from 1: "1.0" is item 1 and the nothing between the two semicolons is item 2.
    EXPECT_NE(problem->find("\"AppliesTo\" (\"1.0;;1.1\") has an empty item (item 2)"), std::string::npos) << *problem;
    // AppliesToLevels gives the same empty list for a malformed value as for a missing one, and
    // AppliesToLevel lets an empty list take any level. So it is the refusal by FindPackageProblem
    // that keeps a malformed list from meaning "installs anywhere".
    EXPECT_TRUE(package::AppliesToLevels(*withList("1.0;;1.1")).empty());
    EXPECT_TRUE(package::AppliesToLevels(*MakeTree(PackageDesc(ValidContentValues(), {}))).empty());
}
