#pragma once
// The tray icon on a real desktop: QSystemTrayIcon with the program's images, stepping through
// the animated images every 700 ms while cycling. Its click is taken while a modal dialog is open,
// also when Qt docks the icon as an X window of its own, which the dialog blocks. GUI thread only.

#include <memory>

#include <QIcon>
#include <QObject>
#include <QVector>

#include "app/forms/TrayIcon.h"

class BlockedClickFilter;
class QSystemTrayIcon;
class QTimer;

class QtTrayIcon : public QObject, public TrayIcon {
    Q_OBJECT
public:
    explicit QtTrayIcon(QObject* parent = nullptr);
    ~QtTrayIcon() override;

    bool isAvailable() const override;
    void setVisible(bool visible) override;
    bool isVisible() const override;
    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return m_enabled; }
    void setLook(const TrayLook& look) override;
    TrayLook look() const override { return m_look; }
    void setToolTip(const QString& text) override;
    void setMenu(QMenu* menu) override;

private:
    void showImage();

    QSystemTrayIcon* m_icon = nullptr;
    std::unique_ptr<BlockedClickFilter> m_blockedClicks;
    QTimer* m_cycle = nullptr;
    QVector<QIcon> m_animated;
    QVector<QIcon> m_static;
    QMenu* m_menu = nullptr;
    TrayLook m_look;
    int m_frame = 0;
    bool m_enabled = true;
};
