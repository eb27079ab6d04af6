#include <gtest/gtest.h>

#include "base/long_paths.h"

// A network path trades its two leading backslashes for the prefix: \\server\share becomes
// \\?\UNC\server\share.
TEST(LongPaths, ExtendedLengthFormOfDriveAndNetworkPaths) {
    const struct { const char* path; const char* extended; } cases[] = {
        {"C:\\Product\\a.txt", "\\\\?\\C:\\Product\\a.txt"},
        {"c:\\", "\\\\?\\c:\\"},
        {"\\\\server\\share\\Product", "\\\\?\\UNC\\server\\share\\Product"},
        // Already extended, a device, relative or drive-relative: the prefix would change their meaning.
        {"\\\\?\\C:\\Product", "\\\\?\\C:\\Product"},
        {"\\\\?\\UNC\\server\\share", "\\\\?\\UNC\\server\\share"},
        {"\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},
        {"Product\\a.txt", "Product\\a.txt"},
        {"C:a.txt", "C:a.txt"},
        {"\\Product", "\\Product"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(base::ExtendedLengthPath(c.path), c.extended) << c.path;
}

// The network form needs its two backslashes put back, not just the prefix cut off; UNC is
// recognised in either case.
TEST(LongPaths, WithoutExtendedPrefixGivesTheDriveOrNetworkForm) {
    const struct { const char* path; const char* plain; } cases[] = {
        {"\\\\?\\C:\\Product", "C:\\Product"},
        {"\\\\?\\UNC\\server\\share\\a", "\\\\server\\share\\a"},
        {"\\\\?\\unc\\server\\share", "\\\\server\\share"},
        {"C:\\Product", "C:\\Product"},
        {"\\\\server\\share", "\\\\server\\share"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::WithoutExtendedPrefix(c.path), c.plain) << c.path;
}

// A matching start of the text is not enough: C:\Product2\a begins with C:\Product, but the next
// character is no backslash, so it is outside. The folder counts as within itself, and case is
// folded beyond ASCII too, as the Polish, Cyrillic and full-width rows show.
TEST(LongPaths, WithinFolderOnlyAtAComponentBoundaryAndWithoutCase) {
    const struct { const char* path; const char* folder; bool within; } cases[] = {
        {"C:\\Product\\Templates\\a.dwt", "C:\\Product", true},
        {"C:\\Product", "C:\\Product", true},
        {"C:\\Product\\", "C:\\Product", true},
        {"C:\\Product\\a", "C:\\Product\\", true},
        {"c:\\PRODUCT\\a", "C:\\product", true},
        {"C:\\ZAŻÓŁĆ\\a", "C:\\zażółć", true},
        {"C:\\ПРОДУКТ\\a", "C:\\продукт", true},
        {"C:\\Ｐｒｏｄｕｃｔ\\a", "C:\\ｐｒｏｄｕｃｔ", true},
        {"C:\\Product2\\a", "C:\\Product", false},
        {"C:\\Produc", "C:\\Product", false},
        {"C:\\Windows\\System32\\a.dll", "C:\\Product", false},
        {"D:\\Product\\a", "C:\\Product", false},
        {"C:\\a", "C:\\", true},
        // Each side in any of the system's forms.
        {"\\\\?\\C:\\Product\\a", "C:\\Product", true},
        {"C:\\Product\\a", "\\\\?\\C:\\Product", true},
        {"\\\\?\\C:\\Product2", "\\\\?\\C:\\Product", false},
        {"\\\\?\\UNC\\server\\share\\Product\\a", "\\\\server\\share\\Product", true},
        {"\\\\server\\share\\Product\\a", "\\\\?\\UNC\\server\\share\\Product", true},
        {"\\\\?\\UNC\\server\\share\\Products", "\\\\?\\UNC\\server\\share\\Product", false},
        {"\\\\?\\UNC\\other\\share\\Product\\a", "\\\\server\\share\\Product", false},
        // A folder of nothing holds nothing.
        {"C:\\a", "", false},
        {"C:\\a", "\\", false},
    };
    for (const auto& c : cases) EXPECT_EQ(base::IsWithinFolder(c.path, c.folder), c.within) << c.path << " in " << c.folder;
}
