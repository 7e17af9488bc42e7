#pragma once
// Where a window goes when it opens: onto the monitor under the mouse, kept inside it. The
// geometry is a pure function here; the program reads the window, the monitors and the cursor
// from Qt and applies the result (PositionOnActiveMonitor in the GUI). Writes DBG_BASIC lines.

#include <vector>

struct ScreenRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// Returns the form's new geometry. `monitors` are full monitor rectangles in the screen's order;
// the active one is the first that strictly contains the mouse, else the first whose top is above
// the form's top, else the first. With no monitors the form goes to (20, 20).
ScreenRect placeOnActiveMonitor(const ScreenRect& form, const std::vector<ScreenRect>& monitors,
                                int mouseX, int mouseY);

// The place of a window that has none saved, `width` by `height` in its design: centred in the
// work area (`area`, the monitor without its panels), shrunk where it does not fit, with 20 pixels
// kept on each side and room above the window for the title bar the window manager adds.
ScreenRect firstPlacement(int width, int height, const ScreenRect& area);

// The place of a dialog's client area, `width` by `height`, at an opening: centred on `over` (the
// client area of the window it opens over, or a work area), then moved inside `area` (the work
// area of that monitor) with room for the title bar above it. Its size is kept. The same
// arguments give the same place, whatever frame the window manager draws around it.
ScreenRect centredPlacement(int width, int height, const ScreenRect& over, const ScreenRect& area);
