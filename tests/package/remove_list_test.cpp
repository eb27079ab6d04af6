// Remove: the files of the previous release that the new one no longer has.
#include "package/remove_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/package_checks.h"
#include "support/package_builder.h"

using Paths = std::vector<std::string>;

// ParseRemoveList trims each item, skips blank ones and drops a path already listed, comparing
// without regard to case even for é and É. An error in one item empties the whole result:
// "ok.txt;bad*.txt;" yields no paths, although ok.txt alone would pass. The last item needs its
// semicolon too, so a list that was cut short is refused instead of naming a shortened path; only
// blanks may follow the last semicolon.
TEST(RemoveList, PathsEndWithASemicolonAndPassTheEntryNameCheck) {
    const struct {
        const char* text;
        Paths paths;
        const char* problem;  // part of the reason; nullptr: taken
    } cases[] = {
        {"Lib\\legacy.dll;", {"Lib\\legacy.dll"}, nullptr},
        {" a.txt ;; sub dir\\b.dat;", {"a.txt", "sub dir\\b.dat"}, nullptr},
        {"a.txt; ", {"a.txt"}, nullptr},
        // Each file once, the first spelling kept; names compare as the file system's do.
        {"a.txt;b.txt;a.txt;", {"a.txt", "b.txt"}, nullptr},
        {"Dir\\x.dll; DIR\\X.DLL ;dir\\x.dll;", {"Dir\\x.dll"}, nullptr},
        {"\xC3\xA9t\xC3\xA9.txt;\xC3\x89T\xC3\x89.TXT;", {"\xC3\xA9t\xC3\xA9.txt"}, nullptr},  // été, ÉTÉ
        {"a.txt;a.txt.bak;a;", {"a.txt", "a.txt.bak", "a"}, nullptr},
        {"a.txt;a.txt;..\\b;", {}, "\"..\" component"},
        {"", {}, nullptr},
        {" ; ;", {}, nullptr},
        {"a.txt;b.txt", {}, "ends in \"b.txt\" without a \";\""},
        {"a.txt", {}, "ends in \"a.txt\" without a \";\""},
        {"..\\evil.dll;", {}, "\"..\" component"},
        {"a\\..\\..\\b;", {}, "\"..\" component"},
        {"\\Windows\\x.dll;", {}, "starts with \"\\\""},
        {"C:\\x.dll;", {}, "\":\""},
        {"a.txt:stream;", {}, "\":\""},
        {"a/b.txt;", {}, "\"/\""},
        {"Bin\\nul.dll;", {}, "device NUL"},
        {"ok.txt;bad*.txt;", {}, "\"*\""},
        {"a.txt;.Update-Backup\\0123456789ABCDEF\\1.old;", {}, "where the wizard keeps the backup of its runs"},
        {"Bin\\~upd0123456789ABCDEF-0.tmp;", {}, "the wizard's own temporary files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const package::RemoveList list = package::ParseRemoveList(c.text);
        EXPECT_EQ(list.paths, c.paths);
        // ASSERT leaves the test at the first mismatch, which keeps the dereferences of
        // list.problem below from touching an empty optional.
        ASSERT_EQ(list.problem.has_value(), c.problem != nullptr) << list.problem.value_or("");
        if (c.problem) {
            // Each reason has to name the content value as well as the fault, since the same
            // entry-name faults can come from other texts of a package.
            EXPECT_NE(list.problem->find("\"Remove\""), std::string::npos) << *list.problem;
            EXPECT_NE(list.problem->find(c.problem), std::string::npos) << *list.problem;
        }
    }
}

// The same list is read in two ways: FindPackageProblem reports why a package is refused, and
// RemovePaths gives the paths to act on.
TEST(RemoveList, AnUnsafePathRefusesThePackageAndTheTextRoundTrips) {
    // Builds a package with one file entry, a.txt, and the given text as its Remove value.
    auto withList = [](const std::string& text) {
        return MakeTree(PackageDesc(ContentValuesWith({{"Remove", text}}), {{"a.txt", "", "x", {}}}));
    };
    EXPECT_EQ(package::FindPackageProblem(*withList("Lib\\old.dll;b.txt;")), std::nullopt);
    EXPECT_EQ(package::RemovePaths(*withList("Lib\\old.dll;b.txt;")), (Paths{"Lib\\old.dll", "b.txt"}));
    const std::optional<std::string> problem = package::FindPackageProblem(*withList("ok.txt;..\\up.txt;"));
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("names \"..\\up.txt\""), std::string::npos) << *problem;
    // A refused list gives no paths at all, not even ok.txt, so a caller that skipped the check
    // would still remove nothing.
    EXPECT_TRUE(package::RemovePaths(*withList("ok.txt;..\\up.txt;")).empty());

    const Paths paths = {"Lib\\old.dll", "b c.txt"};
    // The writer puts a semicolon after the last path too, because the parser refuses an
    // unterminated item.
    EXPECT_EQ(package::RemoveListText(paths), "Lib\\old.dll;b c.txt;");
    EXPECT_EQ(package::ParseRemoveList(package::RemoveListText(paths)).paths, paths);
}

// A Remove list is bounded as the package's records are, counting every listed path: a
// tiny package of a million repeated paths is refused at once, not checked path by path.
TEST(RemoveList, MorePathsThanAPackageMayHoldEntriesAreRefused) {
    // Reserving the full length up front avoids repeated reallocation; the largest text here takes
    // 6,000,000 bytes.
    auto repeated = [](const std::string& item, size_t times) {
        std::string text;
        text.reserve(item.size() * times);
        for (size_t i = 0; i < times; ++i) text += item;
        return text;
    };
    const struct {
        const char* label;
        std::string text;
        // Counts distinct paths, while the bound counts listed ones: kMaxRemovePaths copies of
        // a.txt are taken and shrink to 1, and one copy more is refused with 0 paths.
        size_t paths;  // when taken
        bool refused;
    } cases[] = {
        {"the bound, one path", repeated("a.txt;", package::kMaxRemovePaths), 1, false},
        {"the bound, blanks and empty items not counted", repeated("a.txt; ;", package::kMaxRemovePaths), 1, false},
        {"one more", repeated("a.txt;", package::kMaxRemovePaths + 1), 0, true},
        {"a million", repeated("A.TXT;", 1'000'000), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const package::RemoveList list = package::ParseRemoveList(c.text);
        EXPECT_EQ(list.paths.size(), c.paths);
        ASSERT_EQ(list.problem.has_value(), c.refused) << list.problem.value_or("");
        if (c.refused) {
            // The whole message is compared, number included, so a changed bound needs a change
            // here as well.
            EXPECT_EQ(*list.problem,
                      "the content value \"Remove\" lists more than 500000 paths; no package holds more files than that");
        }
    }
}
