#include "app/forms/AlertWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "app/forms/WindowManagerRequests.h"

namespace {

constexpr int SLIDE_MS = 250;
constexpr int MARGIN = 8;

} // namespace

AlertWindow::AlertWindow(const QString& objectName, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_closeTimer(new QTimer(this))
    , m_slide(new QPropertyAnimation(this, "pos", this))
{
    setObjectName(objectName);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(300, 110);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(MARGIN, 4, 4, MARGIN);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setObjectName(objectName + "Icon");
    icon->setPixmap(QPixmap(":/icons/harrowick.png").scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    top->addWidget(icon);
    m_caption = new QLabel(this);
    m_caption->setObjectName(objectName + "Caption");
    QFont bold = m_caption->font();
    bold.setBold(true);
    m_caption->setFont(bold);
    auto* close = new QToolButton(this);
    close->setObjectName(objectName + "Close");
    close->setText(QString::fromUtf8("\u00d7"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QWidget::close);
    top->addWidget(m_caption, 1);
    top->addWidget(close);
    outer->addLayout(top);
    m_body = new QVBoxLayout;
    outer->addLayout(m_body, 1);

    m_closeTimer->setSingleShot(true);
    connect(m_closeTimer, &QTimer::timeout, this, &QWidget::close);
    m_slide->setDuration(SLIDE_MS);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    setForegroundColor(Qt::black);
}

void AlertWindow::setCaption(const QString& caption)
{
    m_caption->setText(caption);
}

QString AlertWindow::caption() const
{
    return m_caption->text();
}

void AlertWindow::setForegroundColor(const QColor& color)
{
    m_foreground = color;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void AlertWindow::popup()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    QPoint end(area.right() - width() - MARGIN, area.bottom() - height() - MARGIN);
    if (!isVisible()) {
        QPoint start(end.x(), area.bottom());
        move(start);
        // On the workspace the user is on, wherever the main window is, as the desktop's own
        // notifications are: a window transient for the main window would be kept on its workspace.
        winId();
        keepOnEveryWorkspace(this);
        show();
        keepOnEveryWorkspace(this);
        m_slide->stop();
        m_slide->setStartValue(start);
        m_slide->setEndValue(end);
        m_slide->start();
    }
    followModalDialog();
    raise();
    m_closeTimer->stop();
    if (m_closeDelay > 0)
        m_closeTimer->start(m_closeDelay);
}

bool AlertWindow::closeScheduled() const
{
    return m_closeTimer->isActive();
}

// A modal dialog blocks the input of every window that is not its own, so an alert that pops up
// while Setup runs (a failed test mail) would show a link that does nothing. Belonging to the
// dialog (as a transient window of it, in Qt's modality; the window manager is not told, see
// popup) keeps the alert usable; a dialog that opens while the alert is up reports itself by
// blocking it.
void AlertWindow::followModalDialog()
{
    QWindow* window = windowHandle();
    if (!window)
        return; // not shown yet: popup() comes back here after show()
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* owner = modal && modal != this ? modal : parentWidget() ? parentWidget()->window() : nullptr;
    QWindow* ownerWindow = owner ? owner->windowHandle() : nullptr;
    if (window->transientParent() != ownerWindow)
        window->setTransientParent(ownerWindow);
}

bool AlertWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowBlocked)
        followModalDialog();
    return QWidget::event(event);
}

void AlertWindow::closeEvent(QCloseEvent* event)
{
    const bool wasUp = isVisible();
    QWidget::closeEvent(event);
    if (wasUp && event->isAccepted())
        emit closed();
}

void AlertWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    emit doubleClicked();
}
