#pragma once
// The main window's icon in the notification area, behind a small interface: the program uses
// QtTrayIcon (QSystemTrayIcon), tests a double whose looks and state they read (the offscreen
// platform has no notification area).

#include <functional>

#include <QString>

#include "app/control/StatusTexts.h"

class QMenu;

class TrayIcon {
public:
    virtual ~TrayIcon() = default;

    // Whether the desktop has a notification area to put the icon in. Without one the window
    // never hides itself to the tray.
    virtual bool isAvailable() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    // A disabled icon shows no menu (while a dialog of the window is open); its click still
    // reaches the handler, which brings the program back with the dialog in front.
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setLook(const TrayLook& look) = 0;
    virtual TrayLook look() const = 0;
    virtual void setToolTip(const QString& text) = 0;
    // The context menu; not owned, must outlive the icon's use of it.
    virtual void setMenu(QMenu* menu) = 0;

    // Called when the user clicks or double-clicks the icon (many Linux trays report only the
    // single click), also while disabled.
    void setActivatedHandler(std::function<void()> handler) { m_activated = std::move(handler); }

protected:
    void notifyActivated()
    {
        if (m_activated)
            m_activated();
    }

private:
    std::function<void()> m_activated;
};
