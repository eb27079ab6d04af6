#include <gtest/gtest.h>

#include "package/package_checks.h"
#include "support/package_builder.h"

namespace {

std::unique_ptr<package::TUpdContent> WithValue(const std::string& key, const std::string& value,
                                                std::vector<NodeDesc> files = {}) {
    return MakeTree(PackageDesc(ContentValuesWith({{key, value}}), files));
}

}  // namespace

TEST(PackageChecks, ProductTypeNotations) {
    const struct { const char* text; bool accepted; } cases[] = {
        {"0", true}, {"15", true}, {"100", true}, {"2147483647", true}, {" 7", true}, {"$64", true},
        {"0x64", true}, {"16", false}, {"99", false}, {"-1", false}, {"7 ", false}, {"abc", false},
        {"", false}, {"$80000000", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!package::FindPackageProblem(*WithValue("ProductType", c.text)), c.accepted) << '"' << c.text << '"';
    auto values = ValidContentValues();
    values.erase(values.begin());
    EXPECT_TRUE(package::FindPackageProblem(*MakeTree(PackageDesc(values, {})))) << "missing ProductType";
}

TEST(PackageChecks, EveryMandatoryValueMustBePresentButABlankCounts) {
    EXPECT_FALSE(package::FindPackageProblem(*MakeTree(PackageDesc(ValidContentValues(), {}))));
    for (const char* key : package::kMandatoryValues) {
        EXPECT_TRUE(package::FindPackageProblem(*WithValue(key, ""))) << key;
        EXPECT_FALSE(package::FindPackageProblem(*WithValue(key, " "))) << key;
    }
    EXPECT_TRUE(package::FindPackageProblem(*MakeTree(NodeDesc{"", "", "", {}}))) << "no Content node";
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
        EXPECT_EQ(!package::FindPackageProblem(*WithValue("Title", "T", {{c.name, "", "x", {}}})), c.safe) << c.name;
}

// Names Windows would read as a device, as another name, or not at all.
TEST(PackageChecks, EntryNamesThatWindowsReadsAsSomethingElse) {
    const struct { std::string path; const char* reason; } refused[] = {
        {"NUL", "device NUL"}, {"nul", "device NUL"}, {"bin\\nul.dll", "device NUL"}, {"Nul .txt", "device NUL"},
        {"nul.tar.gz", "device NUL"}, {"CON", "device CON"}, {"con.txt", "device CON"}, {"PRN.log", "device PRN"},
        {"aux", "device AUX"}, {"COM1", "device COM1"}, {"com9.x", "device COM9"}, {"Com0", "device COM0"},
        {"LPT1.txt", "device LPT1"}, {"lpt5", "device LPT5"}, {"CONOUT$", "device CONOUT$"},
        {"conin$.txt", "device CONIN$"}, {"COM\xC2\xB9", "device COM\xC2\xB9"}, {"lpt\xC2\xB2.txt", "device LPT\xC2\xB2"},
        {"sub\\COM\xC2\xB3\\x.dll", "device COM\xC2\xB3"}, {"nul\\x.txt", "device NUL"},
        {"a.", "ending in a dot or a blank"}, {"a ", "ending in a dot or a blank"},
        {"dir.\\x", "ending in a dot or a blank"}, {"nul.txt.", "ending in a dot or a blank"},
        {".", "only dots and blanks"}, {" ", "only dots and blanks"}, {". .\\x", "only dots and blanks"},
        {"a\\\\b", "empty component"}, {"a\\", "empty component"}, {"...", "\"..\""}, {".. \\x", "\"..\""},
        {std::string("a\0b", 3), "control character 0x00"}, {"a\x01", "control character 0x01"},
        {"a\x1F" "b", "control character 0x1F"}, {"a\x7F" "b", "control character 0x7F"},
        {"a\tb", "control character 0x09"}, {"a<b", "\"<\""}, {"a>b", "\">\""}, {"a\"b", "\"\"\""},
        {"a|b", "\"|\""}, {"a?b", "\"?\""}, {"*.dll", "\"*\""}, {"bin/app.dll", "\"/\""},
        {"a:b", "\":\""}, {"\\x", "starts with"},
    };
    for (const auto& c : refused) {
        std::optional<std::string> problem = package::EntryPathProblem(c.path);
        ASSERT_TRUE(problem) << c.path;
        EXPECT_NE(problem->find(c.reason), std::string::npos) << c.path << ": " << *problem;
    }
    // Close to the devices and to the refused forms, but ordinary files.
    for (const char* path : {"NULL", "nul_", "connect.dll", "CON1", "COM10", "LPT", "COMA", "auxiliary.txt",
                             "CONOUT", "CONOUT$x", "x.nul", "bin\\cond\\..x", ".profile", "a.b.c", " lead",
                             "x\\.hidden", "COM\xC2\xB4", "LPT\xC2\xB9\xC2\xB9", "COM\xB9", "\xC3\xA9t\xC3\xA9.txt", "a$b"}) {
        EXPECT_FALSE(package::EntryPathProblem(path)) << path << ": " << package::EntryPathProblem(path).value_or("");
    }
}

TEST(PackageChecks, ProblemNamesTheEntry) {
    std::optional<std::string> problem =
        package::FindPackageProblem(*WithValue("Title", "T", {{"[t]Bin\\nul.dll", "", "x", {}}}));
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, "the file entry \"[t]Bin\\nul.dll\" has the component \"nul.dll\", which Windows opens as the "
                        "device NUL");
}
