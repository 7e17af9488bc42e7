// The built program on an X display where Qt makes no OpenGL (QT_XCB_GL_INTEGRATION=none, as people
// start it on a broken graphics driver or a remote display), under openbox: a user adds a site by
// the keyboard and views it, the page view shows the site's page, and SIGTERM ends the program in
// order. The same run with OpenGL to be had (Xvfb's GLX) holds the other side.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QDir>
#include <QImage>
#include <QString>

#include "XServerSession.h"
#include "XcbRequests.h"
#include "app/store/Configuration.h"
#include "check/HttpTestServer.h"
#include "common/ChildProcess.h"
#include "common/ScopedEnv.h"
#include "common/TestEnv.h"
#include "platform/Folders.h"

namespace {

using namespace std::chrono_literals;

const std::string PROGRAM = std::string(HW_BINARY_DIR) + "/source/app/harrowick";

// A guard against a test that would hang, never a time the program has to keep: a machine busy
// with other suites takes long to start the page view's engine.
constexpr std::chrono::milliseconds WAIT = std::chrono::minutes(2);

// The site's page: one colour over the whole page view, which the screen's pixels show.
const char kPage[] = "<html><head><title>Meadow walk</title></head>"
                     "<body style=\"background:#1f7a3c;margin:0\"><h1>Meadow walk</h1></body></html>";
constexpr unsigned kPageRed = 0x1f, kPageGreen = 0x7a, kPageBlue = 0x3c;

// Keysyms of the keys the user presses.
constexpr uint32_t kAlt = 0xffe9, kShift = 0xffe1, kReturn = 0xff0d;

// One connection of the test's own to the X server of the run.
class XConnection {
public:
    XConnection() : m_c(xcb_connect(nullptr, nullptr)) {}
    ~XConnection() { xcb_disconnect(m_c); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool ok() const { return !xcb_connection_has_error(m_c); }
    xcb_connection_t* get() const { return m_c; }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root; }

private:
    xcb_connection_t* m_c;
};

// The title (WM_NAME) of `window`; empty when it has none.
std::string titleOf(const XConnection& x, xcb_window_t window)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x.get(), xcb_get_property(x.get(), 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256), nullptr);
    std::string title;
    if (reply)
        title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return title;
}

// The title of the window that has the keyboard, and its size; empty when none has it.
struct Focus {
    std::string title;
    int width = 0;
    int height = 0;
};

Focus keyboardFocus(const XConnection& x)
{
    Focus focus;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr);
    const xcb_window_t window = reply ? reply->focus : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
    std::free(reply);
    if (window == XCB_WINDOW_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT)
        return focus;
    focus.title = titleOf(x, window);
    if (xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), window), nullptr)) {
        focus.width = geometry->width;
        focus.height = geometry->height;
        std::free(geometry);
    }
    return focus;
}

// Whether the program's main window has the keyboard (the drop window, 32 x 32, has the same title).
bool mainWindowHasTheKeyboard(const XConnection& x)
{
    const Focus focus = keyboardFocus(x);
    return focus.title == "Harrowick" && focus.width > 100 && focus.height > 100;
}

// Whether a window titled `title` is on screen (mapped, with every window it sits in), below `parent`.
bool windowShown(const XConnection& x, const std::string& title, xcb_window_t parent)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), parent), nullptr);
    bool shown = false;
    const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree) && !shown; ++i) {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), children[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        shown = viewable && (titleOf(x, children[i]) == title || windowShown(x, title, children[i]));
    }
    std::free(tree);
    return shown;
}

// Whether the window manager shows the program's main window maximised (_NET_WM_STATE).
bool mainWindowMaximised(const XConnection& x)
{
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr);
    const xcb_window_t window = reply ? reply->focus : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
    std::free(reply);
    const xcb_atom_t state = hwtest::internedAtom(x.get(), "_NET_WM_STATE");
    const xcb_atom_t vertical = hwtest::internedAtom(x.get(), "_NET_WM_STATE_MAXIMIZED_VERT");
    const xcb_atom_t horizontal = hwtest::internedAtom(x.get(), "_NET_WM_STATE_MAXIMIZED_HORZ");
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        x.get(), xcb_get_property(x.get(), 0, window, state, XCB_ATOM_ATOM, 0, 32), nullptr);
    bool vert = false;
    bool horz = false;
    if (property) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(property));
        for (int i = 0; i < xcb_get_property_value_length(property) / 4; ++i) {
            vert = vert || atoms[i] == vertical;
            horz = horz || atoms[i] == horizontal;
        }
    }
    std::free(property);
    return vert && horz;
}

// The keyboard of the X server, as the user's hands: keys go to the window that has the input focus.
class Keyboard {
public:
    explicit Keyboard(const XConnection& x) : m_x(x)
    {
        xcb_connection_t* c = x.get();
        xcb_query_extension_reply_t* xtest = xcb_query_extension_reply(c, xcb_query_extension(c, 5, "XTEST"), nullptr);
        m_opcode = xtest && xtest->present ? xtest->major_opcode : 0;
        std::free(xtest);
        const xcb_setup_t* setup = xcb_get_setup(c);
        m_first = setup->min_keycode;
        const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t* mapping =
            xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, m_first, count), nullptr);
        if (mapping && mapping->keysyms_per_keycode > 0) {
            const xcb_keysym_t* table = xcb_get_keyboard_mapping_keysyms(mapping);
            m_table.assign(table, table + count * mapping->keysyms_per_keycode);
            m_perCode = mapping->keysyms_per_keycode;
        }
        std::free(mapping);
    }

    bool ok() const { return m_opcode != 0 && m_perCode > 0; }

    // Presses the keys of `keysyms` together (Alt_L, s: Alt+S) and lets them go in the other order.
    bool chord(const std::vector<uint32_t>& keysyms)
    {
        std::vector<uint8_t> codes;
        for (const uint32_t keysym : keysyms) {
            const std::optional<Key> key = find(keysym);
            if (!key)
                return false;
            codes.push_back(key->code);
        }
        for (const uint8_t code : codes)
            send(XCB_KEY_PRESS, code);
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            send(XCB_KEY_RELEASE, *code);
        return finish();
    }

    // Types `text` (printable ASCII), with Shift where the keyboard's map asks for it.
    bool type(const std::string& text)
    {
        const std::optional<Key> shift = find(kShift);
        for (const char ch : text) {
            const std::optional<Key> key = find(static_cast<unsigned char>(ch));
            if (!key || !shift)
                return false;
            if (key->shifted)
                send(XCB_KEY_PRESS, shift->code);
            send(XCB_KEY_PRESS, key->code);
            send(XCB_KEY_RELEASE, key->code);
            if (key->shifted)
                send(XCB_KEY_RELEASE, shift->code);
        }
        return finish();
    }

private:
    struct Key {
        uint8_t code;
        bool shifted;
    };

    std::optional<Key> find(uint32_t keysym) const
    {
        for (size_t i = 0; i < m_table.size(); ++i) {
            // The first two columns: the key alone, and with Shift.
            const size_t column = i % static_cast<size_t>(m_perCode);
            if (m_table[i] == keysym && column < 2)
                return Key{static_cast<uint8_t>(m_first + i / static_cast<size_t>(m_perCode)), column == 1};
        }
        return std::nullopt;
    }

    void send(uint8_t type, uint8_t code)
    {
        hwtest::fakeInput(m_x.get(), m_opcode, type, code, m_x.root());
    }

    // Has the server take in what was sent: it answers a request made after it.
    bool finish()
    {
        std::free(xcb_get_input_focus_reply(m_x.get(), xcb_get_input_focus(m_x.get()), nullptr));
        return m_x.ok();
    }

    const XConnection& m_x;
    uint8_t m_opcode = 0;
    uint8_t m_first = 0;
    int m_perCode = 0;
    std::vector<xcb_keysym_t> m_table;
};

// The whole screen as the X server shows it; a null image when it cannot be read.
QImage screenImage(const XConnection& x)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        x.get(),
        xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, ~0u),
        nullptr);
    QImage image;
    // A 24-bit screen comes as 32 bits a pixel, as Qt's RGB32 holds them.
    if (reply && xcb_get_image_data_length(reply) == screen->width_in_pixels * screen->height_in_pixels * 4)
        image = QImage(xcb_get_image_data(reply), screen->width_in_pixels, screen->height_in_pixels,
                       QImage::Format_RGB32)
                    .copy();
    std::free(reply);
    return image;
}

// How many pixels of `image` have the page's colour (within a small tolerance).
int pagePixels(const QImage& image)
{
    auto near = [](int a, unsigned b) { return std::abs(a - static_cast<int>(b)) <= 3; };
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += near(qRed(line[x]), kPageRed) && near(qGreen(line[x]), kPageGreen) && near(qBlue(line[x]), kPageBlue);
    }
    return count;
}

// Whether the page is laid out at the page view's size: the browser's first frame can show the
// page in a small viewport at the top left of the page view, with scroll bars, while its colour
// already fills the view. Looks in that corner, from the page colour's top left, for the scroll
// bars' light pixels, which the laid-out page (its colour and the heading's dark text) has none of.
bool pageLaidOut(const QImage& image)
{
    auto near = [](int a, unsigned b) { return std::abs(a - static_cast<int>(b)) <= 3; };
    int left = image.width();
    int top = image.height();
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (near(qRed(line[x]), kPageRed) && near(qGreen(line[x]), kPageGreen) && near(qBlue(line[x]), kPageBlue)) {
                left = std::min(left, x);
                top = std::min(top, y);
            }
    }
    if (left == image.width())
        return false;
    constexpr int kCornerWidth = 160;
    constexpr int kCornerHeight = 60;
    for (int y = top; y < std::min(image.height(), top + kCornerHeight); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = left; x < std::min(image.width(), left + kCornerWidth); ++x)
            if (std::min({qRed(line[x]), qGreen(line[x]), qBlue(line[x])}) > 150)
                return false;
    }
    return true;
}

std::string saveShot(const QImage& image, const std::string& name)
{
    const std::string folder = std::string(HW_BINARY_DIR) + "/end-to-end";
    QDir().mkpath(QString::fromStdString(folder));
    const std::string path = folder + "/" + name;
    if (image.isNull() || !image.save(QString::fromStdString(path), "PNG"))
        return {};
    std::cout << "Screenshot: " << path << std::endl;
    return path;
}

std::string describeStatus(int status)
{
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    if (WIFEXITED(status))
        return "ended with status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

// The program's data file with the main window left maximised, as an end while maximised leaves it.
bool leaveMaximised(std::string* why)
{
    platform::setProgramFolder(HW_DATA_DIR);
    Configuration config;
    if (config.startUp() != 0 || !config.loadPreferences() || !config.loadSites()) {
        *why = "the data file could not be made";
        return false;
    }
    const int place[7] = {60, 80, 767, 620, 1, -1, -1}; // top, left, width, height, maximised, panels
    std::copy(std::begin(place), std::end(place), config.Pref.pos_main_form);
    DbLockGuard lock(config, __FILE__, __LINE__);
    if (!config.DB_savePreferences()) {
        *why = "the preferences could not be saved";
        return false;
    }
    return true;
}

struct Start {
    const char* name;
    bool openGL;    // false: QT_XCB_GL_INTEGRATION=none
    bool maximised; // the window was left maximised; otherwise a fresh profile
};

void PrintTo(const Start& start, std::ostream* out)
{
    *out << start.name;
}

class PageViewDrawing : public ::testing::TestWithParam<Start> {};

} // namespace

// The program's page view shows a site's page whether or not OpenGL is to be had. Started without
// it (on a fresh profile, or with the window left maximised), the page view draws by software: the
// program used to end by SIGSEGV at its first drawing. It stays up through adding a site and viewing
// it, and SIGTERM ends it with status 0. With OpenGL, the same holds.
TEST_P(PageViewDrawing, ShowsASitesPageAndEndsInOrder)
{
    const Start& row = GetParam();
    endtoend::XServerSession server;
    std::string error;
    ASSERT_TRUE(server.start(&error, false)) << error;
    ASSERT_TRUE(server.startWindowManager(&error)) << error;
    hwtest::HttpTestServer http;
    http.setSwitch("meadow", kPage);
    const std::string url = http.switchUrl("meadow");

    const hwtest::TempHome home;
    const std::string runtime = home.path() + "/runtime";
    const std::string temp = home.path() + "/tmp";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
    const hwtest::ScopedEnv display("DISPLAY", server.display().c_str());
    const hwtest::ScopedEnv qpa("QT_QPA_PLATFORM", "xcb");
    const hwtest::ScopedEnv sandbox("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const hwtest::ScopedEnv openGL("QT_XCB_GL_INTEGRATION", row.openGL ? nullptr : "none");
    const hwtest::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.c_str());
    const hwtest::ScopedEnv tmp("TMPDIR", temp.c_str());
    const hwtest::ScopedEnv xauthority("XAUTHORITY", nullptr);
    const hwtest::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    if (row.maximised) {
        ASSERT_TRUE(leaveMaximised(&error)) << error;
    }

    const XConnection x;
    ASSERT_TRUE(x.ok()) << "no connection to " << server.display();
    Keyboard keyboard(x);
    ASSERT_TRUE(keyboard.ok()) << "the X server has no test extension";

    const std::string output = home.path() + "/program-output.txt";
    const pid_t pid = hwtest::spawnProcess({PROGRAM}, {}, output);
    ASSERT_GT(pid, 0);
    int status = 0;
    bool ended = false;
    // Waits until `done` holds, looking again every few milliseconds; false as soon as the program
    // has ended (its wait status in `status`) or the wait is over.
    auto waitFor = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + WAIT;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            if (done())
                return true;
            ended = hwtest::waitForExit(pid, 20ms, &status);
        }
        return false;
    };
    auto said = [&] { return (ended ? describeStatus(status) + "\n" : std::string()) + hwtest::readFile(output); };
    struct Stop {
        pid_t pid;
        const bool& ended;
        ~Stop()
        {
            if (!ended)
                hwtest::stopProcess(pid, 5000ms);
        }
    } const stop{pid, ended};

    // ---- The window on screen with the keyboard (openbox gives it to a new window), the splash gone ----
    ASSERT_TRUE(waitFor([&] {
        return mainWindowHasTheKeyboard(x) && !windowShown(x, "Harrowick initializing...", x.root());
    })) << "the window did not come up\n" << said();
    if (row.maximised) {
        ASSERT_TRUE(waitFor([&] { return mainWindowMaximised(x); })) << "the window is not maximised\n" << said();
    }

    // ---- Sites > New site: the address, Return; the site is added and checked at once ----
    ASSERT_TRUE(keyboard.chord({kAlt, 's'}));
    ASSERT_TRUE(keyboard.chord({'n'}));
    ASSERT_TRUE(waitFor([&] { return keyboardFocus(x).title == "Track new site"; }))
        << "the site editor did not open\n" << said();
    ASSERT_TRUE(keyboard.type(url));
    ASSERT_TRUE(keyboard.chord({kReturn}));
    auto checked = [&] {
        for (const hwtest::RecordedRequest& request : http.records())
            if (request.method == "GET" && request.target == "/switch?name=meadow")
                return true;
        return false;
    };
    ASSERT_TRUE(waitFor([&] { return checked() && mainWindowHasTheKeyboard(x); }))
        << "the site was not checked\n" << said();

    // ---- Sites > View: the page view shows the page ----
    ASSERT_TRUE(keyboard.chord({kAlt, 's'}));
    ASSERT_TRUE(keyboard.chord({'v'}));
    // A good part of the page view, which is larger in every window the program makes.
    constexpr int kShown = 300 * 200;
    QImage shot;
    const bool shown = waitFor([&] { return pagePixels(shot = screenImage(x)) > kShown && pageLaidOut(shot); });
    EXPECT_FALSE(saveShot(shot, std::string("page-view-") + row.name + ".png").empty());
    ASSERT_TRUE(shown) << "the page is not on screen laid out (" << pagePixels(shot) << " pixels of it)\n" << said();
    ended = hwtest::waitForExit(pid, 0ms, &status);
    ASSERT_FALSE(ended) << "the program did not stay up\n" << said();

    // ---- SIGTERM: the end in order, status 0 ----
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ended = hwtest::waitForExit(pid, WAIT, &status);
    ASSERT_TRUE(ended) << "the program did not end after SIGTERM\n" << said();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said();
}

INSTANTIATE_TEST_SUITE_P(Starts, PageViewDrawing,
                         ::testing::Values(Start{"WithoutOpenGL", false, false},
                                           Start{"WithoutOpenGLLeftMaximised", false, true},
                                           Start{"WithOpenGL", true, false}),
                         [](const ::testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });
