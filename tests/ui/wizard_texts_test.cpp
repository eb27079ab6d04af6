// The wizard's composed messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/wizard_texts.h"

TEST(SkippedFilesMessage, NamesTheFirstTenAndCountsTheRest) {
    std::vector<std::string> files;
    for (int i = 1; i <= 12; ++i) files.push_back("C:\\P\\f" + std::to_string(i) + ".dll");
    // With two files there is no counting line: one blank line parts the list from the closing
    // advice.
    EXPECT_EQ(ui::wizard_texts::SkippedFilesMessage({files.begin(), files.begin() + 2}, "Demo Writer"),
              "The update was installed, but these files were skipped and are still the old ones:\r\n\r\n"
              "C:\\P\\f1.dll\r\nC:\\P\\f2.dll\r\n\r\n"
              "The patch level was not recorded. Close Demo Writer and run the update again.");
    std::string ten;
    // Each name brings its own line end, so the single line break after the list makes the blank
    // line.
    for (int i = 1; i <= 10; ++i) ten += "C:\\P\\f" + std::to_string(i) + ".dll\r\n";
    // Ten is the boundary: all are named, and no "and 0 more" appears.
    EXPECT_EQ(ui::wizard_texts::SkippedFilesMessage({files.begin(), files.begin() + 10}, "X"),
              "The update was installed, but these files were skipped and are still the old ones:\r\n\r\n" + ten +
                  "\r\nThe patch level was not recorded. Close X and run the update again.");
    // Twelve files: f1 to f10 are named, and 12 - 10 = 2 are counted.
    EXPECT_EQ(ui::wizard_texts::SkippedFilesMessage(files, "X"),
              "The update was installed, but these files were skipped and are still the old ones:\r\n\r\n" + ten +
                  "and 2 more\r\n\r\nThe patch level was not recorded. Close X and run the update again.");
}
