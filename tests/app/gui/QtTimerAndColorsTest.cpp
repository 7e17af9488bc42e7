/*
 * Checks three small Qt adapters: the conversion of a packed colour number to QColor, the mapping
 * of cursor ids to Qt cursor shapes, and a timer that runs a callback. The timer tests have to run
 * the event loop themselves, since the callback is reached only through processEvents(), and a
 * deadline of 30 seconds ends a wait that would otherwise hang.
 */
#include "platform/qt/QtColors.h"
#include "platform/qt/QtTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QThread>

#include "GuiTestApp.h"

namespace {

TEST(QtColorsTest, ColorRefIsBlueGreenRed)
{
    // The lowest byte is red: 0x00123456 gives red 0x56, green 0x34 and blue 0x12.
    const struct { uint32_t colorRef; int r, g, b; } table[] = {
        {0x000000FF, 255, 0, 0},   // red, as failures use it
        {0x00FF0000, 0, 0, 255},   // blue, the details link
        {0x00808080, 128, 128, 128},
        {0x0000FF00, 0, 255, 0},
        {0x00123456, 0x56, 0x34, 0x12},
        {0xFF00FFFF, 255, 255, 0}, // the top byte is not part of the colour
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.colorRef);
        const QColor c = platform::colorFromColorRef(row.colorRef);
        EXPECT_EQ(c.red(), row.r);
        EXPECT_EQ(c.green(), row.g);
        EXPECT_EQ(c.blue(), row.b);
        EXPECT_EQ(c.alpha(), 255);
    }
}

TEST(QtColorsTest, CursorIds)
{
    EXPECT_EQ(platform::cursorFromId(-21), Qt::PointingHandCursor);
    EXPECT_EQ(platform::cursorFromId(0), Qt::ArrowCursor);
    EXPECT_EQ(platform::cursorFromId(-4), Qt::IBeamCursor);
    EXPECT_EQ(platform::cursorFromId(-11), Qt::WaitCursor);
    // An id outside the mapping falls back to the arrow.
    EXPECT_EQ(platform::cursorFromId(12345), Qt::ArrowCursor);
}

TEST(QtTimerTest, FiresOnTheGuiThreadUntilStopped)
{
    guiTestApp();
    platform::QtTimer timer;
    timer.setInterval(5);
    EXPECT_EQ(timer.interval(), 5);
    int fired = 0;
    QThread* firedOn = nullptr;
    timer.setCallback([&] {
        firedOn = QThread::currentThread();
        if (++fired == 3)
            timer.stop();
    });
    EXPECT_FALSE(timer.isActive());
    timer.start();
    EXPECT_TRUE(timer.isActive());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (timer.isActive() && std::chrono::steady_clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(firedOn, QThread::currentThread());
    EXPECT_FALSE(timer.isActive());
    // 20 ms is four intervals of 5 ms, so a timer still running would be due by the next
    // processEvents().
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 3); // stopped from its own callback: no further firing
}

TEST(QtTimerTest, CallbackExceptionDoesNotEscape)
{
    guiTestApp();
    platform::QtTimer timer;
    timer.setInterval(0);
    int fired = 0;
    timer.setCallback([&] {
        ++fired;
        // Stopping before the throw limits the test to one firing; with interval 0 the timer would
        // otherwise be due again at once.
        timer.stop();
        throw std::runtime_error("tick failed");
    });
    timer.start();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fired == 0 && std::chrono::steady_clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(fired, 1);
}

} // namespace
