// The rules of the program's window code that hang on the order in which the window manager and
// the program do things, each held on an X server of the test's own with a stand-in for the window
// manager: a client of the test's that says a window manager runs, sees what the program asks of
// it through the root window, and does to the windows only what the test tells it, when the test
// tells it. What a real window manager does in its own time (openbox, in the end-to-end tests), the
// stand-in does between two steps of the test, and the program reads its news only when the test
// lets its event loop run. The program's window code is made as the main window makes it: the open
// dialogs, and the filter that takes the program away with a minimised dialog.
//
// One test per process (as ctest runs them): the program keeps what it learnt of its X server
// for its whole life.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <QtTest/QTest>

#include "XServerSession.h"
#include "XcbRequests.h"
#include "app/forms/ModalMinimizeFilter.h"
#include "app/forms/OpenDialogs.h"
#include "app/forms/WindowManagerRequests.h"
#include "common/ScopedEnv.h"

namespace {

// Every wait is bounded, and generous: the tests run beside the other suites.
constexpr int kWait = 60000;

constexpr uint32_t kNormalState = 1;
constexpr uint32_t kIconicState = 3;

// The property that the stand-in writes on a window of the program to learn when the program has
// read the news sent before it.
constexpr char kMark[] = "_HARROWICK_TEST_MARK";

using hwtest::internedAtom;
using hwtest::programRequestsTakenIn;

// The window manager's stand-in (see the top of the file). Each of its requests is carried out by
// the X server before the call returns.
class StandIn {
public:
    struct Request {
        std::string type; // the client message's type
        WId window = 0;
        uint32_t first = 0;  // its first value
        uint32_t second = 0; // its second value
    };

    ~StandIn()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }

    // Says that a window manager runs that offers the EWMH requests `offered`, and listens on the
    // root window. False when the display cannot be reached.
    bool start(const std::vector<const char*>& offered)
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c))
            return false;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_root = screen->root;
        m_rootVisual = screen->root_visual;
        // Qt sends its requests to the root window's structure listeners and the window manager;
        // the program's own go to its substructure listeners too.
        const uint32_t onRoot = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &onRoot);
        const xcb_window_t check = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, check, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t checkAtom = atom("_NET_SUPPORTING_WM_CHECK");
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, check, checkAtom, XCB_ATOM_WINDOW, 32, 1, &check);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, checkAtom, XCB_ATOM_WINDOW, 32, 1, &check);
        std::vector<uint32_t> atoms;
        for (const char* name : offered)
            atoms.push_back(atom(name));
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(atoms.size()), atoms.data());
        for (const char* name : {"WM_CHANGE_STATE", "_NET_ACTIVE_WINDOW", "_NET_REQUEST_FRAME_EXTENTS", "_NET_WM_STATE"})
            m_types.emplace_back(atom(name), name);
        roundTrip();
        return true;
    }

    xcb_atom_t atom(const char* name) { return internedAtom(m_c, name); }
    WId root() const { return m_root; }

    // The window manager's word of the window's state (ICCCM's WM_STATE).
    void setWmState(WId window, uint32_t state)
    {
        const uint32_t values[2] = {state, XCB_WINDOW_NONE};
        const xcb_atom_t wmState = atom("WM_STATE");
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), wmState, wmState, 32, 2,
                            values);
        roundTrip();
    }
    // The frame extents of the window, as a window manager sets them on a window it takes in and
    // on one a client asks them for.
    void setFrameExtents(WId window)
    {
        const uint32_t extents[4] = {1, 1, 20, 1};
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window),
                            atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32, 4, extents);
        roundTrip();
    }
    // The window's EWMH states (atoms by name), its workspace, and the workspace shown, as the
    // window manager writes them.
    void setNetStates(WId window, const std::vector<const char*>& states)
    {
        std::vector<uint32_t> atoms;
        for (const char* name : states)
            atoms.push_back(atom(name));
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), atom("_NET_WM_STATE"),
                            XCB_ATOM_ATOM, 32, static_cast<uint32_t>(atoms.size()), atoms.data());
        roundTrip();
    }
    void setWorkspace(WId window, uint32_t workspace)
    {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), atom("_NET_WM_DESKTOP"),
                            XCB_ATOM_CARDINAL, 32, 1, &workspace);
        roundTrip();
    }
    void showWorkspace(uint32_t workspace)
    {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 32,
                            1, &workspace);
        roundTrip();
    }
    // The active window as the window manager names it on the root window; none with 0.
    void setActive(WId window)
    {
        const auto id = static_cast<uint32_t>(window);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1,
                            &id);
        roundTrip();
    }
    // Gives the window the keyboard focus, as a window manager does.
    void focus(WId window)
    {
        xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, static_cast<xcb_window_t>(window), XCB_CURRENT_TIME);
        roundTrip();
    }
    void map(WId window)
    {
        xcb_map_window(m_c, static_cast<xcb_window_t>(window));
        roundTrip();
    }
    void unmap(WId window)
    {
        xcb_unmap_window(m_c, static_cast<xcb_window_t>(window));
        roundTrip();
    }
    // Writes the test's mark on `window`, a window of the program's.
    void mark(WId window)
    {
        ++m_marks;
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), atom(kMark),
                            XCB_ATOM_CARDINAL, 32, 1, &m_marks);
        roundTrip();
    }

    // A mapped window of another toolkit in this process (its _NET_WM_PID), transient for `owner`,
    // as the desktop's own file dialog is; or, with `process` 0, another program's window.
    WId makeWindow(QWidget* owner, pid_t process) { return makeWindow(owner ? owner->winId() : 0, process); }
    // The same, transient for the window `owner` (none with 0): the question the desktop's dialog
    // asks over itself stands on that dialog.
    WId makeWindow(WId owner, pid_t process)
    {
        const xcb_window_t window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, m_root, 400, 300, 160, 90, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_rootVisual, 0, nullptr);
        if (owner) {
            const auto over = static_cast<uint32_t>(owner);
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32,
                                1, &over);
        }
        if (process > 0) {
            const auto pid = static_cast<uint32_t>(process);
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                                &pid);
        }
        xcb_map_window(m_c, window);
        roundTrip();
        return window;
    }

    // The windows the window manager holds, as it lists them on the root window: an iconified
    // window, which it has taken off the screen, is still one of them.
    void setClientList(const std::vector<WId>& windows)
    {
        std::vector<uint32_t> ids(windows.begin(), windows.end());
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                            static_cast<uint32_t>(ids.size()), ids.data());
        roundTrip();
    }

    // What clients asked through the root window since the last call (WM_CHANGE_STATE,
    // _NET_ACTIVE_WINDOW, _NET_REQUEST_FRAME_EXTENTS and _NET_WM_STATE), the program's requests so
    // far included, in the order they came.
    std::vector<Request> take()
    {
        programRequestsTakenIn();
        roundTrip();
        std::vector<Request> seen;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
            if ((event->response_type & ~0x80) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                for (const auto& [type, name] : m_types) {
                    if (message->type == type)
                        seen.push_back({name, message->window, message->data.data32[0], message->data.data32[1]});
                }
            }
            std::free(event);
        }
        return seen;
    }

private:
    void roundTrip() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_visualid_t m_rootVisual = 0;
    std::vector<std::pair<xcb_atom_t, std::string>> m_types;
    uint32_t m_marks = 0;
};

// The requests of `type` about `window` among `requests`.
std::vector<StandIn::Request> requestsOf(const std::vector<StandIn::Request>& requests, const std::string& type,
                                         WId window)
{
    std::vector<StandIn::Request> found;
    for (const StandIn::Request& r : requests) {
        if (r.type == type && r.window == window)
            found.push_back(r);
    }
    return found;
}

// Counts the test's marks as the program reads them: installed after the program's own filters, it
// sees each piece of news just before they do.
class MarksRead : public QAbstractNativeEventFilter {
public:
    explicit MarksRead(xcb_atom_t mark) : m_mark(mark) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY
            && reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == m_mark)
            ++count;
        return false;
    }
    int count = 0;

private:
    xcb_atom_t m_mark;
};

// Lets the event loop run once through what is queued now (the calls that news queued, Qt's news
// of a window that it passes on).
bool loopRunsOnce()
{
    bool ran = false;
    QTimer::singleShot(0, qApp, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, kWait);
}

// The program on the test's X server: the stand-in started before the application, so that Qt
// finds the window manager it stands in for; a main window on screen with the window code the
// program gives it.
class StandInWindowManager : public ::testing::Test {
protected:
    // With the EWMH requests `offered` by the stand-in, and the filter that takes the program away
    // with a minimised dialog when `withModalFilter`.
    void begin(const std::vector<const char*>& offered, bool withModalFilter = false)
    {
        std::string error;
        ASSERT_TRUE(x.start(&error, false)) << error;
        display.emplace("DISPLAY", x.display().c_str());
        // Qt honours the hidden mark only of a window manager that offers it (see XServerSession.h).
        std::vector<const char*> offers = offered;
        const auto isHidden = [](const char* name) { return std::strcmp(name, "_NET_WM_STATE_HIDDEN") == 0; };
        if (hiddenMarkHonoured() && std::none_of(offers.begin(), offers.end(), isHidden))
            offers.push_back("_NET_WM_STATE_HIDDEN");
        ASSERT_TRUE(wm.start(offers)) << "the stand-in could not reach the display";
        ASSERT_TRUE(x.qtReadingHolds(&error)) << error;
        static int argc = 1;
        static char name[] = "harrowick";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        main = std::make_unique<QWidget>();
        main->setObjectName("MainWindow");
        main->setGeometry(40, 40, 320, 240);
        dialogs = new OpenDialogs(main.get()); // the window's child, as the main window has it
        if (withModalFilter) {
            auto* filter = new ModalMinimizeFilter(
                main.get(), *dialogs,
                {[this] { ++programMinimised; }, [this] { ++programRestored; }, [] { return false; },
                 [this] { return mainOutOfSight; }});
            qApp->installEventFilter(filter);
        }
        marks = std::make_unique<MarksRead>(wm.atom(kMark));
        qApp->installNativeEventFilter(marks.get());
        main->show();
        ASSERT_TRUE(QTest::qWaitFor([this] { return main->windowHandle()->isExposed(); }, kWait));
        ASSERT_TRUE(newsTakenIn());
    }

    void TearDown() override
    {
        if (app && marks)
            qApp->removeNativeEventFilter(marks.get());
        main.reset();
        app.reset();
    }

    // Has the program read every piece of news the X server sent it before now and carried out
    // what that news queued: the stand-in's mark, written after it, comes through.
    bool newsTakenIn()
    {
        const int before = marks->count;
        wm.mark(main->winId());
        return QTest::qWaitFor([&] { return marks->count > before; }, kWait) && loopRunsOnce() && loopRunsOnce();
    }

    // The window manager moves the focus to the root window, then gives it to the main window:
    // *asked holds what the program asked of it meanwhile.
    void focusGivenToTheMainWindow(std::vector<StandIn::Request>* asked)
    {
        ASSERT_TRUE(newsTakenIn());
        wm.focus(wm.root());
        ASSERT_TRUE(newsTakenIn());
        wm.take();
        wm.focus(main->winId());
        ASSERT_TRUE(newsTakenIn());
        *asked = wm.take();
    }
    // The same: *asked tells whether the program asked the window manager to activate `window`.
    void focusGivenToTheMainWindow(WId window, bool* asked)
    {
        std::vector<StandIn::Request> requests;
        ASSERT_NO_FATAL_FAILURE(focusGivenToTheMainWindow(&requests));
        *asked = !requestsOf(requests, "_NET_ACTIVE_WINDOW", window).empty();
    }

    // Whether Qt takes a window for minimised only when the window manager marks it hidden, not
    // every iconic one (the reading the test runs under).
    bool hiddenMarkHonoured() const { return x.qtReading() == endtoend::QtReading::HiddenMarkHonoured; }

    // Shows `modal`, a dialog of the main window's, as a modal dialog on screen.
    void showModal(QDialog& modal)
    {
        modal.setObjectName("ModalDialog");
        modal.setModal(true);
        modal.setGeometry(420, 40, 200, 150);
        modal.show();
        ASSERT_TRUE(QTest::qWaitFor([&modal] { return modal.windowHandle()->isExposed(); }, kWait));
    }

    // The way back's looks (OpenDialogs' timer, known by its name).
    QTimer* wayBackLooks() const { return main->findChild<QTimer*>("WayBackLooks"); }

    endtoend::XServerSession x;
    std::optional<hwtest::ScopedEnv> display;
    hwtest::ScopedEnv qpa{"QT_QPA_PLATFORM", "xcb"};
    hwtest::ScopedEnv xauthority{"XAUTHORITY", nullptr};
    StandIn wm;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QWidget> main;
    OpenDialogs* dialogs = nullptr;
    std::unique_ptr<MarksRead> marks;
    int programMinimised = 0;
    int programRestored = 0;
    bool mainOutOfSight = false; // what the main window tells the filter
};

} // namespace

// The program asks the window manager to activate the desktop's dialog as the user's request only
// while a window of Qt's in the program is the active one (the drop window the user double-clicked),
// so that the activation stays within the program; otherwise as an application's, which a window
// manager that prevents focus stealing may refuse in favour of the user's own window.
TEST_F(StandInWindowManager, TheDesktopsDialogIsActivatedAsTheUsersOnlyFromAnActiveWindowOfTheProgram)
{
    ASSERT_NO_FATAL_FAILURE(begin({"_NET_ACTIVE_WINDOW"}));
    const WId desktop = wm.makeWindow(main.get(), getpid());
    const WId another = wm.makeWindow(nullptr, 0);
    const struct {
        const char* name;
        WId active;
        uint32_t source; // 1: an application's request, 2: the user's
    } cases[] = {
        {"a window of Qt's in the program active", main->winId(), 2},
        {"another program's window active", another, 1},
        {"no window active", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wm.setActive(c.active);
        wm.take();
        askActive(desktop);
        const std::vector<StandIn::Request> asked = requestsOf(wm.take(), "_NET_ACTIVE_WINDOW", desktop);
        ASSERT_EQ(asked.size(), 1u) << "the activation was not asked once";
        EXPECT_EQ(asked.front().first, c.source) << "asked with the wrong source";
    }
}

// A minimise that the program asks of the window manager itself is carried out once the window
// manager answers a turn asked after it: while it is not, a way back takes the window for out of
// sight, whatever the X server says. Two minimises, of a second window and then of the main window
// while the first turn is still unanswered, are carried out at the first and the second answer: the
// main window's is still under way at the first. The frame extents that a window manager sets on a
// window of the program's (as on every window it takes in) answer no turn.
TEST_F(StandInWindowManager, AMinimiseOfTheProgramsOwnIsCarriedOutOnlyOnceATurnAskedAfterItIsAnswered)
{
    ASSERT_NO_FATAL_FAILURE(begin({"_NET_ACTIVE_WINDOW", "_NET_REQUEST_FRAME_EXTENTS"}));
    QWidget second;
    second.setGeometry(420, 40, 200, 150);
    second.show();
    ASSERT_TRUE(QTest::qWaitFor([&second] { return second.windowHandle()->isExposed(); }, kWait));
    wm.take();

    second.setWindowState(Qt::WindowMinimized);
    std::vector<StandIn::Request> asked = wm.take();
    std::optional<WId> turnWindow;
    for (const StandIn::Request& r : asked) {
        if (r.type == "_NET_REQUEST_FRAME_EXTENTS")
            turnWindow = r.window;
    }
    ASSERT_TRUE(turnWindow) << "the program asked no turn with its minimise";
    main->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(requestsOf(wm.take(), "_NET_REQUEST_FRAME_EXTENTS", *turnWindow).empty())
        << "a second turn was asked while the first was under way";

    // Nothing carries the minimises out here: both windows stay on the X server's screen.
    wm.setFrameExtents(main->winId());
    ASSERT_TRUE(newsTakenIn());
    wm.setFrameExtents(*turnWindow); // the first turn's answer
    ASSERT_TRUE(newsTakenIn());
    main->setWindowState(Qt::WindowNoState);
    dialogs->markWayBack();
    dialogs->bringForward();
    EXPECT_TRUE(dialogs->onItsWayBack(main.get()))
        << "the main window's minimise was taken for carried out before the answer to a turn asked after it";

    // Asked once more for the main window's minimise, and carried out at its answer.
    ASSERT_EQ(requestsOf(wm.take(), "_NET_REQUEST_FRAME_EXTENTS", *turnWindow).size(), 1u)
        << "no turn was asked for the minimise still under way";
    wm.setFrameExtents(*turnWindow);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !dialogs->onItsWayBack(main.get()); }, kWait))
        << "the main window stayed on its way back after the answer";
}

// The focus that the window manager gives a window of the program that a dialog kept off the
// screen blocks goes on to the desktop's dialog in its place (as Qt hands it on to a dialog of its
// own), while the program is on screen; while the program is away (the main window minimised, the
// news of the focus read late), the activation would bring the desktop's dialog back alone.
TEST_F(StandInWindowManager, TheFocusGoesOnToTheDesktopsDialogOnlyWhileTheProgramIsOnScreen)
{
    ASSERT_NO_FATAL_FAILURE(begin({"_NET_ACTIVE_WINDOW"}));
    QDialog keptOff(main.get());
    keptOff.setAttribute(Qt::WA_DontShowOnScreen);
    keptOff.setModal(true);
    keptOff.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &keptOff);
    const WId desktop = wm.makeWindow(main.get(), getpid());
    const struct {
        const char* name;
        Qt::WindowStates state; // the main window's
        bool handedOn;
    } cases[] = {
        {"the program on screen", Qt::WindowNoState, true},
        {"the program minimised", Qt::WindowMinimized, false},
        {"the program on screen again", Qt::WindowNoState, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        main->setWindowState(c.state);
        bool asked = false;
        ASSERT_NO_FATAL_FAILURE(focusGivenToTheMainWindow(desktop, &asked));
        EXPECT_EQ(asked, c.handedOn) << (asked ? "the desktop's dialog was activated"
                                               : "the desktop's dialog was not activated");
    }
    keptOff.hide();
}

// The news that the main window got or lost the focus while the modal dialog above it is minimised
// is not passed on to Qt, which would hand the focus on to the dialog and ask the window manager to
// activate it, bringing it back alone: neither while the window manager holds the dialog iconified
// nor while only Qt has it minimised (the program's own minimise, which the window manager has yet
// to carry out). With the dialog on screen, Qt hands the focus on as usual.
TEST_F(StandInWindowManager, TheFocusBeneathADialogMinimisedInQtIsNotHandedOnToIt)
{
    ASSERT_NO_FATAL_FAILURE(begin({"_NET_ACTIVE_WINDOW"}, true));
    QDialog modal(main.get());
    ASSERT_NO_FATAL_FAILURE(showModal(modal));
    const struct {
        const char* name;
        Qt::WindowStates state; // the dialog's, in Qt
        bool handedOn;
    } cases[] = {
        {"the dialog on screen", Qt::WindowNoState, true},
        {"the dialog minimised by the program", Qt::WindowMinimized, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        modal.setWindowState(c.state);
        bool asked = false;
        ASSERT_NO_FATAL_FAILURE(focusGivenToTheMainWindow(modal.winId(), &asked));
        EXPECT_EQ(asked, c.handedOn) << (asked ? "the dialog was activated" : "the dialog was not activated");
    }
    EXPECT_EQ(programMinimised, 1) << "the dialog's minimise did not take the program away once";
    modal.hide();
}

// A restore of the main window that the program did not ask for (the window manager's, from a task
// bar or a pager) begins a way back of its own: the news of the window put on screen before it,
// read only after it, is none of its news. Here the window manager had put the window back on
// screen and taken it away again before the program read any of it; the window stays on its way
// back (the way back asks for it again) instead of being taken for on screen.
TEST_F(StandInWindowManager, TheWindowManagersRestoreOfTheWindowBeginsAWayBackOfItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(begin({"_NET_ACTIVE_WINDOW"}, true));
    main->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(newsTakenIn());
    // What the window manager does, the program's event loop held meanwhile.
    wm.unmap(main->winId());
    wm.map(main->winId());
    wm.setWmState(main->winId(), kIconicState);
    // Its restore as Qt passes it on.
    main->setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(newsTakenIn());
    EXPECT_TRUE(dialogs->onItsWayBack(main.get())) << "the map from before the restore ended its way back";
    EXPECT_EQ(programRestored, 0);
}

// The user's minimise of the main window just back, whose news Qt passes on before the news of the
// window on screen (the window manager wrote the window's state as it took the window in anew, and
// Qt reads the state as it stands when it takes that news in, after the minimise): the way back,
// which takes that minimise for the one the window came back from, hands it on once the window's
// news of being on screen ends the way back. The other side: a window that is on screen as that
// news is read hands nothing on.
TEST_F(StandInWindowManager, AMinimiseSinceTheWindowCameBackIsHandedOnWhenQtTellsItFirst)
{
    ASSERT_NO_FATAL_FAILURE(begin({"_NET_ACTIVE_WINDOW"}));
    QSignalSpy handedOn(dialogs, &OpenDialogs::minimisedSinceBack);
    const WId mainId = main->winId();
    for (const bool minimisedSince : {false, true}) {
        SCOPED_TRACE(minimisedSince ? "minimised since it came back" : "on screen");
        main->setWindowState(Qt::WindowNoState);
        wm.setNetStates(mainId, {});
        wm.setWmState(mainId, kNormalState);
        wm.unmap(mainId);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !main->windowHandle()->isExposed(); }, kWait));
        ASSERT_TRUE(newsTakenIn());
        dialogs->markWayBack();
        dialogs->bringForward();
        ASSERT_TRUE(dialogs->onItsWayBack(main.get()));
        // The program's event loop held meanwhile: the window taken in anew (its state written
        // first, then mapped), then minimised by the user.
        wm.setWmState(mainId, kNormalState);
        wm.map(mainId);
        if (minimisedSince) {
            wm.unmap(mainId);
            wm.setNetStates(mainId, {"_NET_WM_STATE_HIDDEN"});
            wm.setWmState(mainId, kIconicState);
        }
        ASSERT_TRUE(newsTakenIn());
        EXPECT_EQ(main->isMinimized(), minimisedSince) << "Qt's reading";
        EXPECT_FALSE(dialogs->onItsWayBack(main.get())) << "the way back did not end";
        EXPECT_EQ(handedOn.count(), minimisedSince ? 1 : 0);
        if (!handedOn.isEmpty()) {
            EXPECT_EQ(handedOn.at(0).at(0).value<QWidget*>(), main.get());
        }
        handedOn.clear();
        dialogs->goAway(false); // the looks end
    }
}

// The way back activates its front window only while the X server has it on screen: the user can
// take the program away again as soon as it is back, and an activation asked after that minimise
// brings the window back alone. As Qt takes in the news of the main window on screen: activated
// when it is still there, not when the window manager has iconified it again meanwhile. At the end
// of the looks, the desktop's dialog in front: activated when it is on screen, not when the user
// has minimised it meanwhile.
TEST_F(StandInWindowManager, TheWayBackActivatesOnlyAWindowThatIsOnScreen)
{
    ASSERT_NO_FATAL_FAILURE(begin({"_NET_ACTIVE_WINDOW"}));
    const WId mainId = main->winId();
    for (const bool iconifiedAgain : {false, true}) {
        SCOPED_TRACE(iconifiedAgain ? "the main window iconified again as its news is read"
                                    : "the main window on screen as its news is read");
        main->setWindowState(Qt::WindowNoState);
        wm.setWmState(mainId, kNormalState);
        wm.unmap(mainId);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !main->windowHandle()->isExposed(); }, kWait));
        dialogs->markWayBack();
        dialogs->bringForward();
        wm.take();
        wm.map(mainId);
        if (iconifiedAgain)
            wm.setWmState(mainId, kIconicState);
        ASSERT_TRUE(newsTakenIn());
        const bool activated = !requestsOf(wm.take(), "_NET_ACTIVE_WINDOW", mainId).empty();
        EXPECT_EQ(activated, !iconifiedAgain) << (activated ? "activated" : "not activated");
        dialogs->goAway(false); // the looks end
    }
    main->setWindowState(Qt::WindowNoState);
    wm.setWmState(mainId, kNormalState);
    ASSERT_TRUE(newsTakenIn());

    QDialog keptOff(main.get());
    keptOff.setAttribute(Qt::WA_DontShowOnScreen);
    keptOff.setModal(true);
    keptOff.show();
    const WId desktop = wm.makeWindow(main.get(), getpid());
    QTimer* looks = wayBackLooks();
    ASSERT_NE(looks, nullptr);
    for (const bool minimisedByTheUser : {false, true}) {
        SCOPED_TRACE(minimisedByTheUser ? "the desktop's dialog minimised by the user meanwhile"
                                        : "the desktop's dialog on screen");
        wm.setWmState(desktop, kNormalState);
        wm.unmap(mainId); // the way back asks for it again, and activates the front window at the end
        dialogs->markWayBack();
        dialogs->bringForward();
        if (minimisedByTheUser)
            wm.setWmState(desktop, kIconicState);
        wm.take();
        ASSERT_TRUE(QTest::qWaitFor([looks] { return !looks->isActive(); }, kWait)) << "the looks did not end";
        const bool activated = !requestsOf(wm.take(), "_NET_ACTIVE_WINDOW", desktop).empty();
        EXPECT_EQ(activated, !minimisedByTheUser) << (activated ? "activated" : "not activated");
        EXPECT_TRUE(shownNow(mainId)) << "the main window was not asked back";
    }
    keptOff.hide();
}

namespace {

// The desktop's dialog over the main window and the question it asks over itself (GTK's "Replace?"
// over its file dialog), windows of another toolkit in the program's process, both held by the
// window manager on screen; Qt's dialog that the desktop's stands in for is open and kept off the
// screen.
struct DesktopQuestion {
    WId dialog = 0;
    WId question = 0;
};

// The requests that ask the window manager to take `window` off the task bar (`off`), or to list
// it again, among `requests`.
std::vector<StandIn::Request> taskBarRequestsOf(StandIn& wm, const std::vector<StandIn::Request>& requests,
                                                WId window, bool off)
{
    const xcb_atom_t skipTaskBar = wm.atom("_NET_WM_STATE_SKIP_TASKBAR");
    std::vector<StandIn::Request> found;
    for (const StandIn::Request& r : requestsOf(requests, "_NET_WM_STATE", window)) {
        if (r.second == skipTaskBar && r.first == (off ? 1u : 0u))
            found.push_back(r);
    }
    return found;
}

// The windows among `candidates` that `requests` ask back into the normal state, in the order asked.
std::vector<WId> askedBack(const std::vector<StandIn::Request>& requests, const std::vector<WId>& candidates)
{
    std::vector<WId> asked;
    for (const StandIn::Request& r : requests) {
        if (r.type == "WM_CHANGE_STATE" && r.first == kNormalState
            && std::find(candidates.begin(), candidates.end(), r.window) != candidates.end())
            asked.push_back(r.window);
    }
    return asked;
}

class StandInWindowManagerWithQuestion : public StandInWindowManager {
protected:
    void beginWithQuestion()
    {
        ASSERT_NO_FATAL_FAILURE(begin({"_NET_ACTIVE_WINDOW"}));
        keptOff = std::make_unique<QDialog>(main.get());
        keptOff->setAttribute(Qt::WA_DontShowOnScreen);
        keptOff->setModal(true);
        keptOff->show();
        ASSERT_EQ(QApplication::activeModalWidget(), keptOff.get());
        desktop.dialog = wm.makeWindow(main->winId(), getpid());
        desktop.question = wm.makeWindow(desktop.dialog, getpid());
        wm.setWmState(desktop.dialog, kNormalState);
        wm.setWmState(desktop.question, kNormalState);
        // The question first, as a window manager may list them: the program puts each after the
        // window it stands on.
        wm.setClientList({main->winId(), desktop.question, desktop.dialog});
        ASSERT_TRUE(newsTakenIn());
    }

    void TearDown() override
    {
        if (keptOff)
            keptOff->hide();
        keptOff.reset();
        StandInWindowManager::TearDown();
    }

    std::unique_ptr<QDialog> keptOff;
    DesktopQuestion desktop;
};

} // namespace

// The program takes the desktop's dialog and the question it asks over itself away with it, and
// brings both back, by its own requests: a window manager need not take a transient along (openbox
// does, and carries out for the question whatever the program asks of its dialog). Going away, each
// is asked iconified, and to the tray each is taken off the task bar (minimised, each stays on it,
// beside the window). On the way back each that the window manager took away is asked back, the
// dialog before the question that stands on it, each is listed on the task bar again after the
// tray, and the question (the innermost window, the one that takes the answer) is the one activated:
// at once when both stayed on screen, else once both are back.
TEST_F(StandInWindowManagerWithQuestion, TheDesktopsQuestionOverItsDialogGoesAndComesBackByTheProgramsOwnRequests)
{
    ASSERT_NO_FATAL_FAILURE(beginWithQuestion());
    const WId mainId = main->winId();
    const std::vector<WId> both = {desktop.dialog, desktop.question};
    QTimer* looks = wayBackLooks();
    ASSERT_NE(looks, nullptr);
    const struct {
        const char* name;
        bool toTray;     // else the window minimised
        bool takenAway;  // the window manager carries out the iconify it is asked (else leaves them on screen)
    } cases[] = {
        {"to the tray, both taken off the screen", true, true},
        {"minimised, both taken off the screen", false, true},
        {"to the tray, both left on screen", true, false},
        {"minimised, both left on screen", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Away: as the main window goes to the tray (hidden) or is minimised.
        if (c.toTray)
            main->hide();
        else
            main->setWindowState(Qt::WindowMinimized);
        ASSERT_TRUE(newsTakenIn());
        wm.take();
        dialogs->goAway(c.toTray);
        const std::vector<StandIn::Request> away = wm.take();
        for (const WId window : both) {
            SCOPED_TRACE(window == desktop.dialog ? "the dialog" : "the question");
            const std::vector<StandIn::Request> iconify = requestsOf(away, "WM_CHANGE_STATE", window);
            ASSERT_EQ(iconify.size(), 1u) << "not asked iconified once";
            EXPECT_EQ(iconify.front().first, kIconicState);
            EXPECT_EQ(taskBarRequestsOf(wm, away, window, true).size(), c.toTray ? 1u : 0u)
                << (c.toTray ? "not taken off the task bar" : "taken off the task bar");
        }
        // What the window manager does: the window's own minimise, and the iconify it was asked.
        if (!c.toTray) {
            wm.unmap(mainId);
            wm.setWmState(mainId, kIconicState);
        }
        if (c.takenAway) {
            for (const WId window : both) {
                wm.unmap(window);
                wm.setWmState(window, kIconicState);
            }
        }
        ASSERT_TRUE(newsTakenIn());

        // Back: as the tray's click brings the program back.
        wm.take();
        dialogs->markWayBack();
        if (c.toTray)
            main->show();
        else
            main->setWindowState(Qt::WindowNoState);
        dialogs->bringForward();
        std::vector<StandIn::Request> back = wm.take();
        EXPECT_EQ(askedBack(back, both), c.takenAway ? both : std::vector<WId>())
            << "the dialog and its question were not asked back, each once and the dialog first";
        for (const WId window : both) {
            SCOPED_TRACE(window == desktop.dialog ? "the dialog" : "the question");
            EXPECT_EQ(taskBarRequestsOf(wm, back, window, false).size(), c.toTray ? 1u : 0u)
                << (c.toTray ? "not listed on the task bar again" : "listed on the task bar");
        }
        // What the window manager does: each window asked back is on screen again.
        if (!c.toTray)
            wm.setWmState(mainId, kNormalState);
        if (c.takenAway) {
            for (const WId window : both) {
                wm.map(window);
                wm.setWmState(window, kNormalState);
            }
        }
        ASSERT_TRUE(QTest::qWaitFor([looks] { return !looks->isActive(); }, kWait)) << "the looks did not end";
        const std::vector<StandIn::Request> later = wm.take();
        back.insert(back.end(), later.begin(), later.end());
        EXPECT_FALSE(requestsOf(back, "_NET_ACTIVE_WINDOW", desktop.question).empty())
            << "the question was not activated";
        EXPECT_TRUE(requestsOf(back, "_NET_ACTIVE_WINDOW", desktop.dialog).empty())
            << "the dialog beneath the question was activated";
        EXPECT_TRUE(shownNow(desktop.dialog) && shownNow(desktop.question)) << "not both on screen";
    }
}

// The focus that the window manager gives the main window, which Qt's dialog kept off the screen
// blocks, goes on to the question the desktop's dialog asks over itself: the innermost window, the
// one that takes the answer; not to the dialog beneath it.
TEST_F(StandInWindowManagerWithQuestion, TheFocusGoesOnToTheDesktopsQuestionOverItsDialog)
{
    ASSERT_NO_FATAL_FAILURE(beginWithQuestion());
    std::vector<StandIn::Request> asked;
    ASSERT_NO_FATAL_FAILURE(focusGivenToTheMainWindow(&asked));
    EXPECT_FALSE(requestsOf(asked, "_NET_ACTIVE_WINDOW", desktop.question).empty()) << "the question was not activated";
    EXPECT_TRUE(requestsOf(asked, "_NET_ACTIVE_WINDOW", desktop.dialog).empty())
        << "the dialog beneath the question was activated";
}

// A modal dialog that the window manager holds iconic takes the program away with it only when the
// window manager marks it minimised (hidden), or, without that mark, while it is neither rolled up
// nor on another workspace than the one shown: iconic on another workspace or rolled up, it is only
// out of sight, and nobody minimised it. The window manager's reading agrees on each row, and the
// dialog back on screen while the main window is out of sight brings nothing back (the window
// manager brings the main window back itself).
TEST_F(StandInWindowManager, OnlyADialogMinimisedNotOneOutOfSightTakesTheProgramAway)
{
    ASSERT_NO_FATAL_FAILURE(begin({"_NET_ACTIVE_WINDOW", "_NET_WM_STATE_HIDDEN"}, true));
    QDialog modal(main.get());
    ASSERT_NO_FATAL_FAILURE(showModal(modal));
    constexpr uint32_t kEveryWorkspace = 0xFFFFFFFF;
    const struct {
        const char* name;
        std::vector<const char*> states;
        uint32_t on;    // the dialog's workspace
        uint32_t shown; // the workspace shown
        bool minimised;
    } rows[] = {
        {"another workspace shown", {}, 0, 1, false},
        {"rolled up", {"_NET_WM_STATE_SHADED"}, 0, 0, false},
        {"rolled up, on every workspace", {"_NET_WM_STATE_SHADED"}, kEveryWorkspace, 0, false},
        {"minimised", {"_NET_WM_STATE_HIDDEN"}, 0, 0, true},
        {"minimised, then another workspace shown", {"_NET_WM_STATE_HIDDEN"}, 0, 1, true},
        {"minimised while rolled up", {"_NET_WM_STATE_SHADED", "_NET_WM_STATE_HIDDEN"}, 0, 0, true},
        {"iconic on the workspace shown, no mark", {}, 0, 0, true},
        {"iconic on every workspace, no mark", {}, kEveryWorkspace, 1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A window manager that offers the hidden mark (as Qt's reading that honours it takes the
        // one running) marks every minimise with it: the rows without the mark are of one that
        // does not.
        const bool marked = std::any_of(row.states.begin(), row.states.end(), [](const char* state) {
            return std::strcmp(state, "_NET_WM_STATE_HIDDEN") == 0;
        });
        if (hiddenMarkHonoured() && row.minimised && !marked)
            continue;
        const int before = programMinimised;
        wm.showWorkspace(row.shown);
        wm.setWorkspace(modal.winId(), row.on);
        wm.setNetStates(modal.winId(), row.states);
        wm.setWmState(modal.winId(), kIconicState);
        ASSERT_TRUE(newsTakenIn());
        // Qt takes every iconic dialog for minimised, or only one marked hidden.
        ASSERT_EQ(modal.isMinimized(), row.minimised || !hiddenMarkHonoured()) << "Qt's reading of the iconic dialog";
        EXPECT_EQ(outOfSightUnminimised(&modal), !row.minimised);
        EXPECT_EQ(programMinimised - before, row.minimised ? 1 : 0)
            << (row.minimised ? "the minimise did not take the program away" : "out of sight took the program away");

        wm.setNetStates(modal.winId(), {});
        wm.showWorkspace(0);
        wm.setWmState(modal.winId(), kNormalState);
        ASSERT_TRUE(newsTakenIn());
        ASSERT_FALSE(modal.isMinimized());
        EXPECT_FALSE(outOfSightUnminimised(&modal));
    }

    // The dialog back on screen before the main window: from another workspace the window manager
    // brings the main window back itself; from a minimise, the dialog brings the program back.
    for (const bool outOfSight : {true, false}) {
        SCOPED_TRACE(outOfSight ? "back from another workspace" : "back from a minimise");
        const int before = programRestored;
        wm.showWorkspace(outOfSight ? 1 : 0);
        for (QWidget* window : {static_cast<QWidget*>(main.get()), static_cast<QWidget*>(&modal)}) {
            wm.setWorkspace(window->winId(), 0);
            wm.setNetStates(window->winId(), outOfSight ? std::vector<const char*>{} : std::vector<const char*>{"_NET_WM_STATE_HIDDEN"});
            wm.setWmState(window->winId(), kIconicState);
        }
        ASSERT_TRUE(newsTakenIn());
        // On another workspace, neither is minimised to Qt when it honours the hidden mark.
        ASSERT_EQ(main->isMinimized() && modal.isMinimized(), !(outOfSight && hiddenMarkHonoured()));
        mainOutOfSight = outOfSight; // as the main window takes it
        wm.showWorkspace(0);
        wm.setNetStates(modal.winId(), {});
        wm.setWmState(modal.winId(), kNormalState);
        ASSERT_TRUE(newsTakenIn());
        EXPECT_EQ(programRestored - before, outOfSight ? 0 : 1);
        wm.setNetStates(main->winId(), {});
        wm.setWmState(main->winId(), kNormalState);
        ASSERT_TRUE(newsTakenIn());
        mainOutOfSight = false;
    }
    modal.hide();
}

// A modal dialog out of sight without a minimise (rolled up, or on another workspace than the one
// shown) that the user then minimises from a task bar or a pager takes the program away, as one
// minimised on screen does and as the main window out of sight does: the window manager marks it
// hidden, and its ICCCM state stays iconic, whatever Qt made of it out of sight. Out of sight alone
// takes nothing away.
TEST_F(StandInWindowManager, ADialogOutOfSightThenMinimisedTakesTheProgramAway)
{
    ASSERT_NO_FATAL_FAILURE(begin({"_NET_ACTIVE_WINDOW", "_NET_WM_STATE_HIDDEN"}, true));
    QDialog modal(main.get());
    ASSERT_NO_FATAL_FAILURE(showModal(modal));
    const struct {
        const char* name;
        std::vector<const char*> states; // out of sight
        uint32_t shown;                  // the workspace shown; the dialog is on the first
    } rows[] = {
        {"rolled up", {"_NET_WM_STATE_SHADED"}, 0},
        {"another workspace shown", {}, 1},
        {"rolled up, another workspace shown", {"_NET_WM_STATE_SHADED"}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int before = programMinimised;
        wm.showWorkspace(row.shown);
        wm.setWorkspace(modal.winId(), 0);
        wm.setNetStates(modal.winId(), row.states);
        wm.setWmState(modal.winId(), kIconicState);
        ASSERT_TRUE(newsTakenIn());
        EXPECT_TRUE(outOfSightUnminimised(&modal));
        EXPECT_EQ(programMinimised, before) << "out of sight took the program away";

        std::vector<const char*> minimised = row.states;
        minimised.push_back("_NET_WM_STATE_HIDDEN");
        wm.setNetStates(modal.winId(), minimised);
        ASSERT_TRUE(newsTakenIn());
        EXPECT_FALSE(outOfSightUnminimised(&modal));
        EXPECT_EQ(programMinimised - before, 1) << "the user's minimise of the dialog out of sight did not take the program away";

        wm.setNetStates(modal.winId(), {});
        wm.showWorkspace(0);
        wm.setWmState(modal.winId(), kNormalState);
        ASSERT_TRUE(newsTakenIn());
        ASSERT_FALSE(modal.isMinimized());
        EXPECT_EQ(programMinimised - before, 1);
    }
    modal.hide();
}

// The program's own minimise of a window (the close box with "Minimize on close", a dialog's that
// takes the program away) goes through Qt for a window on screen, and, for one that the window
// manager holds rolled up, to the window manager as a task bar's minimise is asked: the hidden
// state added, and ICCCM's iconify for a window manager that ignores that; Qt's own state is left
// to the window manager's news. A minimise that the window manager does not carry out leaves no
// window that Qt holds minimised while it is on screen: not once a turn asked after the minimise
// is answered, nor once the window is rolled down. The user's minimise after that is news again.
TEST_F(StandInWindowManager, AMinimiseTheWindowManagerDoesNotCarryOutLeavesNoWindowHeldMinimisedOnScreen)
{
    ASSERT_NO_FATAL_FAILURE(begin({"_NET_ACTIVE_WINDOW", "_NET_REQUEST_FRAME_EXTENTS", "_NET_WM_STATE_HIDDEN"}));
    const WId window = main->winId();
    wm.setWmState(window, kNormalState);
    ASSERT_TRUE(newsTakenIn());
    wm.take();
    const auto turnAsked = [](const std::vector<StandIn::Request>& asked) {
        std::optional<WId> turn;
        for (const StandIn::Request& r : asked) {
            if (r.type == "_NET_REQUEST_FRAME_EXTENTS")
                turn = r.window;
        }
        return turn;
    };

    // On screen: Qt's minimise, which the stand-in takes in and does not carry out.
    dialogs->minimise(main.get());
    std::vector<StandIn::Request> asked = wm.take();
    ASSERT_EQ(requestsOf(asked, "WM_CHANGE_STATE", window).size(), 1u);
    EXPECT_EQ(requestsOf(asked, "WM_CHANGE_STATE", window).front().first, kIconicState);
    EXPECT_TRUE(requestsOf(asked, "_NET_WM_STATE", window).empty()) << "a window on screen was minimised past Qt";
    const std::optional<WId> turn = turnAsked(asked);
    ASSERT_TRUE(turn) << "no turn was asked after the minimise";
    ASSERT_TRUE(main->isMinimized());
    // News of the window's other states meanwhile, which Qt reads with its own minimise.
    wm.setNetStates(window, {});
    ASSERT_TRUE(newsTakenIn());
    EXPECT_TRUE(main->isMinimized()) << "the minimise was taken for refused before the window manager answered";
    wm.setFrameExtents(*turn);
    ASSERT_TRUE(newsTakenIn());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !main->isMinimized(); }, kWait))
        << "Qt holds minimised a window the window manager keeps on screen";
    // What the program asked as it put Qt back in step is taken in before the user minimises the
    // window: the user's minimise then is news, and so is the restore.
    wm.take();
    ASSERT_TRUE(newsTakenIn());
    wm.setNetStates(window, {"_NET_WM_STATE_HIDDEN"});
    wm.setWmState(window, kIconicState);
    ASSERT_TRUE(newsTakenIn());
    EXPECT_TRUE(QTest::qWaitFor([this] { return main->isMinimized(); }, kWait))
        << "the user's minimise after a refused one was not told";
    wm.setNetStates(window, {});
    wm.setWmState(window, kNormalState);
    ASSERT_TRUE(newsTakenIn());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !main->isMinimized(); }, kWait));

    // Rolled up: asked of the window manager, Qt's state left as it stands.
    wm.setNetStates(window, {"_NET_WM_STATE_SHADED"});
    wm.setWmState(window, kIconicState);
    ASSERT_TRUE(newsTakenIn());
    wm.take();
    const Qt::WindowStates qtBefore = main->windowState();
    dialogs->minimise(main.get());
    asked = wm.take();
    const std::vector<StandIn::Request> hidden = requestsOf(asked, "_NET_WM_STATE", window);
    ASSERT_EQ(hidden.size(), 1u) << "the hidden state was not asked for";
    EXPECT_EQ(hidden.front().first, 1u) << "not an addition";
    EXPECT_EQ(hidden.front().second, wm.atom("_NET_WM_STATE_HIDDEN"));
    ASSERT_EQ(requestsOf(asked, "WM_CHANGE_STATE", window).size(), 1u) << "no iconify for a window manager that ignores the hidden state";
    EXPECT_EQ(requestsOf(asked, "WM_CHANGE_STATE", window).front().first, kIconicState);
    EXPECT_EQ(main->windowState(), qtBefore) << "Qt was told of a minimise the window manager has not carried out";
    if (const std::optional<WId> rolledTurn = turnAsked(asked))
        wm.setFrameExtents(*rolledTurn);
    ASSERT_TRUE(newsTakenIn());

    // Not carried out; rolled down.
    wm.setNetStates(window, {});
    wm.setWmState(window, kNormalState);
    ASSERT_TRUE(newsTakenIn());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !main->isMinimized(); }, kWait))
        << "the window rolled down is held minimised";

    // The user's minimise now is news.
    wm.setNetStates(window, {"_NET_WM_STATE_HIDDEN"});
    wm.setWmState(window, kIconicState);
    ASSERT_TRUE(newsTakenIn());
    EXPECT_TRUE(QTest::qWaitFor([this] { return main->isMinimized(); }, kWait)) << "the user's minimise was not told";
}

// Qt hands the news of the focus on a window that a modal dialog blocks on to the dialog, asking
// the window manager to activate it. Read late on a busy program, such news asks for an activation
// that lands after whatever the user did meanwhile (a minimise of the dialog, which it undoes). The
// news that the window lost the focus, and that it got it once it no longer has it, is not handed
// on; the focus given to it and still there is.
TEST_F(StandInWindowManager, OldNewsOfTheFocusBeneathADialogIsNotHandedOnToIt)
{
    ASSERT_NO_FATAL_FAILURE(begin({"_NET_ACTIVE_WINDOW"}, true));
    QDialog modal(main.get());
    ASSERT_NO_FATAL_FAILURE(showModal(modal));
    wm.focus(wm.root());
    ASSERT_TRUE(newsTakenIn());
    wm.take();
    const auto dialogActivated = [&] { return !requestsOf(wm.take(), "_NET_ACTIVE_WINDOW", modal.winId()).empty(); };

    // Given to the main window and gone again before the program reads either news.
    wm.focus(main->winId());
    wm.focus(wm.root());
    ASSERT_TRUE(newsTakenIn());
    EXPECT_FALSE(dialogActivated()) << "old news of the focus beneath the dialog activated it";

    // Given, and still there: handed on.
    wm.focus(main->winId());
    ASSERT_TRUE(newsTakenIn());
    EXPECT_TRUE(dialogActivated()) << "the focus given to the window beneath was not handed on";

    // Taken away: not handed on.
    wm.focus(wm.root());
    ASSERT_TRUE(newsTakenIn());
    EXPECT_FALSE(dialogActivated()) << "the focus lost by the window beneath activated the dialog";
    modal.hide();
}
