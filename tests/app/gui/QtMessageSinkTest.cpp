#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <QApplication>
#include <QFontMetrics>
#include <QLayout>
#include <QAbstractButton>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>

#include "GuiTestApp.h"
#include "platform/qt/QtMessageSink.h"
#include "platform/WaitCursor.h"

namespace {

// Closes the next message box that opens, answering with `button`, and remembers its texts.
struct BoxCloser {
    QString caption;
    QString text;
    int width = 0;
    int frameWidth = 0;
    int screenWidth = 0; // the available width of the box's screen
    int buttonRight = 0; // the right edge of the answering button, in the box
    int layoutMinimum = 0; // the narrowest the box's contents can be without squeezing any
    QRect frame;           // the box's window frame, on the screen
    QRect available;       // the available geometry of the box's screen
    void arm(QMessageBox::StandardButton button)
    {
        QTimer::singleShot(0, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return arm(button);
            caption = box->windowTitle();
            text = box->text();
            width = box->width();
            frameWidth = box->frameGeometry().width();
            screenWidth = box->screen() ? box->screen()->availableGeometry().width() : 0;
            buttonRight = box->button(button)->mapTo(box, QPoint(box->button(button)->width(), 0)).x();
            layoutMinimum = box->layout()->minimumSize().width();
            frame = box->frameGeometry();
            available = box->screen() ? box->screen()->availableGeometry() : QRect();
            box->button(button)->click();
        });
    }
};

// Shows `window`, 300 x 200 with its frame at `at`, as the active window a box opens on.
void showActiveWindowAt(QWidget& window, QPoint at)
{
    window.setWindowTitle("Harrowick");
    window.resize(300, 200);
    window.move(at);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, EVENT_WAIT_MS));
}

} // namespace

TEST(QtMessageSinkTest, GuiThreadBoxIsModalAndAnswered)
{
    guiTestApp();
    platform::QtMessageSink sink;
    BoxCloser closer;
    closer.arm(QMessageBox::Yes);
    EXPECT_TRUE(sink.show(platform::MessageKind::Question, "Delete site", "Are you sure?"));
    EXPECT_EQ(closer.caption, QString("Delete site"));
    EXPECT_EQ(closer.text, QString("Are you sure?"));
    closer.arm(QMessageBox::No);
    EXPECT_FALSE(sink.show(platform::MessageKind::Question, "Delete site", "Again?"));
}

// A box with a short text is still as wide as its title needs in the window frame: the title
// text in a bold title-bar font, the window's icon before it and the frame's buttons after it.
TEST(QtMessageSinkTest, ShortBoxShowsItsWholeTitle)
{
    guiTestApp();
    platform::QtMessageSink sink;
    struct Row {
        platform::MessageKind kind;
        const char* caption;
        const char* text;
        QMessageBox::StandardButton answer;
    };
    const Row rows[] = {
        {platform::MessageKind::Notice, "Harrowick Notice", "Match!", QMessageBox::Ok},
        {platform::MessageKind::Notice, "Harrowick Notice", "No match.", QMessageBox::Ok},
        {platform::MessageKind::Warning, "Harrowick Warning", "Error", QMessageBox::Ok},
        {platform::MessageKind::Question, "Delete match string", "Delete?", QMessageBox::No},
    };
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const int frameAllowance = 120; // icon, three title-bar buttons and the margins
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        BoxCloser closer;
        closer.arm(row.answer);
        sink.show(row.kind, row.caption, row.text);
        EXPECT_EQ(closer.caption, QString(row.caption));
        const int needed = QFontMetrics(titleFont).horizontalAdvance(QString(row.caption)) + frameAllowance;
        EXPECT_GE(closer.width, needed);
    }
}

// However long the title or the text, a box, its window frame included, stays within the width of
// its screen, and its button within the box: a box fitted to a long title, or to a text with a
// long address in it, would otherwise put its frame or its button off-screen.
TEST(QtMessageSinkTest, LongTitleOrTextNeverMakesTheBoxWiderThanTheScreen)
{
    guiTestApp();
    platform::QtMessageSink sink;
    const std::string words = [] {
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += "changed ";
        return text;
    }();
    const std::string address = "http://127.0.0.1/" + std::string(1500, 'x');
    const struct {
        const char* name;
        std::string caption;
        std::string text;
        // Only the room kept for the title could make the contents wider than the box (a long
        // text wraps, an address anywhere, at whatever width the box takes).
        bool shortText;
    } rows[] = {
        {"long title", "Harrowick Warning " + std::string(400, 'W'), "Error", true},
        {"long text", "Harrowick Warning", words, false},
        {"long address", "Harrowick Warning", "Error deleting site with URL " + address + ". Skipping rest.", false},
        {"both", "Delete site " + std::string(400, 'W'), "Are you sure you want to delete " + address + "?", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BoxCloser closer;
        closer.arm(QMessageBox::Ok);
        sink.show(platform::MessageKind::Warning, row.caption, row.text);
        ASSERT_GT(closer.screenWidth, 0);
        EXPECT_LE(closer.width, closer.screenWidth);
        EXPECT_LE(closer.frameWidth, closer.screenWidth);
        EXPECT_LE(closer.buttonRight, closer.width); // nothing pushed out of the box
        if (row.shortText) {
            EXPECT_LE(closer.layoutMinimum, closer.width); // nor squeezed in it
        }
    }
}

// A box opens centred on the active window. When that window sits at an edge of the screen, or the
// box grows to its text once placed, the box would run past the edge: it is moved back until its
// whole frame lies inside the screen's available geometry.
TEST(QtMessageSinkTest, ABoxThatWouldRunPastTheScreensEdgeIsMovedOntoIt)
{
    guiTestApp();
    platform::QtMessageSink sink;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const std::string longText = [] {
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += "changed ";
        return text;
    }();
    const struct {
        const char* name;
        QPoint windowAt; // where the active window's frame goes; the window is 300 x 200
        std::string text;
    } rows[] = {
        {"bottom right, short text", screen.bottomRight() - QPoint(40, 30), "Error"},
        {"bottom right, long text", screen.bottomRight() - QPoint(40, 30), longText},
        {"top left, short text", screen.topLeft() - QPoint(260, 170), "Error"},
        {"top left, long text", screen.topLeft() - QPoint(260, 170), longText},
        {"right edge, long text", QPoint(screen.right() - 60, screen.center().y()), longText},
        {"left edge, long text", QPoint(screen.left() - 240, screen.center().y()), longText},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget window;
        ASSERT_NO_FATAL_FAILURE(showActiveWindowAt(window, row.windowAt));
        BoxCloser closer;
        closer.arm(QMessageBox::Ok);
        sink.show(platform::MessageKind::Warning, "Harrowick Warning", row.text);
        ASSERT_FALSE(closer.frame.isEmpty());
        EXPECT_EQ(closer.available, screen);
        EXPECT_TRUE(screen.contains(closer.frame))
            << "frame " << closer.frame.x() << "," << closer.frame.y() << " " << closer.frame.width() << "x"
            << closer.frame.height() << " on a screen of " << screen.width() << "x" << screen.height();
    }
}

// A box taller than the screen cannot fit: it keeps its title bar at the top of the available area,
// where it can still be moved and its text read from the top, wherever the window it opens on is.
TEST(QtMessageSinkTest, ABoxTallerThanTheScreenKeepsItsTitleBarAtTheTop)
{
    guiTestApp();
    platform::QtMessageSink sink;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    std::string lines;
    for (int i = 0; i < screen.height() / 4; ++i)
        lines += "Error deleting site " + std::to_string(i) + ".\n";
    const struct {
        const char* name;
        QPoint windowAt; // where the active window's frame goes; the window is 300 x 200
    } rows[] = {
        {"window at the top", screen.topLeft() + QPoint(100, 0)},
        {"window in the middle", screen.center() - QPoint(150, 100)},
        {"window at the bottom", screen.bottomLeft() + QPoint(100, -200)},
        {"window above the screen", screen.topLeft() + QPoint(100, -150)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget window;
        ASSERT_NO_FATAL_FAILURE(showActiveWindowAt(window, row.windowAt));
        BoxCloser closer;
        closer.arm(QMessageBox::Ok);
        sink.show(platform::MessageKind::Warning, "Harrowick Warning", lines);
        ASSERT_FALSE(closer.frame.isEmpty());
        EXPECT_EQ(closer.available, screen);
        ASSERT_GT(closer.frame.height(), screen.height()) << "the box is not taller than the screen";
        EXPECT_EQ(closer.frame.top(), screen.top());
        EXPECT_GE(closer.frame.left(), screen.left());
        EXPECT_LE(closer.frame.right(), screen.right());
    }
}

TEST(QtMessageSinkTest, WorkerBoxDoesNotBlockTheWorker)
{
    guiTestApp();
    platform::QtMessageSink sink;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        sink.show(platform::MessageKind::Warning, "Harrowick Warning", "from a worker");
        returned = true;
    });
    worker.join(); // returns although no box has been closed yet
    EXPECT_TRUE(returned);
    BoxCloser closer;
    closer.arm(QMessageBox::Ok);
    QApplication::processEvents(); // the queued box opens now and is closed by the closer
    EXPECT_EQ(closer.text, QString("from a worker"));
}

// Each kind of box, closed from outside while it waits for its answer: show() returns, and a
// question counts as answered "No".
TEST(QtMessageSinkTest, OpenBoxesAreClosedFromOutside)
{
    guiTestApp();
    platform::QtMessageSink sink;
    for (platform::MessageKind kind : {platform::MessageKind::Question, platform::MessageKind::Warning,
                                       platform::MessageKind::Notice, platform::MessageKind::Error}) {
        SCOPED_TRACE(static_cast<int>(kind));
        bool closedOpenBox = false;
        std::function<void()> closeWhenOpen = [&] {
            if (!qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                QTimer::singleShot(0, closeWhenOpen);
                return;
            }
            closedOpenBox = true;
            platform::closeOpenMessageBoxes();
        };
        QTimer::singleShot(0, closeWhenOpen);
        // A box that stays open would hold the test; the ceiling answers it after a minute.
        QTimer ceiling;
        ceiling.setSingleShot(true);
        QObject::connect(&ceiling, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->buttons().first()->click();
        });
        ceiling.start(60000);
        const bool answer = sink.show(kind, "Harrowick Warning", "Preferences could not be saved.");
        EXPECT_TRUE(ceiling.isActive()) << "the box stayed open";
        EXPECT_TRUE(closedOpenBox);
        if (kind == platform::MessageKind::Question) {
            EXPECT_FALSE(answer);
        }
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST(QtMessageSinkTest, WaitCursorHasNoCount)
{
    guiTestApp();
    platform::installQtWaitCursor();
    platform::setWaitCursor(true);
    platform::setWaitCursor(true);
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    platform::setWaitCursor(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    platform::setWaitCursorHandler(nullptr);
}
