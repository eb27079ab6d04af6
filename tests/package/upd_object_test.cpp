#include <gtest/gtest.h>

#include "package/upd_object.h"
#include "support/package_builder.h"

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
    auto root = MakeTree({"", "", "", {
        {"content", "", "", {{"TITLE", "first", "", {}}, {"Title", "second", "", {}}, {"Empty", "", "", {}},
                             {"\xC9t\xE9", "accented", "", {}}}},
        {"Files", "one", "", {}},
        {"FILES", "two", "", {}},
    }});
    EXPECT_EQ(root->GetContentValue("title"), "first");
    EXPECT_EQ(root->GetContentValue("Empty"), "");
    EXPECT_EQ(root->GetContentValue("Missing"), "");
    EXPECT_EQ(root->GetFilesNode()->Value, "one");
    // Only a-z fold: an accented capital does not match its small letter.
    EXPECT_EQ(root->GetContentValue("\xE9t\xE9"), "");
    EXPECT_EQ(root->GetContentValue("\xC9T\xE9"), "accented");
    EXPECT_EQ(root->FindChild("Content")->FindChild("TITLE")->Parent, root->FindChild("Content"));
}

TEST(UpdObject, MissingContentOrFilesBehavesLikeEmpty) {
    auto root = MakeTree({"root", "", "", {}});
    EXPECT_EQ(root->GetContentValue("Title"), "");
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
    EXPECT_EQ(root->Data, nullptr);
    EXPECT_EQ(root->Name, "n");
    EXPECT_EQ(root->Value, "v");
}
