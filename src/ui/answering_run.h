#pragma once
// The installation run on a worker thread while the window that shows it keeps answering
// the system (paint, moves, WM_NULL), so that Windows never marks it "Not Responding".
#include <functional>

#include "install/installation.h"

namespace ui {

// Calls run on a worker thread with an observer whose calls reach shown on this (the
// window) thread, in order: the reports without holding up the copy, the share and the
// file name as often as the display can show them (the latest at least a display interval
// apart, a long file's at once, the last ones when the run ends); the question on a file
// that cannot be written, and the refusals that show a message, waiting for the window
// thread to be done with them. Input to this thread's windows is dropped meanwhile. What
// run throws, or shown throws, is thrown here.
install::InstallOutcome RunAnswering(install::InstallObserver& shown,
                                     const std::function<install::InstallOutcome(install::InstallObserver&)>& run);

}  // namespace ui
