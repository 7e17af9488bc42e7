/*
 * Drives the drop window with Qt events made by hand and watches what reaches the main window. A
 * link that is taken leaves two traces: the link itself in the DroppedLinkList and a URL_DROP
 * message in the QueueMessageTarget, so the tests read both. A drag's entry has to come before its
 * drop, as dragAndDrop sends them. Where HW_TEST_XCB is defined, native X button events are also
 * fed to the application's event filters, to show that a double click gets through while a modal
 * dialog blocks the window.
 */
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QtTest/QTest>

#include "GuiTestApp.h"
#include "XButtonEvents.h"
#include "app/messages/MainMessages.h"
#include "app/forms/FormDropTargetSrc.h"
#include "common/TestEnv.h"
#include "platform/MessageTarget.h"

namespace {

// Gives the text's raw UTF-16 units in the machine's byte order, with no terminating zero: size()
// counts units of two bytes, so "ab" becomes 4 bytes. QByteArray copies them, which is why the
// result may outlive a temporary string passed in.
QByteArray mozUrl(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// A drag that enters the window and is dropped there, as the window system delivers it.
void dragAndDrop(QWidget& target, QMimeData& mime)
{
    // sendEvent returns after the handler has run, so the events can live on the stack. They hold
    // a pointer to mime and not a copy, so it has to stay alive until both have been handled.
    QDragEnterEvent enter(QPoint(16, 16), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QDropEvent drop(QPointF(16, 16), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
}

// One payload and what should come of it. The link is compared only where handed is true; the
// refused rows leave it at its default.
struct DropCase {
    const char* name;
    std::function<void(QMimeData&, const hwtest::TempDir&)> fill;
    bool handed;
    DroppedLink link;
};

TEST(FormDropTargetTest, DropTable)
{
    guiTestApp();
    hwtest::TempDir dir;
    // Between them the files vary the line ends, the case of the extension, the extension itself
    // (a shortcut's content under a .txt name) and the place of URL=. Odd.url is still taken, but
    // with an empty url and the title Odd, since another line stands between the header and URL=.
    hwtest::writeFile(dir.file("News.url"), "[InternetShortcut]\r\nURL=http://news.test/\r\n");
    hwtest::writeFile(dir.file("Shop.URL"), "[InternetShortcut]\nURL=https://shop.test/\n");
    hwtest::writeFile(dir.file("notes.txt"), "[InternetShortcut]\nURL=http://text.test/\n");
    hwtest::writeFile(dir.file("Odd.url"), "[InternetShortcut]\nIconFile=x\nURL=http://odd.test/\n");
    // The rows below capture this lambda by reference, so it has to outlive the loop that calls
    // their fill. The order of names is kept in the url list, and the two-file rows depend on it:
    // the first file alone decides.
    auto files = [](QMimeData& m, const hwtest::TempDir& d, std::initializer_list<const char*> names) {
        QList<QUrl> urls;
        for (const char* n : names)
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(d.file(n))));
        m.setUrls(urls);
    };
    // The first row offers both formats. Its title can come only from text/x-moz-url, as the row
    // with just a url list expects an empty title, so it shows which of the two is preferred.
    const DropCase cases[] = {
        {"moz-url with title",
         [](QMimeData& m, const hwtest::TempDir&) {
             m.setData("text/x-moz-url", mozUrl("http://example.org/page\nExample page"));
             m.setUrls({QUrl("http://example.org/page")});
         },
         true, {"http://example.org/page", "Example page"}},
        {"url list", [](QMimeData& m, const hwtest::TempDir&) { m.setUrls({QUrl("https://a.test/x")}); }, true,
         {"https://a.test/x", ""}},
        {".url with CR LF", [&](QMimeData& m, const hwtest::TempDir& d) { files(m, d, {"News.url"}); }, true,
         {"http://news.test/", "News"}},
        {".URL", [&](QMimeData& m, const hwtest::TempDir& d) { files(m, d, {"Shop.URL"}); }, true,
         {"https://shop.test/", "Shop"}},
        {".txt", [&](QMimeData& m, const hwtest::TempDir& d) { files(m, d, {"notes.txt"}); }, false, {}},
        {"two files, first a text", [&](QMimeData& m, const hwtest::TempDir& d) { files(m, d, {"notes.txt", "News.url"}); },
         false, {}},
        {"two files, first a shortcut",
         [&](QMimeData& m, const hwtest::TempDir& d) { files(m, d, {"News.url", "Shop.URL"}); }, true,
         {"http://news.test/", "News"}},
        {"header not followed by URL=", [&](QMimeData& m, const hwtest::TempDir& d) { files(m, d, {"Odd.url"}); },
         true, {"", "Odd"}},
        {"plain words", [](QMimeData& m, const hwtest::TempDir&) { m.setText("just words"); }, false, {}},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        DroppedLinkList links;
        platform::QueueMessageTarget mainWindow;
        TFormDropTarget form(links, mainWindow);
        form.show();
        QMimeData mime;
        c.fill(mime, dir);
        dragAndDrop(form, mime);
        std::vector<platform::PostedMessage> posted = mainWindow.takeAll();
        if (!c.handed) {
            EXPECT_TRUE(posted.empty());
            EXPECT_EQ(links.size(), 0u);
            continue;
        }
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].message, URL_DROP);
        std::optional<DroppedLink> link = links.takeFirst();
        ASSERT_TRUE(link);
        EXPECT_EQ(*link, c.link);
        // The list is empty after one take, also in the row that drops News.url and Shop.URL
        // together: the second shortcut is not added.
        EXPECT_FALSE(links.takeFirst());
    }
}

// Follows two non-ASCII characters through both conversions: the a-umlaut is the bytes C3 A4 in
// UTF-8, the single unit 00E4 in the UTF-16 payload, and C3 A4 again in the title. Reading the
// payload as 8-bit text would break it. The window is not shown here, as sendEvent reaches a
// hidden widget too.
TEST(FormDropTargetTest, TitleWithUmlautAndCurrencySignArrivesWhole)
{
    guiTestApp();
    DroppedLinkList links;
    platform::QueueMessageTarget mainWindow;
    TFormDropTarget form(links, mainWindow);
    QMimeData mime;
    mime.setData("text/x-moz-url", mozUrl(QString::fromUtf8("http://example.org/preis\nK\xC3\xA4se kostet 5 \xC2\xA4")));
    dragAndDrop(form, mime);
    std::optional<DroppedLink> link = links.takeFirst();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->url, "http://example.org/preis");
    EXPECT_EQ(link->title, "K\xC3\xA4se kostet 5 \xC2\xA4");
    EXPECT_EQ(mainWindow.takeAll().size(), 1u);
}

TEST(FormDropTargetTest, HintSizeAndLayout)
{
    guiTestApp();
    DroppedLinkList links;
    platform::QueueMessageTarget mainWindow;
    TFormDropTarget form(links, mainWindow);
    form.move(100, 200);
    form.show();
    EXPECT_EQ(form.findChild<QLabel*>("Image1")->toolTip(), QString("Drop links here to add them to Harrowick"));
    EXPECT_NE(form.findChild<QFrame*>("Panel1"), nullptr);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_NEAR(form.windowOpacity(), 150.0 / 255.0, 0.01);
    LayoutSource::DropWindow layout = form.dropWindowLayout();
    EXPECT_EQ(layout.width, 32);
    EXPECT_EQ(layout.height, 32);
    // Compared with the frame's real position and not with 100 and 200, since a window manager may
    // put the window elsewhere than move() asked.
    EXPECT_EQ(layout.left, form.frameGeometry().left());
    EXPECT_EQ(layout.top, form.frameGeometry().top());
}

TEST(FormDropTargetTest, DoubleClickRestoresMainWindow)
{
    guiTestApp();
    DroppedLinkList links;
    platform::QueueMessageTarget mainWindow;
    TFormDropTarget form(links, mainWindow);
    int restored = 0;
    // The count goes up before the throw, so it proves the call was made. The exception has to be
    // stopped inside the form: if it left the event handler, the test would fail.
    form.setRestoreMainWindow([&] {
        ++restored;
        throw std::runtime_error("ignored");
    });
    form.show();
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&form, &click);
    EXPECT_EQ(restored, 1);
}

// A left press at the window's middle, the pointer moved by `by` with the button held, and the
// release there: the window follows the pointer only once it has gone the desktop's drag distance
// (a click, or the presses of a double click, leave it where it is).
TEST(FormDropTargetTest, ADragMovesTheWindowOncePastTheDragDistance)
{
    guiTestApp();
    // The rows follow the desktop's own setting. With a distance of 10, a move by (9, 0) leaves
    // the window in place and one by (0, -10) already moves it: the limit itself counts as a drag.
    const int distance = QApplication::startDragDistance();
    const struct {
        const char* name;
        QPoint by;
        bool moves;
    } rows[] = {
        {"not moved", QPoint(0, 0), false},
        {"within the drag distance", QPoint(distance - 1, 0), false},
        {"the drag distance", QPoint(0, -distance), true},
        {"well past it", QPoint(-40, 25), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DroppedLinkList links;
        platform::QueueMessageTarget mainWindow;
        TFormDropTarget form(links, mainWindow);
        form.move(300, 200);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, EVENT_WAIT_MS));
        const QPoint start = form.pos();
        const QPointF local(16, 16);
        const QPointF global = QPointF(start) + local;
        // The local position stays at (16, 16) while the global one changes, as for a window that
        // follows the pointer. A form that measured the drag by local positions would see no
        // movement here.
        const auto send = [&form, &local](QEvent::Type type, const QPointF& at, Qt::MouseButton button,
                                          Qt::MouseButtons held) {
            QMouseEvent event(type, local, local, at, button, held, Qt::NoModifier);
            QApplication::sendEvent(&form, &event);
        };
        send(QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton);
        // Two moves check that the offset is taken from the press and not added up: for (-40, 25)
        // the first lies at (-20, 12.5), the second at (-40, 25), and the window must end at start
        // + (-40, 25), not further.
        send(QEvent::MouseMove, global + QPointF(row.by) / 2, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, global + QPointF(row.by), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, global + QPointF(row.by), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(form.pos(), row.moves ? start + row.by : start);
        // Once let go, the pointer's way moves it no more.
        send(QEvent::MouseMove, global + QPointF(row.by) + QPointF(30, 30), Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(form.pos(), row.moves ? start + row.by : start);
    }
}

#ifdef HW_TEST_XCB

// Left presses on the window as the X server hands them, one per time given (ms), to every native
// event filter of the application; then Qt's own events for the same clicks, which Qt drops while
// a modal dialog blocks the window.
void clickAsTheServerDoes(TFormDropTarget& form, std::initializer_list<uint32_t> times)
{
    for (const uint32_t time : times) {
        xbutton::Event event =
            xbutton::buttonEvent(xbutton::Protocol::XInput2, 1, time, static_cast<uint32_t>(form.winId()));
        qintptr result = 0;
        QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", event.data(), &result);
    }
    // Through the window system's way in, where Qt drops what a modal dialog blocks.
    if (times.size() == 2)
        QTest::mouseDClick(form.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    else
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCoreApplication::processEvents();
}

// While a modal dialog of the program is open, the window brings the program back on its double
// click and takes nothing else: no link dropped or pasted, no menu, and a single click does not
// bring the program back. With no dialog open the same links and the menu are taken, and the
// double click brings the program back once.
TEST(FormDropTargetTest, WhileADialogIsOpenOnlyTheDoubleClickIsTaken)
{
    guiTestApp();
    // References to one run's objects, valid only during the call of use. restored is a reference
    // too, so a row reads the count as it stands after its own clicks.
    struct Use {
        TFormDropTarget& form;
        QDialog& dialog;
        QMenu& menu;
        platform::QueueMessageTarget& mainWindow;
        int& restored;
    };
    auto link = [](QMimeData& mime) { mime.setUrls({QUrl("http://example.org/page")}); };
    const struct Row {
        const char* name;
        std::function<int(const Use&)> use; // how many times the window took it
        int withDialog;
        int withoutDialog;
    } rows[] = {
        {"a link dragged over",
         [&](const Use& u) {
             QMimeData mime;
             link(mime);
             QDragEnterEvent enter(QPoint(16, 16), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(&u.form, &enter);
             return enter.isAccepted() ? 1 : 0;
         },
         0, 1},
        {"a link dropped",
         [&](const Use& u) {
             QMimeData mime;
             link(mime);
             dragAndDrop(u.form, mime);
             return static_cast<int>(u.mainWindow.takeAll().size());
         },
         0, 1},
        // Qt hands a drop only to the window that took the drag's entry: here the dialog opened
        // while the link was dragged over the window.
        {"a link dropped, dragged over before the dialog opened",
         [&](const Use& u) {
             // The dialog is hidden for the drag's entry so that the window accepts it, and shown
             // again only in the runs that began with it open. Without this the drop would not
             // reach the window, and the row would say nothing about how the drop itself is
             // refused.
             const bool open = u.dialog.isVisible();
             u.dialog.hide();
             QMimeData mime;
             link(mime);
             QDragEnterEvent enter(QPoint(16, 16), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(&u.form, &enter);
             if (open)
                 u.dialog.show();
             QDropEvent drop(QPointF(16, 16), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(&u.form, &drop);
             return static_cast<int>(u.mainWindow.takeAll().size());
         },
         0, 1},
        {"a link pasted",
         [&](const Use& u) {
             // The clipboard takes ownership of the data, so unlike the stack objects in the rows
             // above it is made with new and not deleted here.
             auto* mime = new QMimeData;
             link(*mime);
             QApplication::clipboard()->setMimeData(mime);
             QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, "v");
             QApplication::sendEvent(&u.form, &paste);
             return static_cast<int>(u.mainWindow.takeAll().size());
         },
         0, 1},
        {"the menu",
         [](const Use& u) {
             QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), u.form.mapToGlobal(QPoint(5, 5)));
             QApplication::sendEvent(&u.form, &click);
             // The menu must be up without blocking, or sendEvent would not have returned yet. It
             // is hidden again so that an open popup does not take the input that follows.
             const int shown = u.menu.isVisible() ? 1 : 0;
             u.menu.hide();
             return shown;
         },
         0, 1},
        {"a click",
         [](const Use& u) {
             clickAsTheServerDoes(u.form, {100000});
             return u.restored;
         },
         0, 0},
        {"a double click",
         [](const Use& u) {
             // Two presses 50 ms apart arrive as native events, and Qt's own double click follows.
             // With no dialog open both ways report the same double click, yet the count has to be
             // 1 and not 2.
             clickAsTheServerDoes(u.form, {100000, 100050});
             return u.restored;
         },
         1, 1},
    };
    for (const bool dialogOpen : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (dialogOpen ? ", a dialog open" : ", no dialog open"));
            DroppedLinkList links;
            platform::QueueMessageTarget mainWindow;
            TFormDropTarget form(links, mainWindow);
            QMenu menu;
            menu.addAction("Open");
            form.setContextMenu(&menu);
            int restored = 0;
            form.setRestoreMainWindow([&restored] { ++restored; });
            form.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, EVENT_WAIT_MS));
            QDialog dialog;
            // Modality has to be set before show(), as it has no effect on a window already
            // visible. The assertion below makes sure the dialog really blocks; otherwise the rows
            // would pass or fail for another reason.
            dialog.setModal(true);
            if (dialogOpen) {
                dialog.show();
                ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
            }
            EXPECT_EQ(row.use({form, dialog, menu, mainWindow, restored}), dialogOpen ? row.withDialog : row.withoutDialog);
            dialog.hide();
        }
    }
}

#endif

} // namespace
