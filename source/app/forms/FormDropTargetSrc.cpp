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
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "app/control/SmallWindows.h"
#include "app/util/DebugLog.h"

namespace {

const char* const mozUrlFormat = "text/x-moz-url";

// "text/x-moz-url" is UTF-16 (little-endian on every platform that offers it): the URL, a line
// break, the title.
bool readMozUrl(const QMimeData* mime, DropData& data)
{
    const QByteArray raw = mime->data(mozUrlFormat);
    if (raw.size() < 2)
        return false;
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
    text.remove(QChar(0));
    const qsizetype br = text.indexOf('\n');
    data.hasLink = true;
    data.linkURL = (br < 0 ? text : text.left(br)).trimmed().toStdString();
    data.linkTitle = br < 0 ? std::string() : text.mid(br + 1).section('\n', 0, 0).trimmed().toStdString();
    return !data.linkURL.empty() || !data.linkTitle.empty();
}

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

} // namespace

TFormDropTarget::TFormDropTarget(DroppedLinkList& links, platform::MessageTarget& mainWindow, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_links(links)
    , m_mainWindow(mainWindow)
{
    setObjectName("FormDropTarget");
    setWindowOpacity(150.0 / 255.0);
    setAcceptDrops(true);
    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Image1 = new QLabel(Panel1);
    Image1->setObjectName("Image1");
    Image1->setPixmap(dropPicture());
    Image1->setToolTip("Drop links here to add them to Harrowick");
    auto* inner = new QVBoxLayout(Panel1);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(Image1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Panel1);
    resize(DROP_WINDOW_SIZE, DROP_WINDOW_SIZE);
}

DropData TFormDropTarget::dropDataFrom(const QMimeData* mime)
{
    DropData data;
    if (!mime)
        return data;
    if (mime->hasFormat(mozUrlFormat) && readMozUrl(mime, data))
        return data;
    data = DropData{};
    if (mime->hasUrls()) {
        for (const QUrl& url : mime->urls()) {
            if (url.isLocalFile())
                data.fileNames.push_back(url.toLocalFile().toStdString());
            else if (data.fileNames.empty() && !data.hasLink) {
                data.hasLink = true;
                data.linkURL = url.toString(QUrl::FullyEncoded).toStdString();
            }
        }
        if (!data.fileNames.empty() && data.hasLink && mime->urls().front().isLocalFile())
            data.hasLink = false; // the first item is a file: only that counts
        return data;
    }
    if (mime->hasText()) {
        const QString text = mime->text().trimmed();
        if (text.startsWith("http://", Qt::CaseInsensitive) || text.startsWith("https://", Qt::CaseInsensitive)) {
            data.hasLink = true;
            data.linkURL = text.section('\n', 0, 0).trimmed().toStdString();
        }
    }
    return data;
}

bool TFormDropTarget::acceptDroppedLink(const QMimeData* mime)
{
    debugLog(DBG_BASIC, "TFormDropTarget::acceptDroppedLink: BEGIN");
    bool handed = ::acceptDroppedLink(dropDataFrom(mime), m_links, m_mainWindow);
    debugLog(DBG_BASIC, "TFormDropTarget::acceptDroppedLink: END%s", handed ? "" : " - nothing to add");
    return handed;
}

LayoutSource::DropWindow TFormDropTarget::dropWindowLayout() const
{
    const QRect g = frameGeometry();
    return LayoutSource::DropWindow{g.top(), g.left(), g.width(), g.height()};
}

void TFormDropTarget::Panel1DblClick()
{
    try {
        if (m_restore)
            m_restore();
    } catch (...) {
        debugLog(DBG_BASIC, "TFormDropTarget::Panel1DblClick: CAUGHT EXCEPTION");
    }
}

void TFormDropTarget::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (mime && (mime->hasUrls() || mime->hasFormat(mozUrlFormat) || mime->hasText()))
        event->acceptProposedAction();
}

void TFormDropTarget::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void TFormDropTarget::dropEvent(QDropEvent* event)
{
    if (acceptDroppedLink(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFormDropTarget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TFormDropTarget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Panel1DblClick();
    event->accept();
}

void TFormDropTarget::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_menu)
        m_menu->popup(event->globalPos());
    event->accept();
}

void TFormDropTarget::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        acceptDroppedLink(QApplication::clipboard()->mimeData());
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFormDropTarget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    resize(DROP_WINDOW_SIZE, height());
}
