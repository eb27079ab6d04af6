/*
 * Counts nested stretches of long work in one shared counter and switches the application cursor
 * with it.
 */
#include "ui/busy.h"

#include "platform/application.h"

namespace ui {

namespace {

// Touched by the user-interface thread only.
int busyCounter = 0;

}  // namespace

void BeginBusy() {
    if (busyCounter == 0) platform::App().SetCursor(platform::kCursorHourGlass);
    ++busyCounter;
}

void EndBusy() {
    --busyCounter;
    // A surplus call brings the counter to -1; the reset returns it to 0.
    if (busyCounter <= 0) ResetBusy();
}

void ResetBusy() {
    busyCounter = 0;
    platform::App().SetCursor(platform::kCursorDefault);
}

int BusyDepth() { return busyCounter; }

void RestoreBusy(int depth) {
    busyCounter = depth > 0 ? depth : 0;
    if (depth > 0) platform::App().SetCursor(platform::kCursorHourGlass);
}

}  // namespace ui
