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
        {".UPDATE-BACKUP\\x", false}, {"[t].update-backup\\0123456789ABCDEF\\1.old", false},
        {"Bin\\~upd0123456789ABCDEF-3.tmp", false}, {"Bin\\.update-backup\\x", true},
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

// A file where another entry needs a folder can never install: the earlier one is
// written and the later one fails. Folded as Windows compares names; tags are no part
// of the path; order does not matter.
TEST(PackageChecks, AFileThatIsAlsoAnotherEntrysFolderIsRefused) {
    const struct {
        std::vector<const char*> names;
        const char* file;  // the pair named, or none when the entries can all be installed
        const char* folder;
    } cases[] = {
        {{"a", "a\\b"}, "a", "a\\b"},
        {{"a\\b", "a"}, "a", "a\\b"},
        {{"a", "A\\b"}, "a", "A\\b"},
        {{"x\\Bin", "[t]x\\bin\\App.dll"}, "x\\Bin", "[t]x\\bin\\App.dll"},
        {{"[t]a", "z", "a\\b\\c\\d"}, "[t]a", "a\\b\\c\\d"},
        {{"a\\b\\c", "A\\B"}, "A\\B", "a\\b\\c"},
        {{"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89\\x"}, "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89\\x"},  // été, ÉTÉ
        {{"\xD0\xB4", "\xD0\x94\\x"}, "\xD0\xB4", "\xD0\x94\\x"},  // д, Д
        // A file next to a folder whose name it starts, the same file twice, a folder
        // shared: all fine.
        {{"a", "a b\\c", "a!\\c", "ab\\c", "a.txt"}, nullptr, nullptr},
        {{"a", "A", "a"}, nullptr, nullptr},
        {{"d\\a", "d\\b", "D\\c\\e"}, nullptr, nullptr},
        {{"", "x\\y"}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<NodeDesc> files;
        for (const char* name : c.names) files.push_back({name, "", "x", {}});
        std::optional<std::string> problem = package::FindPackageProblem(*WithValue("Title", "T", files));
        SCOPED_TRACE(c.names.front());
        if (!c.file) {
            EXPECT_FALSE(problem) << *problem;
            continue;
        }
        ASSERT_TRUE(problem);
        EXPECT_EQ(*problem, package::FileFolderClashText(c.file, c.folder));
        EXPECT_NE(problem->find(std::string("\"") + c.file + "\""), std::string::npos) << *problem;
    }
}

// Windows names hold up to 255 UTF-16 units; a path up to 32,767 in the "\\?\" form,
// of which an entry may take all but the room for a folder. Counted in UTF-16 units,
// not bytes: 255 two-byte letters pass, 128 four-byte ones (two units each) do not.
TEST(PackageChecks, LengthsAreCountedInUtf16Units) {
    std::string cyrillic255, emoji128;
    for (int i = 0; i < 255; ++i) cyrillic255 += "\xD0\xB4";
    for (int i = 0; i < 128; ++i) emoji128 += "\xF0\x9F\x98\x80";
    std::string longest;  // components of 200 units up to the bound exactly
    while (longest.size() + 201 <= package::kMaxEntryPathUnits) longest += std::string(200, 'p') + "\\";
    longest += std::string(package::kMaxEntryPathUnits - longest.size(), 'q');
    ASSERT_EQ(longest.size(), package::kMaxEntryPathUnits);
    const struct {
        std::string path;
        const char* reason;  // none: accepted
    } cases[] = {
        {std::string(255, 'n'), nullptr},
        {"dir\\" + std::string(255, 'n') + ".txt", "component of 259 UTF-16 units"},
        {std::string(256, 'n'), "component of 256 UTF-16 units"},
        {cyrillic255, nullptr},
        {cyrillic255 + "\xD0\xB4", "component of 256 UTF-16 units"},
        {emoji128, "component of 256 UTF-16 units"},
        {longest, nullptr},
        {longest + "q", "is 32508 UTF-16 units long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 40));
        std::optional<std::string> problem = package::EntryPathProblem(c.path);
        if (!c.reason) {
            EXPECT_FALSE(problem) << *problem;
        } else {
            ASSERT_TRUE(problem);
            EXPECT_NE(problem->find(c.reason), std::string::npos) << *problem;
        }
    }
    // The start-up check names the entry.
    std::optional<std::string> problem =
        package::FindPackageProblem(*WithValue("Title", "T", {{"[t]" + std::string(300, 'n'), "", "x", {}}}));
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->starts_with("the file entry \"[t]" + std::string(300, 'n') + "\" has a component of 300"))
        << *problem;
}

// The Folder page adds the folder to the longest entry, counted in UTF-16 units, not bytes.
TEST(PackageChecks, TheLongestEntryInUtf16Units) {
    auto root = WithValue("Title", "T",
                          {{"a\\b.txt", "", "x", {}}, {"[tag]\xD0\xB4\xD0\xB4\xD0\xB4\xD0\xB4\\c", "", "x", {}}, {"", "", "", {}}});
    EXPECT_EQ(package::LongestEntryPathUnits(*root), 7u) << "a\\b.txt: 7 units; the tagged path: 10 bytes, 6 units";
    EXPECT_EQ(package::LongestEntryPathUnits(*MakeTree(PackageDesc(ValidContentValues(), {}))), 0u);
}

// Empty files are entries like all others: the same path checks, the same clashes with
// a file of "Files"; and one that carries bytes is not empty.
TEST(PackageChecks, EmptyFilesAreCheckedAsEveryEntryAndCarryNoData) {
    const struct {
        const char* label;
        NodeDesc empty;
        const char* problem;  // nullptr: accepted
    } cases[] = {
        {"an empty file", {"Log\\none.txt", "-1", "", {}}, nullptr},
        {"a path outside", {"..\\none.txt", "-1", "", {}}, "the file entry \"..\\none.txt\" has a \"..\" component"},
        {"a file of Files as its folder", {"a.txt\\none.txt", "-1", "", {}},
         "the file entries \"a.txt\" and \"a.txt\\none.txt\" cannot both be installed"},
        {"bytes", {"none.txt", "-1", "xyz", {}}, "the empty file entry \"none.txt\" carries 3 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        NodeDesc desc = PackageDesc(ValidContentValues(), {{"a.txt", "-1", "x", {}}});
        desc.children.push_back({"EmptyFiles", "", "", {c.empty}});
        std::optional<std::string> problem = package::FindPackageProblem(*MakeTree(desc));
        if (!c.problem) {
            EXPECT_EQ(problem, std::nullopt);
            continue;
        }
        ASSERT_TRUE(problem);
        EXPECT_TRUE(problem->starts_with(c.problem)) << *problem;
    }
}

// The names a run makes in the folder itself: an entry or a Remove path of that name
// would write over, or remove, the run's own backup or temporary file.
TEST(PackageChecks, NamesTheRunMakesItselfAreRefusedInAnyCase) {
    const struct {
        std::string path;
        const char* reason;  // nullptr: an ordinary name
    } cases[] = {
        {".update-backup", "lies in the folder \".update-backup\", where the wizard keeps the backup of its runs"},
        {".UPDATE-BACKUP\\x", "lies in the folder \".UPDATE-BACKUP\""},
        {".Update-Backup\\0123456789ABCDEF\\journal", "lies in the folder \".Update-Backup\""},
        {"~upd0123456789ABCDEF-3.tmp", "has the component \"~upd0123456789ABCDEF-3.tmp\", a name of the wizard's own"},
        {"Bin\\Sub\\~UPD0123456789abcdef-12.TMP", "\"~UPD0123456789abcdef-12.TMP\""},
        {"~upd0000000000000000-0.tmp\\x.dll", "\"~upd0000000000000000-0.tmp\""},  // as a folder too
        {"Bin\\.update-backup\\x", nullptr},  // only the installation folder's own
        {"update-backup\\x", nullptr},
        {".update-backups\\x", nullptr},
        {".update-backup.txt", nullptr},
        {"~upd0123456789ABCDE-3.tmp", nullptr},    // 15 digits
        {"~upd0123456789ABCDEF0-3.tmp", nullptr},  // 17
        {"~upd0123456789ABCDEG-3.tmp", nullptr},
        {"~upd0123456789ABCDEF-.tmp", nullptr},
        {"~upd0123456789ABCDEF-3a.tmp", nullptr},
        {"~upd0123456789ABCDEF-3.tmp.txt", nullptr},
        {"upd0123456789ABCDEF-3.tmp", nullptr},
        {"~upd0123456789ABCDEF_3.tmp", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::optional<std::string> problem = package::EntryPathProblem(c.path);
        if (!c.reason) {
            EXPECT_FALSE(problem) << *problem;
            continue;
        }
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find(c.reason), std::string::npos) << *problem;
        // The load and updpack verify refuse such a package, naming the entry.
        const std::optional<std::string> refusal =
            package::FindPackageProblem(*WithValue("Title", "T", {{c.path, "", "x", {}}}));
        ASSERT_TRUE(refusal);
        EXPECT_TRUE(refusal->starts_with("the file entry \"" + c.path + "\" ")) << *refusal;
    }
}
