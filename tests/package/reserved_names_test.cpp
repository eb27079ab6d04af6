// The names a run makes in the installation folder, which the entry-name check refuses.
#include "package/reserved_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// The run number is written as 16 uppercase hex digits padded with zeros, the index in plain
// decimal. The loops take both ends of the run number's range, so the recognizer has to accept
// whatever the maker produces.
TEST(ReservedNames, EveryTemporaryFileNameOfARunIsKnownAsOne) {
    EXPECT_EQ(package::TemporaryFileName(0xABC, 3), "~upd0000000000000ABC-3.tmp");
    for (uint64_t runId : {uint64_t{0}, uint64_t{0xABC}, uint64_t{0x0123456789ABCDEF}, ~uint64_t{0}})
        for (size_t index : {size_t{0}, size_t{7}, size_t{123456}, size_t{4294967295u}}) {
            const std::string name = package::TemporaryFileName(runId, index);
            EXPECT_TRUE(package::IsTemporaryFileName(name)) << name;
            // The whole name must match: one character more at the end or a missing "~" makes it
            // an ordinary name.
            EXPECT_FALSE(package::IsTemporaryFileName(name + "x")) << name;
            EXPECT_FALSE(package::IsTemporaryFileName(name.substr(1))) << name;
        }
}

TEST(ReservedNames, TheBackupFolderIsAPathsFirstComponentInAnyCase) {
    for (const char* inside : {".update-backup", ".UPDATE-BACKUP\\x", ".update-backup\\0000000000000ABC\\1.old"})
        EXPECT_TRUE(package::IsInBackupFolder(inside)) << inside;
    // The component is compared whole, so ".update-backups" stays outside although it begins with
    // the folder's name.
    for (const char* outside : {"update-backup\\x", "Bin\\.update-backup\\x", ".update-backups", ""})
        EXPECT_FALSE(package::IsInBackupFolder(outside)) << outside;
}
