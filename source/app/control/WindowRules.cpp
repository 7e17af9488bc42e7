/*
 * Works out where a window goes at start, on minimise and on close, and how a splitter shares its
 * space. Start and close both ask decideMinimize, which keeps the tray rule in one place.
 */
#include "app/control/WindowRules.h"

#include <algorithm>
#include <cstdint>

#include "app/util/TextUtils.h"

bool isMinimizedArgument(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments) {
        if (toLowerAscii(argument) == "minimized")
            return true;
    }
    return false;
}

StartupDecision decideStartup(bool startMinimized, bool minimizeToTray, bool trayAvailable,
                              bool scheduleOnlyWhenMinimized)
{
    StartupDecision decision;
    if (startMinimized) {
        decision.placement = decideMinimize(minimizeToTray, trayAvailable);
        decision.schedulerRunning = true;
    } else {
        decision.placement = WindowPlacement::Shown;
        decision.schedulerRunning = schedulerRunsWhileShown(scheduleOnlyWhenMinimized);
    }
    return decision;
}

WindowPlacement decideMinimize(bool minimizeToTray, bool trayAvailable)
{
    return minimizeToTray && trayAvailable ? WindowPlacement::HiddenInTray : WindowPlacement::Minimized;
}

bool schedulerRunsWhileShown(bool scheduleOnlyWhenMinimized)
{
    return !scheduleOnlyWhenMinimized;
}

CloseDecision decideClose(bool minimizeOnClose, bool minimizeToTray, bool trayAvailable)
{
    if (!minimizeOnClose)
        return CloseDecision::ShutDown;
    return decideMinimize(minimizeToTray, trayAvailable) == WindowPlacement::HiddenInTray
               ? CloseDecision::HideToTray
               : CloseDecision::Minimize;
}

SplitSizes splitterSizes(int saved, int fallback, int total, int minFirst, int minSecond)
{
    if (total <= 0)
        return {};
    if (total < minFirst + minSecond) {
        // With a total of 210 and minimums 80 and 200, the first pane gets 210 * 80 / 280 = 60 and
        // the second 150. The product is taken in 64 bits so that it cannot overflow.
        const int first = static_cast<int>(static_cast<int64_t>(total) * minFirst / (minFirst + minSecond));
        return {first, total - first};
    }
    const int wanted = saved < 0 ? fallback : saved;
    // The branch above ensures the lower bound does not exceed the upper, which std::clamp
    // requires. Saved 500 of 600 with minimums 80 and 200 gives 400 and 200.
    const int first = std::clamp(wanted, minFirst, total - minSecond);
    return {first, total - first};
}
