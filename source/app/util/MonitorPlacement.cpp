/*
 * Computes window rectangles from plain numbers and touches no window itself; the caller applies
 * the result. One entry point picks a monitor by the mouse position and shifts, then shrinks, an
 * existing rectangle to suit it. The other two centre a window in an area or over another
 * rectangle, leaving room for a title bar. Each logs its result, and the monitor search also logs
 * its steps.
 */
#include "app/util/MonitorPlacement.h"

#include <algorithm>

#include "app/util/DebugLog.h"

namespace {

constexpr int kMargin = 20;
constexpr int kTitleBar = 32; // what a window manager's title bar takes above a window

void logRect(const char* what, const ScreenRect& r)
{
    debugLog(DBG_BASIC, "PositionOnActiveMonitor: %s: Left=%d, Top=%d, Width=%d, Height=%d", what, r.left,
             r.top, r.width, r.height);
}

void logMonitor(const char* what, size_t index, const ScreenRect& m)
{
    debugLog(DBG_BASIC, "PositionOnActiveMonitor: %s %d: Left=%d, Top=%d, Width=%d, Height=%d", what,
             static_cast<int>(index), m.left, m.top, m.width, m.height);
}

// Returns the monitor that contains the mouse, else the first one whose top lies above the form's
// top, else index 0. The caller must rule out an empty list, because 0 is returned even then.
size_t findActiveMonitor(const ScreenRect& form, const std::vector<ScreenRect>& monitors, int x, int y)
{
    for (size_t i = 0; i < monitors.size(); ++i) {
        const ScreenRect& m = monitors[i];
        logMonitor("Monitor", i, m);
        if (m.left < x && x < m.left + m.width && m.top < y && y < m.top + m.height) {
            debugLog(DBG_BASIC, "PositionOnActiveMonitor: This is our active monitor");
            return i;
        }
    }
    debugLog(DBG_BASIC, "PositionOnActiveMonitor: Didn't find monitor matching mouse position");
    for (size_t i = 0; i < monitors.size(); ++i) {
        logMonitor("Monitor", i, monitors[i]);
        if (monitors[i].top < form.top) {
            debugLog(DBG_BASIC, "PositionOnActiveMonitor: This is our active monitor");
            return i;
        }
    }
    return 0;
}

// Works in three steps that build on each other: shift by a monitor's size, pull the corner
// inside, then cut the size. The size comes last because its excess depends on the final corner.
void adjust(ScreenRect& f, const ScreenRect& m)
{
    // Each shift happens at most once and keeps the form's offset between monitors of equal size:
    // a form at left 100, for a monitor at left 1920 and 1920 wide, lands at 2020. Whatever one
    // shift cannot reach is caught by the corner tests below.
    if (m.top > f.top)
        f.top += m.height;
    if (m.top + m.height < f.top)
        f.top -= m.height;
    if (m.left > f.left)
        f.left += m.width;
    if (m.left + m.width < f.left)
        f.left -= m.width;
    logRect("After first adjustments: Form", f);

    if (f.top + f.height > m.top + m.height || f.top < m.top) {
        debugLog(DBG_BASIC, "PositionOnActiveMonitor: Form is outside screen at bottom or top. Adjust so top is OK");
        f.top = m.top + kMargin;
    }
    if (f.left + f.width >= m.left + m.width || f.left < m.left) {
        debugLog(DBG_BASIC, "PositionOnActiveMonitor: Form is outside screen at left or right. Adjust so left side is OK");
        f.left = m.left + kMargin;
    }
    logRect("After second adjustments: Form", f);

    if (f.top + f.height > m.top + m.height) {
        debugLog(DBG_BASIC, "PositionOnActiveMonitor: Form height+form top is higher than screen. Adjusting.");
        // Removes the overhang plus the margin, so the bottom edge ends 20 above the monitor's.
        // With a monitor of 0 to 1080 and a form at top 20, height 1100, the overhang is 40, and
        // 1100 - 60 = 1040 ends at 1060.
        f.height -= (f.top + f.height) - (m.top + m.height) + kMargin;
    }
    if (f.left + f.width > m.left + m.width) {
        debugLog(DBG_BASIC, "PositionOnActiveMonitor: Form left+form width is wider than screen. Adjusting.");
        f.width -= (f.left + f.width) - (m.left + m.width) + kMargin;
    }
    logRect("After last adjustments: Form", f);
}

} // namespace

ScreenRect placeOnActiveMonitor(const ScreenRect& form, const std::vector<ScreenRect>& monitors,
                                int mouseX, int mouseY)
{
    debugLog(DBG_BASIC, "PositionOnActiveMonitor: BEGIN");
    logRect("Form", form);
    debugLog(DBG_BASIC, "PositionOnActiveMonitor: MonitorCount: %d", static_cast<int>(monitors.size()));
    debugLog(DBG_BASIC, "PositionOnActiveMonitor: Mouse: x=%d, y=%d", mouseX, mouseY);

    ScreenRect result = form;
    // Without monitors only the corner is set; the size stays as given.
    if (monitors.empty()) {
        result.top = kMargin;
        result.left = kMargin;
    } else {
        const size_t active = findActiveMonitor(form, monitors, mouseX, mouseY);
        logMonitor("Active Monitor", active, monitors[active]);
        adjust(result, monitors[active]);
        logMonitor("Active Monitor", active, monitors[active]);
    }
    logRect("FINAL Form", result);
    debugLog(DBG_BASIC, "PositionOnActiveMonitor: END");
    return result;
}

ScreenRect firstPlacement(int width, int height, const ScreenRect& area)
{
    ScreenRect r;
    // The outer max keeps the size at 1 or more even if the area is smaller than its margins.
    r.width = std::max(1, std::min(width, area.width - 2 * kMargin));
    r.height = std::max(1, std::min(height, area.height - 2 * kMargin - kTitleBar));
    r.left = area.left + (area.width - r.width) / 2;
    // Centres in the space below the title bar: height 600 in an area of 1080 from top 0 gives 32
    // + (1048 - 600) / 2 = 256.
    r.top = area.top + kTitleBar + (area.height - kTitleBar - r.height) / 2;
    logRect("First placement", r);
    return r;
}

ScreenRect centredPlacement(int width, int height, const ScreenRect& over, const ScreenRect& area)
{
    ScreenRect r{over.left + (over.width - width) / 2, over.top + (over.height - height) / 2, width, height};
    // The max is applied last, so a window larger than the area, whose size is not reduced here,
    // keeps its left and top edges visible and runs over at the right or bottom.
    r.left = std::max(area.left, std::min(r.left, area.left + area.width - width));
    r.top = std::max(area.top + kTitleBar, std::min(r.top, area.top + area.height - height));
    logRect("Centred placement", r);
    return r;
}
