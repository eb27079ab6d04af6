// The Required list: further files that a valid installation folder holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/required_list.h"

using Items = std::vector<std::string>;

// Unlike the Remove list, this one refuses nothing: text after the last semicolon is dropped, so
// "a.dll;b.dll" gives only a.dll. Repeated items stay, control characters are trimmed like blanks,
// and other bytes pass through undecoded.
TEST(RequiredList, ItemsEndWithASemicolonAndAreTrimmed) {
    const struct {
        const char* list;
        Items items;
    } cases[] = {
        {" lib\\x.dll ;;  y.dat;", {"lib\\x.dll", "y.dat"}},
        {"a.dll;b.dll", {"a.dll"}},
        {" ; ;;  ;", {}},
        {"", {}},
        {"no semicolon", {}},
        {"\t\r\nsub dir\\file name.txt \x01;", {"sub dir\\file name.txt"}},
        {"a;a;", {"a", "a"}},
        {";;;last;", {"last"}},
        {"\xE9t\xE9.dat;", {"\xE9t\xE9.dat"}},
    };
    for (const auto& c : cases) EXPECT_EQ(package::ParseRequiredList(c.list), c.items) << c.list;
}
