// The search for a running product's window, against real top-level windows in the
// test's Wine session. Each helper window is destroyed by the end of its test.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "install/running_window.h"
#include "install/win_test_support.h"

namespace {

// This marker belongs to product type 0 and to family 1, the two numbers the tests below use side
// by side.
const char kRavendel[] = "%App%Running%Ravendel%2";

const std::vector<std::string> kAllMarkers = {
    "%App%Running%Ravendel%2", "%App%Running%Quenstrel%1", "%App%Running%Morvik%3", "%App%Running%Ulmet%4",
    "%App%Running%Dasnor%1",   "%App%Running%Forlet%1",    "%App%Running%TARNO%1",
};

}  // namespace

TEST(RunningWindow, TitlesThatShowTheMarkerOfProductType0) {
    // The title must begin with the whole marker, in upper or lower case; anything may follow. A
    // leading space or letter, a lost last digit or another digit rules it out. The long title has
    // 23 + 90 = 113 characters, so the cut at 79 falls well behind the marker.
    const struct {
        std::string title;
        bool running;
    } cases[] = {
        {kRavendel, true},
        {"%app%running%ravendel%2", true},
        {"%APP%RUNNING%RAVENDEL%2", true},
        {std::string(kRavendel) + " - Main window", true},
        {std::string(kRavendel) + std::string(90, 'x'), true},  // cut at 79 characters, still a match
        {"%App%Running%Ravendel%", false},
        {"x%App%Running%Ravendel%2", false},
        {" %App%Running%Ravendel%2", false},
        {"%App%Running%Ravendel%1", false},
        {"%App%Running%Quenstrel%1", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The desktop is shared state. A real product or a window left by the previous round would
        // make the positive cases pass for the wrong reason, so the test stops here.
        ASSERT_FALSE(install::IsProductRunning(0)) << "a window from elsewhere shows the marker";
        TestWindow window(c.title);
        EXPECT_EQ(install::IsProductRunning(0), c.running);
        // FindRunningWindow takes a family and IsProductRunning a product type, so 1 here and 0
        // above mean the same marker.
        EXPECT_EQ(install::FindRunningWindow(1), c.running ? window.Get() : nullptr);
    }
    EXPECT_FALSE(install::IsProductRunning(0));
}

TEST(RunningWindow, AChildWindowWithTheMarkerDoesNotCount) {
    TestWindow parent("Some application");
    // The child is declared after its parent and so is destroyed before it.
    TestWindow child(kRavendel, parent.Get());
    EXPECT_FALSE(install::IsProductRunning(0));
    EXPECT_EQ(install::FindRunningWindow(1), nullptr);
}

TEST(RunningWindow, AVisibleWindowCountsAsWellAsAHiddenOne) {
    TestWindow window(std::string(kRavendel) + " visible", nullptr, true);
    EXPECT_EQ(install::FindRunningWindow(1), window.Get());
}

TEST(RunningWindow, ProductTypesLookForTheirFamilysMarker) {
    // Several types share one marker: 4, 5, 104 and 105 look for Dasnor, 10, 11 and 1010 for
    // TARNO, and 0 and 200 for Ravendel.
    const struct {
        int productType;
        const char* marker;
    } cases[] = {
        {0, "%App%Running%Ravendel%2"},  {1, "%App%Running%Quenstrel%1"}, {2, "%App%Running%Morvik%3"},
        {3, "%App%Running%Ulmet%4"},     {4, "%App%Running%Dasnor%1"},    {5, "%App%Running%Dasnor%1"},
        {10, "%App%Running%TARNO%1"},    {11, "%App%Running%TARNO%1"},    {15, "%App%Running%Forlet%1"},
        {104, "%App%Running%Dasnor%1"},  {105, "%App%Running%Dasnor%1"},  {115, "%App%Running%Forlet%1"},
        {1010, "%App%Running%TARNO%1"},  {200, "%App%Running%Ravendel%2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.productType);
        {
            // Every other family's marker is up, but not this one's.
            std::vector<std::unique_ptr<TestWindow>> others;
            // The comparison is between a std::string and a C string, so it goes by content. These
            // windows are gone at the closing brace, before the matching one is created.
            for (const std::string& marker : kAllMarkers)
                if (marker != c.marker) others.push_back(std::make_unique<TestWindow>(marker + " other"));
            EXPECT_FALSE(install::IsProductRunning(c.productType));
        }
        TestWindow window(c.marker);
        EXPECT_TRUE(install::IsProductRunning(c.productType));
    }
}

TEST(RunningWindow, ProductTypesWithoutAFamilyNeverCountAsRunning) {
    std::vector<std::unique_ptr<TestWindow>> windows;
    for (const std::string& marker : kAllMarkers) {
        windows.push_back(std::make_unique<TestWindow>(marker));
        windows.push_back(std::make_unique<TestWindow>(marker + " suffix"));
    }
    // An empty marker would match the start of any title, and an untitled window is the plainest
    // case of that.
    windows.push_back(std::make_unique<TestWindow>(""));
    // Most of these lie next to types that do have a family. With its sign dropped, -104 would
    // become 104 and find the Dasnor window.
    for (int productType : {6, 7, 8, 9, 12, 13, 14, 16, 99, 106, 112, -1, -104})
        EXPECT_FALSE(install::IsProductRunning(productType)) << productType;
    // Families outside the table have no marker, so not even an untitled window matches.
    for (int family : {0, 9, -1}) EXPECT_EQ(install::FindRunningWindow(family), nullptr) << family;
    // The same windows do make the families with markers count.
    for (int productType : {0, 1, 2, 3, 4, 10, 15}) EXPECT_TRUE(install::IsProductRunning(productType)) << productType;
}

TEST(RunningWindow, EachSearchStartsAfresh) {
    auto window = std::make_unique<TestWindow>(std::string(kRavendel) + " (1)");
    EXPECT_TRUE(install::IsProductRunning(0));
    // Destroying the window between two searches shows that no handle or answer is kept from the
    // first one.
    window.reset();
    EXPECT_FALSE(install::IsProductRunning(0));
    EXPECT_EQ(install::FindRunningWindow(1), nullptr);
}
