#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QDialog>
#include <QPoint>
#include <QStyleHints>
#include <QWidget>

#include "GuiTestApp.h"
#include "XButtonEvents.h"
#include "app/forms/BlockedClickFilter.h"

namespace {

TEST(BlockedClickFilterTest, ADoubleClickIsASecondPressWithinTheInterval)
{
    const struct {
        unsigned long last;
        unsigned long time;
        int interval;
        bool completes;
    } rows[] = {
        {100, 500, 400, true},  // the interval's last millisecond
        {100, 100, 400, true},  // both at once
        {100, 501, 400, false}, // one millisecond late
        {500, 100, 400, false}, // before the first press: not read as 400 ms apart
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("{" + std::to_string(row.last) + ", " + std::to_string(row.time) + ", " +
                     std::to_string(row.interval) + "}");
        EXPECT_EQ(BlockedClickFilter::completesDoubleClick(row.last, row.time, row.interval), row.completes);
    }
}

#ifdef HW_TEST_XCB

using xbutton::Protocol;

struct Press {
    bool onWatched; // else on another window of the program
    uint8_t button;
    uint32_t time;
    bool press = true; // else the release
    bool byTheMouse = false; // XInput 2: told by the mouse itself, else by the master pointer
};

// Clicks as the X server hands them while a modal dialog is open (or none): only a left press
// on the watched window is handed on, once the event loop turns, and the second of two within
// the double-click interval completes a double click. The filter never keeps a click from the
// application, which learns the user's time from it (a window manager that refuses focus to a
// program with no recent user event would leave it behind other windows).
TEST(BlockedClickFilterTest, HandsOnLeftPressesOnItsWindowWhileADialogIsOpen)
{
    guiTestApp();
    const uint32_t t = 100000;
    const uint32_t interval = static_cast<uint32_t>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const struct Row {
        const char* name;
        bool dialog;
        std::vector<Press> clicks;
        std::vector<bool> handed; // the doubleClick flag of each call, in order
    } rows[] = {
        {"a left click", true, {{true, 1, t}, {true, 1, t + 80, false}}, {false}},
        {"a double click", true, {{true, 1, t}, {true, 1, t + 80, false}, {true, 1, t + interval}}, {false, true}},
        {"three clicks: the third starts anew", true, {{true, 1, t}, {true, 1, t + 50}, {true, 1, t + 100}},
         {false, true, false}},
        {"two clicks too far apart", true, {{true, 1, t}, {true, 1, t + interval + 1}}, {false, false}},
        {"a right, a middle click and the wheel", true,
         {{true, 3, t}, {true, 2, t + 10}, {true, 4, t + 20}, {true, 5, t + 30}}, {}},
        {"clicks on another window of the program", true, {{false, 1, t}, {false, 1, t + 50}}, {}},
        // XInput 2 tells a press by the mouse too where Qt asks for the mouse's own events (for
        // its scrolling): one press, not a double click.
        {"a left click told by the mouse as well", true,
         {{true, 1, t, true, true}, {true, 1, t}, {true, 1, t + 80, false, true}, {true, 1, t + 80, false}},
         {false}},
        {"a double click told by the mouse as well", true,
         {{true, 1, t, true, true}, {true, 1, t + 50, true, true}, {true, 1, t}, {true, 1, t + 50}},
         {false, true}},
        // With no dialog the application takes the click itself (the tray icon's activation, the
        // drop window's double click). Handing it on as well does no harm today, where the second
        // call brings back a window that is back already, but every click's work would run twice.
        {"a double click with no dialog open", false, {{true, 1, t}, {true, 1, t + 50}}, {}},
    };
    QWidget watched;
    QWidget other;
    const auto watchedId = static_cast<uint32_t>(watched.winId());
    const auto otherId = static_cast<uint32_t>(other.winId());
    ASSERT_NE(watchedId, 0u);
    ASSERT_NE(otherId, watchedId);
    for (const Protocol protocol : {Protocol::Core, Protocol::XInput2}) {
        for (const Row& row : rows) {
            // The core protocol tells each press once, by the master pointer.
            if (protocol == Protocol::Core
                && std::any_of(row.clicks.begin(), row.clicks.end(), [](const Press& p) { return p.byTheMouse; }))
                continue;
            SCOPED_TRACE(std::string(protocol == Protocol::Core ? "core: " : "XInput 2: ") + row.name);
            QDialog dialog;
            dialog.setModal(true);
            if (row.dialog) {
                dialog.show();
                ASSERT_NE(QApplication::activeModalWidget(), nullptr);
            }
            std::vector<bool> handed;
            BlockedClickFilter filter([&watched] { return &watched; },
                                      [&handed](bool doubleClick) { handed.push_back(doubleClick); });
            for (const Press& click : row.clicks) {
                xbutton::Event event =
                    xbutton::buttonEvent(protocol, click.button, click.time, click.onWatched ? watchedId : otherId,
                                         click.press, click.byTheMouse ? xbutton::kMouse : xbutton::kMasterPointer);
                qintptr result = 0;
                EXPECT_FALSE(filter.nativeEventFilter("xcb_generic_event_t", event.data(), &result))
                    << "the click was kept from the application";
            }
            EXPECT_TRUE(handed.empty()) << "handed on before the application took in the click";
            QCoreApplication::processEvents();
            EXPECT_EQ(handed, row.handed);
            dialog.hide();
        }
    }
}

// The left button's way on the watched window while a modal dialog is open, for a window that
// follows a drag: its press, the pointer's motions while it is held and its release are handed on
// with the pointer's place on the screen, in order, once the event loop turns; a motion with the
// button up, one over another window and another button's press are not. With no dialog open the
// application takes them itself.
TEST(BlockedClickFilterTest, HandsOnTheLeftButtonsWayOnItsWindowWhileADialogIsOpen)
{
    guiTestApp();
    using Kind = BlockedClickFilter::Pointer::Kind;
    QWidget watched;
    QWidget other;
    const auto watchedId = static_cast<uint32_t>(watched.winId());
    const auto otherId = static_cast<uint32_t>(other.winId());
    ASSERT_NE(otherId, watchedId);
    const uint32_t t = 100000;
    const struct Step {
        uint8_t type;
        uint8_t button;
        uint32_t window;
        QPoint at;
        bool leftHeld;
    } steps[] = {
        {XCB_MOTION_NOTIFY, 0, watchedId, {90, 190}, false},
        {XCB_BUTTON_PRESS, 1, watchedId, {100, 200}, false},
        {XCB_MOTION_NOTIFY, 0, watchedId, {104, 203}, true},
        {XCB_MOTION_NOTIFY, 0, otherId, {150, 250}, true},
        {XCB_BUTTON_PRESS, 3, watchedId, {130, 215}, true},
        {XCB_MOTION_NOTIFY, 0, watchedId, {140, 220}, true},
        {XCB_BUTTON_RELEASE, 1, watchedId, {141, 221}, true},
        {XCB_MOTION_NOTIFY, 0, watchedId, {160, 230}, false},
    };
    const std::vector<std::pair<Kind, QPoint>> handedWithADialog = {
        {Kind::Press, {100, 200}}, {Kind::Motion, {104, 203}}, {Kind::Motion, {140, 220}}, {Kind::Release, {141, 221}}};
    for (const Protocol protocol : {Protocol::Core, Protocol::XInput2}) {
        for (const bool dialogOpen : {true, false}) {
            SCOPED_TRACE(std::string(protocol == Protocol::Core ? "core" : "XInput 2")
                         + (dialogOpen ? ", a dialog open" : ", no dialog open"));
            QDialog dialog;
            dialog.setModal(true);
            if (dialogOpen) {
                dialog.show();
                ASSERT_NE(QApplication::activeModalWidget(), nullptr);
            }
            std::vector<std::pair<Kind, QPoint>> handed;
            BlockedClickFilter filter([&watched] { return &watched; }, [](bool) {},
                                      [&handed](const BlockedClickFilter::Pointer& pointer) {
                                          handed.emplace_back(pointer.kind, pointer.global);
                                      });
            uint32_t time = t;
            for (const Step& step : steps) {
                xbutton::Event event = xbutton::pointerEvent(protocol, step.type, step.button, time += 10, step.window,
                                                             static_cast<int16_t>(step.at.x()),
                                                             static_cast<int16_t>(step.at.y()), step.leftHeld);
                qintptr result = 0;
                EXPECT_FALSE(filter.nativeEventFilter("xcb_generic_event_t", event.data(), &result));
            }
            EXPECT_TRUE(handed.empty()) << "handed on before the application took in the events";
            QCoreApplication::processEvents();
            const std::vector<std::pair<Kind, QPoint>> none;
            EXPECT_EQ(handed, dialogOpen ? handedWithADialog : none);
            dialog.hide();
        }
    }
}

#endif

} // namespace
