/*
 * Keeps the tray icon in step with the look, menu and enabled state it was last given. A new look
 * and each tick of the timer end in showImage(), which picks the picture from m_look and m_frame.
 * Clicks arrive by two ways, the icon's own signal and the filter for blocked windows, and both
 * end in notifyActivated().
 */
#include "app/forms/QtTrayIcon.h"

#include "app/forms/BlockedClickFilter.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

QtTrayIcon::QtTrayIcon(QObject* parent)
    : QObject(parent)
    , m_icon(new QSystemTrayIcon(this))
    , m_cycle(new QTimer(this))
{
    for (int i = 0; i < 4; ++i)
        m_animated.append(QIcon(QString(":/icons/tray-animated-%1.png").arg(i)));
    for (int i = 0; i < 2; ++i)
        m_static.append(QIcon(QString(":/icons/tray-static-%1.png").arg(i)));
    m_cycle->setInterval(TRAY_CYCLE_INTERVAL_MS);
    connect(m_cycle, &QTimer::timeout, this, [this]() {
        // Wraps round after the last of the four images: 2, 3, 0, 1.
        m_frame = (m_frame + 1) % m_animated.size();
        showImage();
    });
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as the context menu or a middle click, are not passed on.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            notifyActivated();
    });
    showImage();
    // Without a notification service on the session bus, Qt docks the icon as an X window of its
    // own ("QSystemTrayIconSys", made when a tray host is found), which a modal dialog blocks like
    // any other window of the program: its click is taken before that.
    m_blockedClicks = std::make_unique<BlockedClickFilter>(
        [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == "QSystemTrayIconSys")
                    return widget;
            return static_cast<QWidget*>(nullptr);
        },
        [this](bool) { notifyActivated(); });
}

// Defined here because the header only declares BlockedClickFilter, and the unique_ptr needs the
// full type to delete it.
QtTrayIcon::~QtTrayIcon() = default;

bool QtTrayIcon::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayIcon::setVisible(bool visible)
{
    m_icon->setVisible(visible);
}

bool QtTrayIcon::isVisible() const
{
    return m_icon->isVisible();
}

void QtTrayIcon::setEnabled(bool enabled)
{
    m_enabled = enabled;
    // Only the icon loses the menu; m_menu keeps it, so that enabling puts it back. setMenu()
    // follows the same rule for a menu that comes while disabled.
    m_icon->setContextMenu(enabled ? m_menu : nullptr);
}

void QtTrayIcon::setLook(const TrayLook& look)
{
    m_look = look;
    // Cycling begins at the image the look names, and start() begins a full interval even if the
    // timer was running.
    m_frame = look.image;
    if (look.cycling)
        m_cycle->start();
    else
        m_cycle->stop();
    showImage();
}

void QtTrayIcon::setToolTip(const QString& text)
{
    m_icon->setToolTip(text);
}

void QtTrayIcon::setMenu(QMenu* menu)
{
    m_menu = menu;
    m_icon->setContextMenu(m_enabled ? menu : nullptr);
}

void QtTrayIcon::showImage()
{
    const QVector<QIcon>& images = m_look.images == TrayLook::Images::Static ? m_static : m_animated;
    int index = m_look.cycling ? m_frame : m_look.image;
    // The two lists differ in length: image 3 exists among the animated ones, but with the two
    // static ones it becomes image 0.
    if (index < 0 || index >= images.size())
        index = 0;
    m_icon->setIcon(images[index]);
}
