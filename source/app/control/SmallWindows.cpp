#include "app/control/SmallWindows.h"

#include <algorithm>

#include "platform/Timer.h"

int64_t splashRemainingMilliseconds(int64_t shownTime, int64_t now)
{
    const int64_t elapsed = now - shownTime;
    return elapsed < 3 ? (3 - elapsed) * 1000 : 0;
}

void closeSplashAfter(platform::Timer& timer, int64_t milliseconds, std::function<void()> close)
{
    if (milliseconds <= 0) {
        close();
        return;
    }
    timer.setInterval(milliseconds);
    timer.setCallback([&timer, close = std::move(close)] {
        timer.stop();
        close();
    });
    timer.start();
}

ScreenRect dropWindowStartGeometry(const int* stored, const ScreenRect& workArea,
                                   const std::vector<ScreenRect>& monitors, int mouseX, int mouseY)
{
    if (stored[0] != -1 && stored[2] != 0 && stored[3] != 0) {
        ScreenRect form{stored[1], stored[0], DROP_WINDOW_SIZE, DROP_WINDOW_SIZE};
        return placeOnActiveMonitor(form, monitors, mouseX, mouseY);
    }
    // The bottom right corner is where the tray icons sit (and the corner of a panel that
    // reserves no space), so the window starts at the right edge half-way down instead, inside
    // the work area.
    const int left = workArea.left + workArea.width - DROP_WINDOW_SIZE - DROP_WINDOW_MARGIN;
    const int top = workArea.top + (workArea.height - DROP_WINDOW_SIZE) / 2;
    return ScreenRect{std::max(left, workArea.left), std::max(top, workArea.top), DROP_WINDOW_SIZE,
                      DROP_WINDOW_SIZE};
}
