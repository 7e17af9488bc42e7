#include "app/control/WindowRules.h"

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
