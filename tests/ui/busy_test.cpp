// The busy counter and the application-wide cursor it drives.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/application.h"
#include "platform/gui_test.h"
#include "ui/busy.h"

using platform::App;

namespace {

class Busy : public GuiTest {};

// The application's own setting and the cursor Windows really shows must both be the hourglass.
// Comparing handles works because LoadCursorA gives the same shared handle for a system cursor
// each time.
bool HourGlassShows() {
    return App().Cursor() == platform::kCursorHourGlass &&
           GetCursor() == LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
}

}  // namespace

TEST_F(Busy, TheCounterDrivesTheHourGlass) {
    // The depth and hourglass are those expected after the action has run.
    struct Step {
        std::function<void()> action;
        int depth;
        bool hourGlass;
    };
    const struct {
        const char* name;
        bool hourGlassBefore;  // set by hand first: an EndBusy at 0 must still clear it
        std::vector<Step> steps;
    } cases[] = {
        {"nested", false,
         {{ui::BeginBusy, 1, true}, {ui::BeginBusy, 2, true}, {ui::EndBusy, 1, true}, {ui::EndBusy, 0, false}}},
        {"end without begin", true, {{ui::EndBusy, 0, false}, {ui::EndBusy, 0, false}, {ui::BeginBusy, 1, true}}},
        {"reset at depth 3", false,
         {{ui::BeginBusy, 1, true}, {ui::BeginBusy, 2, true}, {ui::BeginBusy, 3, true}, {ui::ResetBusy, 0, false},
          {ui::EndBusy, 0, false}, {ui::BeginBusy, 1, true}}},
    };
    for (const auto& c : cases) {
        // The counter outlives a case, so each one starts from 0. The reset must come before
        // SetCursor, because it clears the hourglass and would undo hourGlassBefore.
        ui::ResetBusy();
        App().SetCursor(c.hourGlassBefore ? platform::kCursorHourGlass : platform::kCursorDefault);
        int index = 0;
        for (const Step& step : c.steps) {
            step.action();
            EXPECT_EQ(ui::BusyDepth(), step.depth) << c.name << ", step " << index;
            EXPECT_EQ(HourGlassShows(), step.hourGlass) << c.name << ", step " << index;
            // HourGlassShows is already false when just one of its two conditions fails, so the
            // override itself is checked too.
            if (!step.hourGlass) {
                EXPECT_EQ(App().Cursor(), platform::kCursorDefault) << c.name << ", step " << index;
            }
            ++index;
        }
    }
    // The last two cases end at depth 1, which would otherwise carry over into the next test.
    ui::ResetBusy();
}

TEST_F(Busy, OnlyTheFirstLevelTouchesTheCursor) {
    ui::ResetBusy();
    ui::BeginBusy();
    // Someone lifts the override by hand: nested levels only count, they do not set it again.
    App().SetCursor(platform::kCursorDefault);
    ui::BeginBusy();
    EXPECT_EQ(App().Cursor(), platform::kCursorDefault);
    // Goes from depth 2 back to 1, so the busy state has not ended yet.
    ui::EndBusy();
    EXPECT_EQ(ui::BusyDepth(), 1);
    ui::ResetBusy();
}
