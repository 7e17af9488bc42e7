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

// The width of a window frame's two sides, taken until the window system reports it.
constexpr int kSideFrameAllowance = 16;

// A box sizes itself to its text and leaves the title little room: a short text ("Match!") cut
// its own title to "Ha...ce" in the frame. A spacer as wide as the title needs (in a bold
// title-bar font, as most window frames draw it) keeps the whole title in sight; the box never
// grows past the screen, its frame included.
void fitTitle(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    QFont titleFont = box.font();
    titleFont.setBold(true);
    int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleFrameAllowance;
    if (const QScreen* screen = box.screen())
        width = std::min(width, screen->availableGeometry().width() - kSideFrameAllowance -
                                    2 * grid->contentsMargins().left());
    grid->addItem(new QSpacerItem(width - grid->contentsMargins().left() - grid->contentsMargins().right(), 0,
                                  QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

// A box whose window, frame included, stays within its screen's available width and inside its
// available area. On a screen up to 1024 pixels wide the box lets a long text or title make it as
// wide as the whole screen, which leaves its frame, and on a real desktop part of the box, off the
// edge; and a box placed before it fitted itself to its texts may have grown past an edge.
class ScreenFittedBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event); // sizes the box to its texts
        keepOnScreen();
    }

private:
    void keepOnScreen()
    {
        const QScreen* current = screen();
        if (!current)
            return;
        const QRect available = current->availableGeometry();
        int frameSides = frameGeometry().width() - width();
        if (frameSides <= 0)
            frameSides = kSideFrameAllowance;
        const int limit = available.width() - frameSides;
        if (width() > limit) {
            // A narrower box may wrap its text onto more lines.
            int height = this->height();
            if (layout() && layout()->hasHeightForWidth())
                height = std::max(height, layout()->totalHeightForWidth(limit));
            setFixedSize(limit, height);
        }
        // The box was placed for the size it had before it fitted itself to its texts, and may
        // have grown past an edge since: its whole frame goes back inside the available area,
        // its title bar first where the box is taller than the screen.
        const QRect frame = frameGeometry();
        const int left = clampedStart(frame.left(), frame.width(), available.left(), available.right());
        const int top = clampedStart(frame.top(), frame.height(), available.top(), available.bottom());
        if (left != frame.left() || top != frame.top())
            move(pos() + QPoint(left - frame.left(), top - frame.top()));
    }

    // Where an extent of `size` starting at `start` begins once moved inside [first, last]; at
    // `first` when it is longer than the range.
    static int clampedStart(int start, int size, int first, int last)
    {
        const int latest = std::max(first, last + 1 - size);
        return std::min(std::max(start, first), latest);
    }
};

bool runBox(QMessageBox::Icon icon, const QString& caption, const QString& text, QMessageBox::StandardButtons buttons,
            QMessageBox::StandardButton defaultButton)
{
    ScreenFittedBox box(icon, caption, text, buttons, QApplication::activeWindow());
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
