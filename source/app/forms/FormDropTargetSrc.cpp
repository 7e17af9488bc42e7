/*
 * Implements the floating drop window: it takes links by drop or paste and moves under the mouse.
 * Both link routes end in acceptDroppedLink, which hands the data to the program's link reader
 * together with the list and the main window. Dragging runs through three functions, for press,
 * motion and release, fed by the window's own mouse events or, while a modal dialog blocks those,
 * by the click filter. They share the press position, the grip and the dragging flag.
 */
#include "app/forms/FormDropTargetSrc.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

#include "app/control/SmallWindows.h"
#include "app/forms/BlockedClickFilter.h"
#include "app/forms/LinkDropMime.h"
#include "app/util/DebugLog.h"

namespace {

// Draws a white arrow pointing down: the shaft runs along x = 16, and the two strokes of the head
// meet its end at (16, 24).
QPixmap dropPicture()
{
    QPixmap picture(32, 32);
    picture.fill(QColor(0x1F, 0x4E, 0x79));
    QPainter painter(&picture);
    painter.setPen(QPen(Qt::white, 3));
    painter.drawLine(16, 6, 16, 24);
    painter.drawLine(8, 16, 16, 24);
    painter.drawLine(24, 16, 16, 24);
    return picture;
}

// While a modal dialog of the program is open the window takes only its double-click and moves:
// no drop, paste or menu starts another command behind the dialog.
bool dialogOpen()
{
    return QApplication::activeModalWidget() != nullptr;
}

} // namespace

TFormDropTarget::TFormDropTarget(DroppedLinkList& links, platform::MessageTarget& mainWindow, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_links(links)
    , m_mainWindow(mainWindow)
{
    setObjectName("FormDropTarget");
    // About 59 percent opaque.
    setWindowOpacity(150.0 / 255.0);
    setAcceptDrops(true);
    // A modal dialog blocks every other window of the program: the window still moves with a
    // drag, as it does without one, and its double-click brings the program back.
    m_blockedClicks = std::make_unique<BlockedClickFilter>(
        [this] { return static_cast<QWidget*>(this); },
        [this](bool doubleClick) {
            if (doubleClick)
                Panel1DblClick();
        },
        [this](const BlockedClickFilter::Pointer& pointer) {
            // Feeds the same three functions as the normal mouse events, so a drag behaves alike
            // with and without a dialog.
            switch (pointer.kind) {
            case BlockedClickFilter::Pointer::Kind::Press:
                leftPressedAt(pointer.global);
                break;
            case BlockedClickFilter::Pointer::Kind::Motion:
                pointerAt(pointer.global);
                break;
            case BlockedClickFilter::Pointer::Kind::Release:
                leftReleasedAt(pointer.global);
                break;
            }
        });
    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Image1 = new QLabel(Panel1);
    Image1->setObjectName("Image1");
    Image1->setPixmap(dropPicture());
    Image1->setToolTip("Drop links here to add them to Harrowick");
    auto* inner = new QVBoxLayout(Panel1);
    inner->setContentsMargins(0, 0, 0, 0);
    // Neither the label nor the frame handles mouse buttons, so presses on the picture travel up
    // to the window's handlers.
    inner->addWidget(Image1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Panel1);
    resize(DROP_WINDOW_SIZE, DROP_WINDOW_SIZE);
}

// Defined here because the header only declares BlockedClickFilter, and unique_ptr needs the
// complete type to delete it.
TFormDropTarget::~TFormDropTarget() = default;

DropData TFormDropTarget::dropDataFrom(const QMimeData* mime) { return dropDataOfMime(mime); }

bool TFormDropTarget::acceptDroppedLink(const QMimeData* mime)
{
    debugLog(DBG_BASIC, "TFormDropTarget::acceptDroppedLink: BEGIN");
    // The leading :: picks the free function of the link reader; without it the name would mean
    // this member.
    bool handed = ::acceptDroppedLink(dropDataFrom(mime), m_links, m_mainWindow);
    debugLog(DBG_BASIC, "TFormDropTarget::acceptDroppedLink: END%s", handed ? "" : " - nothing to add");
    return handed;
}

// The fields go in as top, left, width, height, not in QRect's order.
LayoutSource::DropWindow TFormDropTarget::dropWindowLayout() const
{
    const QRect g = frameGeometry();
    return LayoutSource::DropWindow{g.top(), g.left(), g.width(), g.height()};
}

// Stops exceptions here, since Qt's event handling does not support one passing through it.
// Without a restore function a double click does nothing.
void TFormDropTarget::Panel1DblClick()
{
    try {
        if (m_restore)
            m_restore();
    } catch (...) {
        debugLog(DBG_BASIC, "TFormDropTarget::Panel1DblClick: CAUGHT EXCEPTION");
    }
}

// An enter that is not accepted gets no moves or drop from Qt, so the link test is made once,
// here.
void TFormDropTarget::dragEnterEvent(QDragEnterEvent* event)
{
    if (!dialogOpen() && mimeOffersLink(event->mimeData()))
        event->acceptProposedAction();
}

void TFormDropTarget::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void TFormDropTarget::dropEvent(QDropEvent* event)
{
    // The dialog test is repeated because one may have opened during the drag. The source hears of
    // success only when a link was really handed over.
    if (!dialogOpen() && acceptDroppedLink(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFormDropTarget::leftPressedAt(const QPoint& global)
{
    m_pressedAt = global;
    // The grip keeps the same point of the window under the pointer: a press at (110, 215) on a
    // window at (100, 200) gives (10, 15), and a pointer at (150, 215) then puts the window at
    // (140, 200).
    m_grip = global - pos();
    m_dragging = false;
}

void TFormDropTarget::pointerAt(const QPoint& global)
{
    if (!m_pressedAt)
        return;
    // The distance counts only until the drag has begun; after that small moves, even back to the
    // start, are followed too.
    if (!m_dragging && (global - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
        return;
    m_dragging = true;
    move(global - m_grip);
}

void TFormDropTarget::leftReleasedAt(const QPoint& global)
{
    // Applies the last position before the press is forgotten, so the window ends where the button
    // was let go. With no press held this does nothing.
    pointerAt(global);
    m_pressedAt.reset();
    m_dragging = false;
}

void TFormDropTarget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        leftPressedAt(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TFormDropTarget::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        pointerAt(event->globalPosition().toPoint());
    else
        leftReleasedAt(event->globalPosition().toPoint()); // its release went elsewhere
    event->accept();
}

void TFormDropTarget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        leftReleasedAt(event->globalPosition().toPoint());
    event->accept();
}

// Qt sends this event in place of the second press, so leftPressedAt is not called and a double
// click starts no second drag.
void TFormDropTarget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Panel1DblClick();
    event->accept();
}

void TFormDropTarget::contextMenuEvent(QContextMenuEvent* event)
{
    // popup() returns at once and leaves the menu open, unlike exec().
    if (m_menu && !dialogOpen())
        m_menu->popup(event->globalPos());
    event->accept();
}

void TFormDropTarget::keyPressEvent(QKeyEvent* event)
{
    // The paste key is consumed even when a dialog is open and nothing is pasted, so it goes no
    // further.
    if (event->matches(QKeySequence::Paste)) {
        if (!dialogOpen())
            acceptDroppedLink(QApplication::clipboard()->mimeData());
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFormDropTarget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each show brings the width back to DROP_WINDOW_SIZE and keeps the height, so another width
    // set beforehand does not last.
    resize(DROP_WINDOW_SIZE, height());
}
