#pragma once
// When the Copying page brings the file label's new pixels to the display at once.
//
// The label is painted into the window for every file. Bringing those pixels to the screen
// takes a full paint round, which under Wine flushes the window to the X server and costs
// about ten times the drawing: for thousands of small files it would double the time of
// the installation. So the round is made for the first file, for a file long enough to
// keep its name up for a while, and otherwise once a display interval has passed; the
// other files are only drawn into the window, and the screen catches up with the next
// round or redraw of the progress bar.
#include <chrono>
#include <cstdint>
#include <optional>

namespace ui {

class DisplayPace {
public:
    using Clock = std::chrono::steady_clock;
    // Writing this much takes several milliseconds even from memory; a round costs under one.
    static constexpr int64_t kLongFileBytes = int64_t{1} << 20;
    // About 40 screen updates a second.
    static constexpr std::chrono::milliseconds kInterval{25};

    // True when the name of a file of that many bytes, shown at now, should reach the
    // display at once; the round is then counted as made.
    bool RoundDue(int64_t fileBytes, Clock::time_point now) {
        if (lastRound_ && fileBytes < kLongFileBytes && now - *lastRound_ < kInterval) return false;
        lastRound_ = now;
        return true;
    }

private:
    std::optional<Clock::time_point> lastRound_;
};

}  // namespace ui
