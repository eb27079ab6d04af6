// The portable parts of the install subsystem: the product tables and the run lock's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/running_product.h"

// Fixes by value how a product type leads to a family, a family to its marker, and whether a
// window title begins with that marker. Family 0 and the empty marker mean that there is no match,
// and unknown numbers must give them.
TEST(RunningProduct, ProductTypesSelectFamiliesByTheirRemainderBy100) {
    const struct {
        int productType;
        int family;
    } cases[] = {
        {0, 1},   {1, 2},   {2, 3},    {3, 4},    {4, 5},    {5, 5},     {10, 7},   {11, 8},   {15, 6},
        {100, 1}, {104, 5}, {105, 5},  {115, 6},  {1010, 7}, {1011, 8},  {2003, 4}, {6, 0},    {7, 0},
        {8, 0},   {9, 0},   {12, 0},   {13, 0},   {14, 0},   {16, 0},    {99, 0},   {199, 0},  {-1, 0},
        {-4, 0},  {-100, 1}, {-115, 0}, {INT32_MIN, 0}, {INT32_MAX, 0},
    };
    // The remainder keeps the sign of the product type: -100 leaves 0 and so selects family 1,
    // while -115 leaves -15, which matches nothing.
    for (const auto& c : cases) EXPECT_EQ(install::ApplicationFamily(c.productType), c.family) << c.productType;
}

TEST(RunningProduct, FamiliesSelectTheirMarkers) {
    const struct {
        int family;
        const char* marker;
    } cases[] = {
        {1, "%App%Running%Ravendel%2"}, {2, "%App%Running%Quenstrel%1"}, {3, "%App%Running%Morvik%3"},
        {4, "%App%Running%Ulmet%4"},    {5, "%App%Running%Dasnor%1"},    {6, "%App%Running%Forlet%1"},
        {7, "%App%Running%TARNO%1"},    {8, "%App%Running%TARNO%1"},     {0, ""},
        {9, ""},                        {-1, ""},
    };
    // Families 7 and 8 share one marker, so a title cannot tell them apart.
    for (const auto& c : cases) EXPECT_EQ(install::RunningMarker(c.family), c.marker) << c.family;
}

TEST(RunningProduct, TitleShowsMarkerComparesThePrefixFoldingOnlyAsciiLetters) {
    const std::string marker = "%App%Running%Ravendel%2";
    const struct {
        std::string title;
        bool shows;
    } cases[] = {
        {"%App%Running%Ravendel%2", true},
        {"%app%running%ravendel%2", true},
        {"%APP%RUNNING%RAVENDEL%2", true},
        {"%App%Running%Ravendel%2 - main window", true},
        {"%App%Running%Ravendel%", false},
        {" %App%Running%Ravendel%2", false},
        {"%App%Running%Ravendel%3", false},
        {"%App%Running%Quenstrel%1", false},
        {"", false},
        // Only a-z fold: an accented or other byte must match exactly.
        {"%App%Running%R\xC1vendel%2", false},
    };
    for (const auto& c : cases) EXPECT_EQ(install::TitleShowsMarker(c.title, marker), c.shows) << c.title;
    // The x folds and the equal byte before it matches as it stands. In the next line the bytes
    // differ by 0x20, as a and A do, yet must not match.
    EXPECT_TRUE(install::TitleShowsMarker("\xE0x", "\xE0X"));
    EXPECT_FALSE(install::TitleShowsMarker("\xE0x", "\xC0x"));
}
