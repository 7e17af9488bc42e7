#pragma once
// Clicks on a small window of the program (the tray icon, the drop window) while a modal dialog is
// open. Such a dialog blocks every other window of the program, and the application drops their
// clicks; this filter sees a left press on the watched window in the window system's events first
// and hands it on (on the next turn of the event loop, once the application has taken in the
// event), telling whether it completes a double click; for a window that follows a drag, also the
// pointer's way while the left button is held and its release. A press that the window system
// reports twice (XInput 2 tells it for the device and for the master pointer the device drives)
// counts once. Only X11 (xcb) is watched. Installed on the application for the filter's life.
// User-interface thread only.

#include <functional>

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QWidget>

class BlockedClickFilter : public QAbstractNativeEventFilter {
public:
    // The left button on the watched window: pressed, the pointer moved while it is held, or let
    // go; `global` is where the pointer is on the screen (device-independent pixels).
    struct Pointer {
        enum class Kind { Press, Motion, Release };
        Kind kind;
        QPoint global;
    };

    // `window` gives the watched window (null: none now); `pressed(doubleClick)` runs for each
    // left press on it while a modal dialog is open, and `pointer`, when given, for each of the
    // left button's doings on it then (a press before its `pressed`). They must stay valid while
    // the filter lives and until the event loop has run the last call queued.
    BlockedClickFilter(std::function<QWidget*()> window, std::function<void(bool doubleClick)> pressed,
                       std::function<void(const Pointer&)> pointer = {});
    ~BlockedClickFilter() override;
    BlockedClickFilter(const BlockedClickFilter&) = delete;
    BlockedClickFilter& operator=(const BlockedClickFilter&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Whether `time` (ms, the window system's clock) follows the press at `last` closely enough to
    // complete a double click.
    static bool completesDoubleClick(unsigned long last, unsigned long time, int interval);

private:
    std::function<QWidget*()> m_window;
    std::function<void(bool)> m_pressed;
    std::function<void(const Pointer&)> m_pointer;
    unsigned long m_lastPress = 0;
    bool m_havePress = false;
};
