/*
 * Exercises the in-memory package tree: tags at the front of entry names, child lookup, clearing,
 * and the numbering of file entries across "Files" and "EmptyFiles". Trees are mostly built
 * straight from a nested NodeDesc with MakeTree. The empty-file test instead turns its description
 * into package bytes and reads them back, so its answers hold for a loaded package. Texts are
 * single-byte strings, which is why accented letters appear as raw bytes.
 */
#include <gtest/gtest.h>

#include "package/reader.h"
#include "package/seal.h"
#include "package/upd_object.h"
#include "support/package_builder.h"

// A tag counts when the name starts with "[" and a "]" follows; the path is what comes after the
// first "]". So "[a]b]c" gives "b]c", the unclosed "[x" stays whole, and a bare "[x]" leaves an
// empty path.
TEST(EntryPath, StripsTheEntryTag) {
    const struct { const char* name; const char* path; } cases[] = {
        {"[x]Bin\\App.dll", "Bin\\App.dll"},
        {"[x", "[x"},
        {"Bin[x]\\App.dll", "Bin[x]\\App.dll"},
        {"[a]b]c", "b]c"},
        {"[]App.dll", "App.dll"},
        {"[x]", ""},
        {"", ""},
        {"readme.txt", "readme.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(package::EntryPath(c.name), c.path) << c.name;
}

TEST(UpdObject, LookupsFoldOnlyAsciiLettersAndTakeTheFirstMatch) {
    // "TITLE" and "Title" are equal once folded, as are "Files" and "FILES", so the differing
    // values show which node a lookup stopped at. The lower-case "content" node must itself be
    // found by folding.
    auto root = MakeTree({"", "", "", {
        {"content", "", "", {{"TITLE", "first", "", {}}, {"Title", "second", "", {}}, {"Empty", "", "", {}},
                             {"\xC9t\xE9", "accented", "", {}}}},
        {"Files", "one", "", {}},
        {"FILES", "two", "", {}},
    }});
    EXPECT_EQ(root->GetContentValue("title"), "first");
    EXPECT_EQ(root->GetContentValue("Empty"), "");
    // A missing name reads the same as the present but empty value above, so a caller cannot tell
    // the two apart by GetContentValue.
    EXPECT_EQ(root->GetContentValue("Missing"), "");
    EXPECT_EQ(root->GetFilesNode()->Value, "one");
    // Only a-z fold: an accented capital does not match its small letter.
    EXPECT_EQ(root->GetContentValue("\xE9t\xE9"), "");
    // This differs from the stored C9 74 E9 in the middle byte alone, T against t, so folding
    // makes them equal.
    EXPECT_EQ(root->GetContentValue("\xC9T\xE9"), "accented");
    EXPECT_EQ(root->FindChild("Content")->FindChild("TITLE")->Parent, root->FindChild("Content"));
}

TEST(UpdObject, MissingContentOrFilesBehavesLikeEmpty) {
    auto root = MakeTree({"root", "", "", {}});
    EXPECT_EQ(root->GetContentValue("Title"), "");
    // An absent node is a null pointer, not an exception, so callers have to test it before use; a
    // bad index below does throw.
    EXPECT_EQ(root->GetFilesNode(), nullptr);
    EXPECT_EQ(package::FileEntryCount(*root), 0);
    EXPECT_EQ(root->ChildCount(), 0);
    EXPECT_THROW(root->GetChild(0), std::out_of_range);
}

TEST(UpdObject, ClearChildrenDropsChildrenAndDataButKeepsTexts) {
    auto root = MakeTree({"n", "v", "bytes", {{"a", "", "", {}}, {"b", "", "", {}}}});
    ASSERT_EQ(root->ChildCount(), 2);
    root->ClearChildren();
    EXPECT_EQ(root->ChildCount(), 0);
    // The data becomes null rather than a stream of length 0.
    EXPECT_EQ(root->Data, nullptr);
    EXPECT_EQ(root->Name, "n");
    EXPECT_EQ(root->Value, "v");
}

// The forms an empty file could take. Whatever has no data among the entries of "Files"
// is loose: the wizard installs a file of that name from beside itself (data of length 0
// and a tag change nothing). Only a node of its own, which a program that does not know
// it never reads (it enumerates "Files" alone), can carry one.
TEST(EmptyFiles, OnlyAnEntryOfEmptyFilesIsAnEmptyFileAndNoneOfThemIsLoose) {
    NodeDesc desc = PackageDesc(ValidContentValues(), {{"a.txt", "-1", "x", {}},
                                                       {"zero.txt", "-1", "", {}},
                                                       {"[empty]tagged.txt", "-1", "", {}}});
    // Added to the root's children and not inside "Files", which keeps the count of GetFilesNode()
    // at three.
    desc.children.push_back({"EmptyFiles", "", "", {{"Log\\none.txt", "-1", "", {}}, {"[keep]b.ini", "-1", "", {}}}});
    // Written and read back, as the wizard would load it.
    const std::string file = PackageBytes(desc);
    base::MemoryStream stream(file.data(), file.size());
    std::unique_ptr<package::TUpdContent> root = package::ReadPackageFile(stream);
    EXPECT_EQ(root->GetFilesNode()->ChildCount(), 3) << "what a program that knows no \"EmptyFiles\" sees";

    const struct {
        const char* name;
        bool empty;
        bool loose;
    } expected[] = {
        {"a.txt", false, false},
        {"zero.txt", false, true},
        {"[empty]tagged.txt", false, true},
        {"Log\\none.txt", true, false},
        {"[keep]b.ini", true, false},
    };
    // The two nodes are numbered as one list: 0 to 2 come from "Files", 3 and 4 from "EmptyFiles",
    // so 5 and -1 are the nearest indexes outside it.
    ASSERT_EQ(package::FileEntryCount(*root), 5);
    for (int i = 0; i < 5; ++i) {
        const package::TUpdObject& entry = package::FileEntry(*root, i);
        SCOPED_TRACE(entry.Name);
        EXPECT_EQ(entry.Name, expected[i].name) << "\"Files\" first, then \"EmptyFiles\"";
        // "zero.txt" and "Log\none.txt" have equal values and no data; it is the parent node that
        // makes one loose and the other an empty file.
        EXPECT_EQ(package::IsEmptyFileEntry(entry), expected[i].empty);
        EXPECT_EQ(package::seal::IsLooseEntry(entry), expected[i].loose);
    }
    EXPECT_THROW(package::FileEntry(*root, 5), std::out_of_range);
    EXPECT_THROW(package::FileEntry(*root, -1), std::out_of_range);
    std::vector<const package::TUpdObject*> loose = package::seal::LooseEntries(*root);
    // Stops the test before loose[1] is read from a shorter list. The loose entries keep their
    // order in "Files", so "zero.txt" comes first.
    ASSERT_EQ(loose.size(), 2u);
    EXPECT_EQ(loose[1]->Name, "[empty]tagged.txt");

    // Empty files alone, without a "Files" node.
    auto only = MakeTree({"", "", "", {{"EmptyFiles", "", "", {{"x.txt", "", "", {}}}}}});
    // Without "Files" the numbering starts at once with "EmptyFiles", so index 0 is "x.txt".
    ASSERT_EQ(package::FileEntryCount(*only), 1);
    EXPECT_TRUE(package::IsEmptyFileEntry(package::FileEntry(*only, 0)));
}

// EntryTag returns the brackets too and keeps the case as written. The keep test compares the
// whole tag without regard to case, so a longer word or a space inside the brackets does not
// match.
TEST(EntryTag, KeepIsTheTagKeepInAnyCase) {
    const struct {
        const char* name;
        const char* tag;
        bool keep;
    } cases[] = {
        {"[keep]Settings.ini", "[keep]", true},
        {"[KEEP]Settings.ini", "[KEEP]", true},
        {"[Keep]", "[Keep]", true},
        {"[keeper]Settings.ini", "[keeper]", false},
        {"[ keep]Settings.ini", "[ keep]", false},
        {"keep", "", false},
        {"Settings[keep]\\a.ini", "", false},
        {"[]keep.ini", "[]", false},
        {"[x][keep]a.ini", "[x]", false},  // the tag ends at the first "]"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(package::EntryTag(c.name), c.tag);
        package::TUpdObject entry;
        // A name is enough here: the keep test needs neither a parent node nor data.
        entry.Name = c.name;
        EXPECT_EQ(package::IsKeepEntry(entry), c.keep);
    }
}
