#include "platform/qt/QtMessageSink.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "platform/WaitCursor.h"

namespace platform {

QtMessageSink::QtMessageSink(QObject* parent)
    : QObject(parent)
{
}

bool QtMessageSink::showNow(MessageKind kind, const QString& caption, const QString& text)
{
    QWidget* owner = QApplication::activeWindow();
    switch (kind) {
    case MessageKind::Debug:
    case MessageKind::Notice:
        QMessageBox::information(owner, caption, text);
        return true;
    case MessageKind::Warning:
    case MessageKind::Error:
        QMessageBox::warning(owner, caption, text);
        return true;
    case MessageKind::Question:
        return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes;
    }
    return false;
}

bool QtMessageSink::show(MessageKind kind, const std::string& caption, const std::string& text)
{
    QString qCaption = QString::fromStdString(caption);
    QString qText = QString::fromStdString(text);
    if (QThread::currentThread() == thread())
        return showNow(kind, qCaption, qText);
    QMetaObject::invokeMethod(
        this, [kind, qCaption, qText] { showNow(kind, qCaption, qText); }, Qt::QueuedConnection);
    return false;
}

void closeOpenMessageBoxes()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        // Rejected, not a button: no box is answered "Yes" by it.
        if (box && box->isVisible())
            box->reject();
    }
}

void installQtWaitCursor()
{
    setWaitCursorHandler([](bool busy) {
        // No count is kept: one end restores the normal cursor however many begins came before.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    });
}

} // namespace platform
