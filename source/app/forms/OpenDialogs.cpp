#include "app/forms/OpenDialogs.h"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QShowEvent>

OpenDialogs::OpenDialogs(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

OpenDialogs::~OpenDialogs()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool OpenDialogs::opensAnew(const QShowEvent* event)
{
    return !event->spontaneous();
}

bool OpenDialogs::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The window system's own show and hide (a minimise, a restore) neither open nor close.
    if ((type != QEvent::Show && type != QEvent::Hide) || event->spontaneous() || !watched->isWidgetType())
        return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || !dialog->isWindow())
        return false;
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(),
                                [dialog](const QPointer<QDialog>& open) { return !open || open == dialog; }),
                 m_open.end());
    if (type == QEvent::Show)
        m_open.emplace_back(dialog);
    return false;
}

std::vector<QDialog*> OpenDialogs::inOrder() const
{
    std::vector<QDialog*> open;
    for (const QPointer<QDialog>& dialog : m_open) {
        if (dialog && dialog->isVisible())
            open.push_back(dialog);
    }
    QWidget* holding = QApplication::activeModalWidget();
    std::stable_partition(open.begin(), open.end(), [holding](QDialog* dialog) { return dialog != holding; });
    return open;
}

namespace {

void unminimizeOne(QDialog* dialog)
{
    if (dialog->windowState() & Qt::WindowMinimized)
        dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
}

} // namespace

void OpenDialogs::unminimize() const
{
    for (QDialog* dialog : inOrder())
        unminimizeOne(dialog);
}

bool OpenDialogs::bringForward() const
{
    const std::vector<QDialog*> open = inOrder();
    for (QDialog* dialog : open) {
        unminimizeOne(dialog);
        dialog->show();
        dialog->raise();
    }
    if (open.empty())
        return false;
    open.back()->activateWindow();
    return true;
}
