#pragma once
// Decisions of the small start-up windows that need no display: how long the splash stays, and
// where the drop window goes at start.

#include <cstdint>
#include <functional>
#include <vector>

#include "app/util/MonitorPlacement.h"

namespace platform {
class Timer;
}

// The splash stays up at least 3 whole seconds: milliseconds still to wait when the main window
// is ready at `now` (both in whole seconds since 1970); 0 when 3 s or more have passed.
int64_t splashRemainingMilliseconds(int64_t shownTime, int64_t now);

// Closes the splash through `close` after `milliseconds` on `timer` (a single run: the timer is
// stopped when it fires), or at once when 0. The timer must outlive the wait.
void closeSplashAfter(platform::Timer& timer, int64_t milliseconds, std::function<void()> close);

// The drop window's size at start and its margin from the work area's corner.
constexpr int DROP_WINDOW_SIZE = 32;
constexpr int DROP_WINDOW_MARGIN = 2;

// Where the drop window starts. `stored` is the preference pos_drop_target_form {top, left, width,
// height}: when its top is not -1 and its width and height are not 0 the window goes to its top
// and left, fitted onto the monitor under the mouse; otherwise to the work area's right edge
// (DROP_WINDOW_MARGIN pixels from it), half-way down, clear of the tray in the bottom right
// corner, and never above or left of the work area. Width and height are DROP_WINDOW_SIZE.
ScreenRect dropWindowStartGeometry(const int* stored, const ScreenRect& workArea,
                                   const std::vector<ScreenRect>& monitors, int mouseX, int mouseY);
