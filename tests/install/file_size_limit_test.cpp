// Run only by the ctest test "install.FileSizeLimit", which starts this program under a
// file size limit of a few MiB (see CMakeLists.txt): a write that hits the limit must
// fail cleanly, as on a full disk.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/memory_stream.h"
#include "install/file_writer.h"
#include "install/win_test_support.h"
#include "support/temp_dir.h"

TEST(FileSizeLimit, AWriteBeyondTheLimitFailsAndKeepsTheOldFile) {
    TempDir temp;
    std::string target = temp.File("big.bin");
    WriteFileBytes(target, "old content");

    std::string huge(32 * 1024 * 1024, 'h');
    base::MemoryStream tooBig(huge.data(), huge.size());
    EXPECT_FALSE(install::WriteStreamToFile(tooBig, target, -1));
    EXPECT_EQ(ReadFileBytes(target), "old content");
    EXPECT_EQ(FolderEntries(temp.Path().string()), std::vector<std::string>{"big.bin"});

    // Below the limit the same target is written: the limit is what failed.
    std::string small(64 * 1024, 's');
    base::MemoryStream fits(small.data(), small.size());
    EXPECT_TRUE(install::WriteStreamToFile(fits, target, -1));
    EXPECT_EQ(ReadFileBytes(target), small);
}
