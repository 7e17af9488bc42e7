#pragma once
// The main window's place in the normal state (neither maximised nor minimised): what the saved
// position keeps beside the maximised flag, and where a window that is maximised again is put
// first, so that the window manager gives it back on un-maximise. The window keeps it itself
// instead of asking the window system, whose record takes the maximised place in two ways: a
// window manager may resize a window it maximises before it says that the window is maximised,
// and a window maximised by the program from a normal state at full size (a new native window, a
// window back from the tray) is recorded at that size. A place whose frame covers the whole work
// area is therefore taken for the maximised one, and the place seen before it counts. Plain
// values; the window feeds it on its GUI thread.

#include "app/util/MonitorPlacement.h"

class NormalPlace {
public:
    // The place the window opens at (saved, or the designed first place); forgets what was seen.
    void start(const ScreenRect& place);
    // The window stands at `place` in the normal state, its frame `frame`, on a screen whose
    // work area is `area`.
    void seen(const ScreenRect& place, const ScreenRect& frame, const ScreenRect& area);
    // The normal place: the latest seen, unless it covered the work area and another was seen
    // before it. All zero before start().
    ScreenRect place() const;

private:
    struct Seen {
        ScreenRect place;
        bool coversArea = false;
    };
    Seen m_latest;
    Seen m_earlier; // of another size than the latest; zero size: none
};
