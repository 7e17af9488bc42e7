#include "platform/qt/QtMessageSink.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QThread>

#include "platform/WaitCursor.h"

namespace platform {

namespace {

// Room the window frame takes beside the title: the window's icon before it, the title-bar
// buttons after it and the margins.
constexpr int kTitleFrameAllowance = 150;

// A box sizes itself to its text and leaves the title little room: a short text ("Match!") cut
// its own title to "Ha...ce" in the frame. A spacer as wide as the title needs (in a bold
// title-bar font, as most window frames draw it) keeps the whole title in sight; the box never
// grows past the screen.
void fitTitle(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    QFont titleFont = box.font();
    titleFont.setBold(true);
    int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleFrameAllowance;
    if (const QScreen* screen = box.screen())
        width = std::min(width, screen->availableGeometry().width() - 2 * grid->contentsMargins().left());
    grid->addItem(new QSpacerItem(width - grid->contentsMargins().left() - grid->contentsMargins().right(), 0,
                                  QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

bool runBox(QMessageBox::Icon icon, const QString& caption, const QString& text, QMessageBox::StandardButtons buttons,
            QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, caption, text, buttons, QApplication::activeWindow());
    box.setDefaultButton(defaultButton);
    fitTitle(box);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

QtMessageSink::QtMessageSink(QObject* parent)
    : QObject(parent)
{
}

bool QtMessageSink::showNow(MessageKind kind, const QString& caption, const QString& text)
{
    switch (kind) {
    case MessageKind::Debug:
    case MessageKind::Notice:
        runBox(QMessageBox::Information, caption, text, QMessageBox::Ok, QMessageBox::Ok);
        return true;
    case MessageKind::Warning:
    case MessageKind::Error:
        runBox(QMessageBox::Warning, caption, text, QMessageBox::Ok, QMessageBox::Ok);
        return true;
    case MessageKind::Question:
        return runBox(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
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
