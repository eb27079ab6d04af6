// When the Copying page brings the file label to the display with a full paint round.
#include <gtest/gtest.h>

#include "ui/display_pace.h"

using namespace std::chrono_literals;

TEST(DisplayPace, TheFirstLongAndLateFilesGetARoundSmallOnesInBetweenDoNot) {
    ui::DisplayPace pace;
    const ui::DisplayPace::Clock::time_point t0{};
    const int64_t small = 4096, large = ui::DisplayPace::kLongFileBytes;
    const struct {
        int64_t bytes;
        std::chrono::milliseconds at;
        bool round;
    } steps[] = {
        {small, 0ms, true},       // the first name shows at once
        {small, 1ms, false},      // small files in quick succession are only drawn
        {0, 2ms, false},
        {large, 3ms, true},       // a long file keeps its name up: shown at once
        {large - 1, 4ms, false},  // just below the line
        {small, 27ms, false},     // the interval runs from the last round (3 ms)
        {small, 28ms, true},      // 25 ms after it
        {small, 29ms, false},
        {small, 1000ms, true},
    };
    for (const auto& step : steps)
        EXPECT_EQ(pace.RoundDue(step.bytes, t0 + step.at), step.round) << step.bytes << " bytes at " << step.at.count();
}
