/*
 * Checks how a path splits into folder and file name and how a folder gets its closing backslash.
 */
#include <gtest/gtest.h>

#include "base/paths.h"

TEST(Paths, SplitAtTheLastBackslashOrColon) {
    const struct { const char* path; const char* folder; const char* name; } cases[] = {
        {"C:\\Apps\\Prod\\Demo.exe", "C:\\Apps\\Prod\\", "Demo.exe"},
        {"C:Demo.exe", "C:", "Demo.exe"},
        {"Demo.exe", "", "Demo.exe"},
        {"sub\\", "sub\\", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::ExtractFilePath(c.path), c.folder) << c.path;
        EXPECT_EQ(base::ExtractFileName(c.path), c.name) << c.path;
    }
    EXPECT_EQ(base::IncludeTrailingPathDelimiter("C:\\Apps"), "C:\\Apps\\");
    EXPECT_EQ(base::IncludeTrailingPathDelimiter("C:\\"), "C:\\");
    // An empty path becomes the root of the current drive, not the current folder.
    EXPECT_EQ(base::IncludeTrailingPathDelimiter(""), "\\");
}
