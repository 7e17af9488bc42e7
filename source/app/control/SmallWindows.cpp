#include "app/control/SmallWindows.h"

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
    return ScreenRect{workArea.left + workArea.width - DROP_WINDOW_SIZE - DROP_WINDOW_MARGIN,
                      workArea.top + workArea.height - DROP_WINDOW_SIZE - DROP_WINDOW_MARGIN, DROP_WINDOW_SIZE,
                      DROP_WINDOW_SIZE};
}
