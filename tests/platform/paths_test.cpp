/*
 * Pins down how a path is cut in two: the separator stays with the folder, so folder and name
 * joined give the path back.
 */
#include <gtest/gtest.h>

#include "platform/paths.h"

TEST(Paths, SplitAtTheLastBackslashOrColon) {
    const struct { const char* path; const char* folder; const char* name; } cases[] = {
        {"C:\\Apps\\Prod\\Demo.exe", "C:\\Apps\\Prod\\", "Demo.exe"},
        {"C:Demo.exe", "C:", "Demo.exe"},
        {"Demo.exe", "", "Demo.exe"},
        {"sub\\", "sub\\", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ExtractFilePath(c.path), c.folder) << c.path;
        EXPECT_EQ(platform::ExtractFileName(c.path), c.name) << c.path;
    }
    EXPECT_EQ(platform::IncludeTrailingPathDelimiter("C:\\Apps"), "C:\\Apps\\");
    EXPECT_EQ(platform::IncludeTrailingPathDelimiter("C:\\"), "C:\\");
    // An empty folder turns into "\", the root of the current drive, and no longer means the
    // current folder.
    EXPECT_EQ(platform::IncludeTrailingPathDelimiter(""), "\\");
}
