#pragma once
// The floating drop window: a small translucent square above all windows. A link or an Internet
// shortcut file dropped or pasted on it goes, through the program's one link reader, into the
// main window's list of dropped links, announced by URL_DROP. A left-button drag moves it, a
// double click brings the hidden main window back, its context menu is the tray menu. The
// main window places it, shows it when `show_drop_target` is on and reads its geometry for the
// preferences save. User-interface thread only.
//
// The window moves itself, and only once the pointer has gone the desktop's drag distance with
// the button held: a window manager's move, started by a press, would hold the pointer and take
// the second click of a double click, or go on after a quick click until the next.

#include <functional>
#include <memory>
#include <optional>

#include <QPoint>
#include <QWidget>

#include "app/control/LinkDrop.h"
#include "app/store/LayoutSource.h"

class BlockedClickFilter;
class QFrame;
class QLabel;
class QMenu;
class QMimeData;

namespace platform {
class MessageTarget;
}

class TFormDropTarget : public QWidget {
    Q_OBJECT
public:
    // `links` and `mainWindow` must outlive the form.
    TFormDropTarget(DroppedLinkList& links, platform::MessageTarget& mainWindow, QWidget* parent = nullptr);
    ~TFormDropTarget() override;

    // What a drop offers, for the link reader (see dropDataOfMime).
    static DropData dropDataFrom(const QMimeData* mime);

    // Reads the data and hands a link over; true when one went to the main window.
    bool acceptDroppedLink(const QMimeData* mime);

    // Called by a double click, also while a modal dialog is open (the tray icon's restore).
    void setRestoreMainWindow(std::function<void()> restore) { m_restore = std::move(restore); }
    // The tray menu, shown on a right click; not owned; may be null.
    void setContextMenu(QMenu* menu) { m_menu = menu; }
    // The geometry the preferences save stores.
    LayoutSource::DropWindow dropWindowLayout() const;

    void Panel1DblClick();

    QFrame* Panel1;
    QLabel* Image1;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The left button pressed at `global`, the pointer there with it held, and let go there.
    void leftPressedAt(const QPoint& global);
    void pointerAt(const QPoint& global);
    void leftReleasedAt(const QPoint& global);

    DroppedLinkList& m_links;
    platform::MessageTarget& m_mainWindow;
    std::function<void()> m_restore;
    QMenu* m_menu = nullptr;
    std::unique_ptr<BlockedClickFilter> m_blockedClicks;
    std::optional<QPoint> m_pressedAt; // while the left button pressed on the window is held
    QPoint m_grip;                     // that press's place from the window's corner
    bool m_dragging = false;
};
