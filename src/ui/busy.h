#pragma once

namespace ui {

// The busy state: a nesting counter that shows the hourglass over the whole application
// while long work runs on the user-interface thread.

// Enters one more level; the step from 0 to 1 sets the hourglass.
void BeginBusy();
// Leaves one level; at 0 or below the state is reset.
void EndBusy();
// Counter 0 and the default cursor, whatever the depth was.
void ResetBusy();
// The counter as it stands.
int BusyDepth();
// Puts a remembered depth back, with the hourglass when it is above 0 (the message box
// lifts the busy state while it is up and restores it afterwards).
void RestoreBusy(int depth);

}  // namespace ui
