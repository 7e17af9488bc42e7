// The whole program under an X server of the test's own, driven as a user drives it: a link
// dropped on the site list becomes a site through the site editor and is checked at once; the
// page changes and F9 finds the change, which reaches the list, the alert, the tray and a mail;
// Enter shows the highlighted page, which is marked read after the delay; a site added to follow
// the links of its page brings its two linked pages into the list as sites of their own; the
// window and the screen are saved as PNG files; Exit from the tray menu ends the program in order.
// A second test starts the program before any notification area and sees its icon dock into the
// one that starts afterwards.
// Another adds a site for a page that names one of its links twice and finds one site per
// address, in the list and in the data file; another checks a page sent in UTF-16 (with a mark,
// named by its Content-Type, named only by its markup) and in UTF-8 with a zero byte, and finds
// its title, each change and its text as UTF-8.
//
// Nothing in the program knows it is under test: the test starts it as main() does, in a
// temporary HOME whose data file it has set up beforehand, and talks to it only through widgets,
// keys, a drop, the X server's pixels, the data file and the peers it started on 127.0.0.1.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <sqlite3.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QOpenGLContext>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>
#include <QResizeEvent>
#include <QWindowStateChangeEvent>
#include <QtGui/qguiapplication_platform.h>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "XServerSession.h"
#include "XcbRequests.h"
#include "gui/DialogPageTurn.h"
#include "app/HarrowickApplication.h"
#include "app/ProgramStart.h"
#include "app/check/DownloadQueue.h"
#include "app/forms/AlertWindow.h"
#include "app/forms/BlockedClickFilter.h"
#include "app/forms/FormDropTargetSrc.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/HelpScheme.h"
#include "app/forms/LinkLabel.h"
#include "app/forms/RuledDialog.h"
#include "app/forms/SiteGridView.h"
#include "app/forms/SiteListPanel.h"
#include "app/forms/WebBrowserPanel.h"
#include "app/mail/MailQueue.h"
#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "check/HttpTestServer.h"
#include "check/Utf16Body.h"
#include "common/BrowserWait.h"
#include "common/ChildProcess.h"
#include "common/MailTestServers.h"
#include "common/ScopedEnv.h"
#include "platform/Folders.h"
#include "platform/MessageSink.h"
#include "platform/qt/QtMessageSink.h"

namespace {

// Every wait is bounded, and generous: CI machines run this beside the other suites.
constexpr int kWait = 60000;

const char kFirstPage[] =
    "<html><head><title>Valley weather</title></head><body>"
    "<h1>Valley weather</h1><p>The morning stays dry and calm over the valley.</p>"
    "<p>Light winds from the west.</p></body></html>";
const char kNewWords[] = "Thunderstorms gather over the northern ridge tonight";
const char kChangedPage[] =
    "<html><head><title>Valley weather</title></head><body>"
    "<h1>Valley weather</h1><p>The morning stays dry and calm over the valley.</p>"
    "<p>Thunderstorms gather over the northern ridge tonight.</p>"
    "<p>Light winds from the west.</p></body></html>";
// An index page that links to two pages in its folder, and to one elsewhere.
const char kIndexPage[] =
    "<html><head><title>Trail guide</title></head><body><h1>Trail guide</h1>"
    "<p><a href=\"switch?name=ridge.html\">The ridge walk</a> and "
    "<a href=\"switch?name=lakes.html\">the lakes loop</a>.</p>"
    "<p><a href=\"http://127.0.0.2/elsewhere.html\">Elsewhere</a></p></body></html>";
// A home page that links its about page twice (its logo and a text link) and its news once.
const char kRepeatedLinksPage[] =
    "<html><head><title>Mill museum</title></head><body>"
    "<p><a href=\"switch?name=about.html\"><img alt=\"Mill museum\" width=\"40\" height=\"20\" "
    "src=\"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7\"></a></p>"
    "<h1>Mill museum</h1><p><a href=\"switch?name=news.html\">News</a> and "
    "<a href=\"switch?name=about.html\">about us</a>.</p></body></html>";

// A page that a server sends in UTF-16, in two versions that differ in one sentence; its title and
// its sentences hold letters outside ASCII.
const char16_t kCafeTitle[] = u"Caf\u00e9 \u2013 na\u00efve";
const char16_t kCafeKeptWords[] = u"The cr\u00e8me br\u00fbl\u00e9e stays on the menu.";
const char16_t kCafeOldWords[] = u"Caf\u00e9 au lait for everyone.";
const char16_t kCafeNewWords[] = u"Na\u00efve tea \u2013 for nobody today.";
const char16_t kCafeThirdWords[] = u"Cr\u00eapes \u2013 na\u00efvely cheap on Sundays.";
const char16_t kCafeFourthWords[] = u"R\u00f6sti \u2013 only on Mondays, \u00e0 la carte.";
// The page's own statement that it is UTF-16, which only a reader of its UTF-16 finds.
const char16_t kUtf16Meta[] = u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-16\">";

std::u16string cafePage(std::u16string_view changing)
{
    return std::u16string(u"<html><head><title>") + kCafeTitle + u"</title></head><body>\n<h1>" + kCafeTitle
           + u"</h1>\n<p>" + kCafeKeptWords + u"</p>\n<p>" + std::u16string(changing)
           + u"</p>\n<p>Open from eight to six.</p>\n</body></html>\n";
}

// The UTF-8 form of a UTF-16 text, as the program stores it.
std::string utf8Of(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// Whether `words` stand inside one change mark of the page `diff`.
bool markedInDiff(const std::string& diff, const std::string& words)
{
    const size_t at = diff.find(words);
    if (at == std::string::npos)
        return false;
    const size_t open = diff.rfind("<HRWICK>", at);
    const size_t close = diff.find("</HRWICK>", at);
    return open != std::string::npos && close != std::string::npos && diff.find("</HRWICK>", open) == close;
}

// Runs `step` on the modal dialog called `name` (a box of the program: its class, QMessageBox) once
// it is on screen. A timer polls for it, so
// the step runs inside the dialog's own exec() loop. A dialog still open after the step is a
// failure and is closed, so the test never hangs in it.
class ModalStep : public QObject {
public:
    // `onScreen` false: the dialog is one that Qt keeps off the screen (the desktop shows its own in
    // its place), taken as soon as it holds the program.
    ModalStep(QString name, std::function<void(QWidget*)> step, bool onScreen = true)
        : m_name(std::move(name)), m_step(std::move(step)), m_onScreen(onScreen)
    {
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }
    bool done() const { return m_done; }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || (m_onScreen && (!modal->windowHandle() || !modal->windowHandle()->isExposed())))
            return;
        // A box of the program has no name of its own: it is told by its class.
        if (modal->objectName() != m_name && !(modal->objectName().isEmpty() && modal->inherits(m_name.toLatin1())))
            return;
        m_timer.stop();
        m_step(modal);
        if (modal->isVisible()) {
            ADD_FAILURE() << m_name.toStdString() << " is still open after the step";
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        }
        m_done = true;
    }

    QString m_name;
    std::function<void(QWidget*)> m_step;
    bool m_onScreen;
    QTimer m_timer;
    bool m_done = false;
};

// The data file of the temporary HOME as the user leaves it after setting up mail: made from
// the template and given its settings through the store, before the program starts.
bool prepareDataFile(int smtpPort, std::string* path)
{
    Configuration config;
    // The store saves settings only once the sites are in, as the program does.
    if (config.startUp() != 0 || !config.loadPreferences() || !config.loadSites())
        return false;
    Preferences& p = config.Pref;
    p.smtp_server = "127.0.0.1";
    p.smtp_port = smtpPort;
    p.smtp_ssl = false;
    p.smtp_authentication = false;
    p.pop_before_smtp = false;
    p.email_to_address = "reader@example.test";
    p.email_from_address = "watcher@example.test";
    p.default_site_send_email = true;
    p.mark_site_as_read_after_email_sent = false; // the change stays unread for the page view
    p.email_send_delay_after_startup = 0;
    p.download_new_sites_immediately = true;
    p.mark_as_read_delay = 1;
    // The unread look as one still image, so the tray's pixels tell the two looks apart.
    p.notify_animate = false;
    DbLockGuard lock(config, __FILE__, __LINE__);
    if (!config.DB_savePreferences())
        return false;
    // A few groups, as a user has them: switched off, so that F9 checks only the dropped site.
    const char* const groups[][2] = {{"Town hall notices", "News"},
                                     {"Harbour ferry times", "News"},
                                     {"Bike parts sale", "Shopping"},
                                     {"Release notes", "Work\\Projects"}};
    int n = 0;
    for (const auto& [name, group] : groups) {
        TrackedSite site;
        config.setNewSiteDefaults(&site);
        site.name = name;
        site.url = "http://127.0.0.1:9/off-" + std::to_string(++n);
        site.site_group = group;
        site.enabled = false;
        if (!config.DB_insertSite(&site))
            return false;
    }
    *path = config.dataFilePath;
    return true;
}

// A site's read state as the data file holds it.
struct StoredState {
    int unread = -1; // -1: not read (no row, or the file was busy)
    std::string name;
    std::string lastViewed;
    std::string lastDownloaded;
    std::string lastDiff;
};

// Runs `sql` with `id` bound to ?1 on the data file, read-only, and hands each row to `row`.
// False when the file cannot be read (busy past five seconds, say).
bool readDataFile(const std::string& file, const char* sql, long long id, const std::function<void(sqlite3_stmt*)>& row)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    bool read = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK
                && sqlite3_bind_int64(statement, 1, id) == SQLITE_OK;
    int step = SQLITE_DONE;
    while (read && (step = sqlite3_step(statement)) == SQLITE_ROW)
        row(statement);
    read = read && step == SQLITE_DONE;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return read;
}

StoredState storedState(const std::string& file, const std::string& id)
{
    StoredState state;
    const char* sql = "SELECT s.unread, s.name, p.last_viewed, p.last_downloaded, p.last_diff FROM site s "
                      "JOIN site_pages p ON p.id = s.id WHERE s.id = ?1";
    readDataFile(file, sql, std::stoll(id), [&state](sqlite3_stmt* statement) {
        auto text = [statement](int column) {
            const void* bytes = sqlite3_column_blob(statement, column);
            return bytes ? std::string(static_cast<const char*>(bytes), sqlite3_column_bytes(statement, column))
                         : std::string();
        };
        state.unread = sqlite3_column_int(statement, 0);
        state.name = text(1);
        state.lastViewed = text(2);
        state.lastDownloaded = text(3);
        state.lastDiff = text(4);
    });
    return state;
}

// How many sites the data file holds for each address among the children of site `parentId`.
std::map<std::string, int> storedChildAddresses(const std::string& file, const std::string& parentId)
{
    std::map<std::string, int> addresses;
    const char* sql = "SELECT url, COUNT(*) FROM site WHERE parent_id = ?1 GROUP BY url";
    const bool read = readDataFile(file, sql, std::stoll(parentId), [&addresses](sqlite3_stmt* statement) {
        const auto* url = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        addresses[url ? url : ""] = sqlite3_column_int(statement, 1);
    });
    EXPECT_TRUE(read) << "the data file could not be read";
    return addresses;
}

// What the X server shows where `widget`'s window is (overlapping windows included): the web
// view draws through the GPU path, which QWidget::grab does not see.
QImage grabFromServer(QWidget* widget)
{
    QScreen* screen = widget->screen();
    return screen ? screen->grabWindow(widget->winId()).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

QImage grabWholeScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

// Whether the tray icon's grab shows the image `resource`: every opaque pixel of the image, drawn
// as Qt draws a tray icon (scaled into the icon's rectangle), is on screen within a small
// tolerance. Transparent pixels show the tray host's background and are not compared.
bool showsIcon(const QImage& grab, const QString& resource)
{
    if (grab.isNull())
        return false;
    QImage expected(grab.size(), QImage::Format_ARGB32);
    expected.fill(Qt::transparent);
    {
        QPainter painter(&expected);
        QIcon(resource).paint(&painter, expected.rect());
    }
    int opaque = 0;
    int same = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb want = expected.pixel(x, y);
            if (qAlpha(want) != 255)
                continue;
            ++opaque;
            const QRgb got = grab.pixel(x, y);
            if (std::abs(qRed(got) - qRed(want)) <= 8 && std::abs(qGreen(got) - qGreen(want)) <= 8
                && std::abs(qBlue(got) - qBlue(want)) <= 8)
                ++same;
        }
    }
    return opaque > 0 && same == opaque;
}

// Pixels of the change highlight (yellow background) inside `area` of `image`.
int highlightPixels(const QImage& image, const QRect& area)
{
    int count = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QRgb c = line[x];
            if (qRed(c) >= 230 && qGreen(c) >= 230 && qBlue(c) <= 60)
                ++count;
        }
    }
    return count;
}

// The icon that Qt embeds into the tray host for the program's QSystemTrayIcon.
QWidget* trayIconWidget()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QSystemTrayIconSys") || widget->objectName() == "QSystemTrayIconSys")
            return widget;
    }
    return nullptr;
}

// Whether the X window `id` is embedded in another window: with no window manager on the display,
// a window of its own has the root window as its parent; an icon docked in the tray host has the
// host's window.
bool embeddedWindow(WId id)
{
    QProcess info;
    info.start("xwininfo", {"-children", "-id", QString::number(id)});
    if (!info.waitForFinished(kWait) || info.exitStatus() != QProcess::NormalExit || info.exitCode() != 0)
        return false;
    const QString text = QString::fromLocal8Bit(info.readAllStandardOutput());
    const QRegularExpressionMatch root = QRegularExpression("Root window id: (0x[0-9a-f]+)").match(text);
    const QRegularExpressionMatch parent = QRegularExpression("Parent window id: (0x[0-9a-f]+)").match(text);
    return root.hasMatch() && parent.hasMatch() && root.captured(1) != parent.captured(1);
}

// Whether the program's tray icon is shown, docked in the tray host.
bool trayIconDocked()
{
    QWidget* icon = trayIconWidget();
    return icon && icon->isVisible() && embeddedWindow(icon->winId());
}

// A top-level window as the window manager has it: its ICCCM state, its EWMH states and whether
// the X server maps it. Read with xprop and xwininfo, outside the program.
struct WmView {
    std::string state; // "Normal", "Iconic", "Withdrawn", or empty: none set
    bool hidden = false;
    bool shaded = false; // rolled up to its title bar
    bool maximized = false;
    bool viewable = false;
    bool skipTaskBar = false; // left out of task bars
    bool skipPager = false;   // and of pagers
    bool onScreen() const { return state == "Normal" && !hidden && viewable; }
    // Out of sight: iconified, withdrawn (hidden in the tray) or never mapped.
    bool away() const { return !onScreen(); }
    std::string text() const
    {
        return "WM_STATE " + (state.empty() ? std::string("none") : state) + (hidden ? ", hidden" : "")
               + (shaded ? ", rolled up" : "")
               + (maximized ? ", maximised" : "") + (skipTaskBar ? ", off the task bar" : "")
               + (skipPager ? ", off the pager" : "")
               + (viewable ? ", viewable" : ", unmapped");
    }
};

QString runXTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(kWait) || process.exitStatus() != QProcess::NormalExit)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

WmView wmView(WId id)
{
    WmView view;
    const QString props = runXTool("xprop", {"-id", QString::number(id), "WM_STATE", "_NET_WM_STATE"});
    const QRegularExpressionMatch state = QRegularExpression("window state: (\\w+)").match(props);
    if (state.hasMatch())
        view.state = state.captured(1).toStdString();
    const QRegularExpressionMatch net = QRegularExpression("_NET_WM_STATE\\(ATOM\\) = ([^\\n]*)").match(props);
    const QString states = net.hasMatch() ? net.captured(1) : QString();
    view.hidden = states.contains("_NET_WM_STATE_HIDDEN");
    view.shaded = states.contains("_NET_WM_STATE_SHADED");
    view.maximized = states.contains("_NET_WM_STATE_MAXIMIZED_VERT") && states.contains("_NET_WM_STATE_MAXIMIZED_HORZ");
    view.skipTaskBar = states.contains("_NET_WM_STATE_SKIP_TASKBAR");
    view.skipPager = states.contains("_NET_WM_STATE_SKIP_PAGER");
    view.viewable = runXTool("xwininfo", {"-id", QString::number(id)}).contains("Map State: IsViewable");
    return view;
}

// The frame the window manager put around the top-level window `id`, as the X server has it: the
// window's ancestor that is a child of the root window, border included. Empty while the window is
// not framed (a child of the root window itself, or not known to the server).
QRect frameOnServer(WId id)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return {};
    }
    QRect frame;
    xcb_window_t window = static_cast<xcb_window_t>(id);
    xcb_window_t topmost = XCB_WINDOW_NONE;
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree)
            break;
        const bool atTheRoot = tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (atTheRoot) {
            topmost = window;
            break;
        }
        window = parent;
    }
    if (topmost != XCB_WINDOW_NONE && topmost != static_cast<xcb_window_t>(id)) {
        if (xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, topmost), nullptr)) {
            const int border = geometry->border_width;
            frame = QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
            std::free(geometry);
        }
    }
    xcb_disconnect(c);
    return frame;
}

// The windows the window manager lists, from the bottom of the stack to the top, and the active one.
std::vector<WId> stackedWindows()
{
    std::vector<WId> ids;
    const QString text = runXTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    QRegularExpressionMatchIterator it = QRegularExpression("0x[0-9a-f]+").globalMatch(text);
    while (it.hasNext())
        ids.push_back(static_cast<WId>(it.next().captured(0).toULongLong(nullptr, 16)));
    return ids;
}

WId activeWindow()
{
    const QRegularExpressionMatch id =
        QRegularExpression("window id # (0x[0-9a-f]+)").match(runXTool("xprop", {"-root", "_NET_ACTIVE_WINDOW"}));
    return id.hasMatch() ? static_cast<WId>(id.captured(1).toULongLong(nullptr, 16)) : 0;
}

// Whether the window manager shows `dialog` on screen, active and above `window`.
bool dialogInFront(QWidget* dialog, QWidget* window)
{
    if (!wmView(dialog->winId()).onScreen() || activeWindow() != dialog->winId())
        return false;
    const std::vector<WId> stack = stackedWindows();
    const auto d = std::find(stack.begin(), stack.end(), dialog->winId());
    const auto w = std::find(stack.begin(), stack.end(), window->winId());
    return d != stack.end() && w != stack.end() && d > w;
}

// Sends the window manager a request about `window` from a client of its own, as a task bar or
// the frame's buttons do: `type` with up to four values (atom names are interned).
bool askWindowManager(WId window, const char* type, const std::vector<std::variant<uint32_t, const char*>>& values)
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    };
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window);
    event.type = atom(type);
    for (size_t i = 0; i < values.size() && i < 5; ++i)
        event.data.data32[i] = std::holds_alternative<uint32_t>(values[i]) ? std::get<uint32_t>(values[i])
                                                                           : atom(std::get<const char*>(values[i]));
    xcb_send_event(c, 0, screens.data->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // In the window manager's hands before anything the test does next (a click from another
    // connection, say): the server has taken in this connection's requests once it answers.
    xcb_get_input_focus_reply_t* done = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool sent = done != nullptr;
    std::free(done);
    xcb_disconnect(c);
    return sent;
}

// The iconify button of the window's frame (an ICCCM request, IconicState).
bool iconify(QWidget* window)
{
    return askWindowManager(window->winId(), "WM_CHANGE_STATE", {uint32_t{3}});
}

// The maximise button of the window's frame (an EWMH request from a pager-like source).
bool maximize(QWidget* window)
{
    return askWindowManager(window->winId(), "_NET_WM_STATE",
                            {uint32_t{1}, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", uint32_t{2}});
}

using hwtest::fakeInput;

// Clicks (`count` presses and releases of `button`, the left one unless told) in the middle of
// `widget`'s X window, made by the X server's test extension as the mouse makes them: the pointer
// moves there and the button goes down and up. The program meets them where it meets real ones.
bool clickWindow(QWidget* widget, int count = 1, uint8_t button = XCB_BUTTON_INDEX_1)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    const xcb_window_t window = static_cast<xcb_window_t>(widget->winId());
    xcb_query_extension_reply_t* xtest = xcb_query_extension_reply(c, xcb_query_extension(c, 5, "XTEST"), nullptr);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_translate_coordinates_reply_t* at = nullptr;
    if (geometry)
        at = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, geometry->root, static_cast<int16_t>(geometry->width / 2),
                                         static_cast<int16_t>(geometry->height / 2)),
            nullptr);
    const bool ready = xtest && xtest->present && geometry && at;
    if (ready) {
        const uint8_t opcode = xtest->major_opcode;
        fakeInput(c, opcode, XCB_MOTION_NOTIFY, 0, geometry->root, at->dst_x, at->dst_y);
        for (int i = 0; i < count; ++i) {
            fakeInput(c, opcode, XCB_BUTTON_PRESS, button, geometry->root, at->dst_x, at->dst_y);
            fakeInput(c, opcode, XCB_BUTTON_RELEASE, button, geometry->root, at->dst_x, at->dst_y);
        }
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // done by the server
    }
    std::free(at);
    std::free(geometry);
    std::free(xtest);
    xcb_disconnect(c);
    return ready;
}

// Keys typed on the X server's keyboard as the user types them: each of `keysyms` goes down in
// turn, then they come up in the other order (Alt_L, f: Alt+F). The server sends them to the
// window that has the input focus, wherever the program would like them to go.
bool typeOnServer(const std::vector<uint32_t>& keysyms)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    xcb_query_extension_reply_t* xtest = xcb_query_extension_reply(c, xcb_query_extension(c, 5, "XTEST"), nullptr);
    const uint8_t first = setup->min_keycode;
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* mapping =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr);
    std::vector<uint8_t> codes;
    if (mapping && mapping->keysyms_per_keycode > 0) {
        const xcb_keysym_t* table = xcb_get_keyboard_mapping_keysyms(mapping);
        const int perCode = mapping->keysyms_per_keycode;
        for (const uint32_t keysym : keysyms) {
            for (int i = 0; i < count * perCode; ++i) {
                if (table[i] == keysym) {
                    codes.push_back(static_cast<uint8_t>(first + i / perCode));
                    break;
                }
            }
        }
    }
    const bool ready = xtest && xtest->present && codes.size() == keysyms.size();
    if (ready) {
        for (const uint8_t code : codes)
            fakeInput(c, xtest->major_opcode, XCB_KEY_PRESS, code, root);
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            fakeInput(c, xtest->major_opcode, XCB_KEY_RELEASE, *code, root);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // done by the server
    }
    std::free(mapping);
    std::free(xtest);
    xcb_disconnect(c);
    return ready;
}

bool doubleClickWindow(QWidget* widget)
{
    return clickWindow(widget, 2);
}

// Drops `url` as a link from another program (text/uri-list) on the view's rows.
bool dropLink(QAbstractItemView* view, const QUrl& url)
{
    QMimeData mime;
    mime.setUrls({url});
    QWidget* target = view->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

std::string saveShot(const QImage& image, const std::string& name)
{
    const std::string folder = std::string(HW_BINARY_DIR) + "/end-to-end";
    QDir().mkpath(QString::fromStdString(folder));
    const std::string path = folder + "/" + name;
    if (!image.save(QString::fromStdString(path), "PNG"))
        return {};
    std::cout << "Screenshot: " << path << std::endl;
    return path;
}

// With HW_SCREENSHOT_FOLDER set (scripts/make-screenshots.sh sets it), the pictures of the main
// window are also written there under the names the documentation uses.
bool savePicture(const QImage& image, const std::string& name)
{
    const std::string built = saveShot(image, name);
    const char* folder = std::getenv("HW_SCREENSHOT_FOLDER");
    if (built.empty() || !folder || !*folder)
        return !built.empty();
    return image.save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromStdString(name)), "PNG");
}

// Whether the X server shows `widget` (a popup) as the widget paints itself: its paint reached
// the screen.
bool screenShowsWidget(QWidget* widget)
{
    const QImage painted = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = grabFromServer(widget);
    return !painted.isNull() && shown.size() == painted.size() && shown == painted;
}

// What the X server shows of `child` within `window` once the child's own paint has reached
// the screen; a null image when it does not get there.
QImage grabPaintedChild(QWidget* window, QWidget* child)
{
    const QRect area(child->mapTo(window, QPoint(0, 0)), child->size());
    QImage shot;
    const bool shown = QTest::qWaitFor(
        [&] {
            const QImage painted = child->grab().toImage().convertToFormat(QImage::Format_RGB32);
            shot = grabFromServer(window).copy(area);
            return shot == painted;
        },
        kWait);
    return shown ? shot : QImage();
}

// What the program finds on the test's X display: folders of its own, the display, no session bus.
struct DesktopEnvironment {
    explicit DesktopEnvironment(const endtoend::XServerSession& x)
        : runtimeDir(QDir::homePath().toStdString() + "/runtime")
        , ownTemp(QDir::homePath().toStdString() + "/tmp")
        , ready(mkdir(runtimeDir.c_str(), 0700) == 0 && mkdir(ownTemp.c_str(), 0700) == 0)
        , display("DISPLAY", x.display().c_str())
        , runtime("XDG_RUNTIME_DIR", runtimeDir.c_str())
        , temp("TMPDIR", ownTemp.c_str())
    {
    }
    const std::string runtimeDir;
    // A temporary folder of the test's own: the single-instance socket and its lock files are
    // made there. In the shared /tmp, every start of the program by the same user on this machine
    // (another engineer's run of this test, a CI run) asked this program to come forward, and
    // that request closes the open dialogs: the site editor was shut before the test saw it.
    const std::string ownTemp;
    const bool ready;
    hwtest::ScopedEnv display;
    hwtest::ScopedEnv qpa{"QT_QPA_PLATFORM", "xcb"};
    hwtest::ScopedEnv sandbox{"QTWEBENGINE_DISABLE_SANDBOX", "1"};
    hwtest::ScopedEnv runtime;
    hwtest::ScopedEnv temp;
    hwtest::ScopedEnv xauthority{"XAUTHORITY", nullptr};
    // No session bus: Qt then embeds its icon into the X tray host instead of offering it to a
    // bus service that is not there.
    hwtest::ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
};

// An X server of the test's own, with trayer and openbox as asked, and the desktop the program
// finds on it. The desktop goes before the server.
struct TestDisplay {
    // False, with the reason in *error, when the server, a client or the folders cannot be made.
    bool start(std::string* error, bool withTray, bool withWindowManager = false)
    {
        if (!x.start(error, withTray) || (withWindowManager && !x.startWindowManager(error)))
            return false;
        desktop.emplace(x);
        if (!desktop->ready)
            *error = "the desktop's folders could not be made";
        return desktop->ready;
    }

    endtoend::XServerSession x;
    std::optional<DesktopEnvironment> desktop;
};

// The application object as the program's main() makes it.
std::unique_ptr<HarrowickApplication> programApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    registerHelpScheme();
    static int argc = 1;
    static char programName[] = "harrowick";
    static char* argv[] = {programName, nullptr};
    auto app = std::make_unique<HarrowickApplication>(argc, argv);
    QApplication::setApplicationName("Harrowick");
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
}

// On any failure the window still ends in order before the objects around it go.
struct WindowEndGuard {
    TFormMain* window;
    QSignalSpy& finished;
    ~WindowEndGuard()
    {
        if (finished.count() == 0 && !window->isShuttingDown()) {
            window->shutDown(true);
            if (!QTest::qWaitFor([this] { return finished.count() > 0; }, kWait))
                ADD_FAILURE() << "the window did not end after the failure";
        }
    }
};

std::string boxTexts(const platform::RecordingMessageSink& sink)
{
    std::string texts;
    for (const auto& box : sink.boxes())
        texts += "[" + box.caption + "] " + box.text + "\n";
    return texts;
}

// Drops `url` on the site list and, in the site editor that opens, runs `edit` on the dialog (when
// given), then OK. The site as the program holds it; null (a failure added) when it does not get
// there.
TrackedSite* addDroppedSite(QAbstractItemView* grid, Configuration& config, const std::string& url,
                            const platform::RecordingMessageSink& sink,
                            const std::function<void(QWidget*)>& edit = {})
{
    ModalStep editor("FormEditSite", [&](QWidget* dialog) {
        auto* ok = dialog->findChild<QPushButton*>("ButtonOK");
        ASSERT_NE(ok, nullptr);
        if (edit)
            edit(dialog);
        if (::testing::Test::HasFatalFailure())
            return; // the editor stays open: the step closes it as a failure
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_TRUE(dropLink(grid, QUrl(QString::fromStdString(url))));
    if (!QTest::qWaitFor([&] { return editor.done(); }, kWait)) {
        ADD_FAILURE() << "the site editor did not open";
        return nullptr;
    }
    TrackedSite* site = nullptr;
    const bool stored = QTest::qWaitFor(
        [&] {
            for (TrackedSite* s = config.siteList; s; s = s->next)
                if (!s->deleted && s->url == url)
                    site = s;
            return site != nullptr;
        },
        kWait);
    if (!stored) {
        ADD_FAILURE() << "the site was not added\n" << boxTexts(sink);
        return nullptr;
    }
    return site;
}

// Drops `url` on the site list and, in the site editor that opens, has the new site follow the
// links in its page's folder one level deep, then OK. The site as the program holds it; null (a
// failure added) when it does not get there.
TrackedSite* addFollowingSite(QAbstractItemView* grid, Configuration& config, const std::string& url,
                              const platform::RecordingMessageSink& sink)
{
    TrackedSite* site = addDroppedSite(grid, config, url, sink, [](QWidget* dialog) {
        auto* follow = dialog->findChild<QCheckBox*>("CheckFollowLinks");
        auto* which = dialog->findChild<QComboBox*>("ComboLinksToFollow");
        auto* depth = dialog->findChild<QLineEdit*>("EditFollowLinksDepth");
        ASSERT_TRUE(follow && which && depth);
        if (!follow->isChecked())
            follow->click(); // as a click on it does, on its page of the dialog
        which->setCurrentIndex(0); // links in the same folder
        depth->setText("1");
    });
    if (site) {
        EXPECT_EQ(site->follow_links, 1);
        EXPECT_EQ(site->follow_links_max_depth, 1);
    }
    return site;
}

// Waits until `parent` has `count` child sites, it and each of them checked once without an
// error text, and the queue is empty. The children found are left in *children either way.
bool waitForCheckedChildren(TFormMain& window, Configuration& config, const TrackedSite& parent, size_t count,
                            std::vector<TrackedSite*>* children)
{
    return QTest::qWaitFor(
        [&] {
            children->clear();
            for (TrackedSite* s = config.siteList; s; s = s->next)
                if (!s->deleted && s->parent_id != 0 && std::to_string(s->parent_id) == parent.id)
                    children->push_back(s);
            bool checked = children->size() == count;
            for (TrackedSite* child : *children)
                checked = checked && child->num_checks == 1 && child->status_text.empty();
            return checked && parent.num_checks == 1 && window.downloadQueue->queuedCount() == 0;
        },
        kWait);
}

// The program of the build tree, started on the test's display as main() starts it, its boxes
// recorded. On any failure its window still ends in order.
struct StartedProgram {
    StartedProgram() { platform::setProgramFolder(HW_DATA_DIR); }
    // Starts the program and waits until its window is on screen and its queue is made. False,
    // with the reason in *why, when it does not get there.
    bool start(std::string* why)
    {
        const std::optional<int> status = program->start(StartOptions());
        window = program->window();
        if (status.has_value() || !window) {
            *why = "the start ended with " + std::to_string(status.value_or(-1)) + "\n" + boxTexts(sink);
            return false;
        }
        endGuard.emplace(window, *finished);
        followDebugLog();
        TFormMain* w = window;
        if (!QTest::qWaitFor([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }, kWait) ||
            !QTest::qWaitFor([w] { return w->downloadQueue != nullptr; }, kWait)) {
            *why = "the window did not come up";
            return false;
        }
        return true;
    }

    // With HW_E2E_DEBUG_LOG naming a file, the program's basic debug lines (how its windows go out
    // of sight and come back, among others) go there from the end of the start on: for a failure
    // that comes only now and then, on a busy machine.
    static void followDebugLog()
    {
        const char* file = std::getenv("HW_E2E_DEBUG_LOG");
        if (!file || !*file)
            return;
        setDebugLogFiles(file, std::string(file) + ".1", std::string(file) + ".2");
        setDebugLogMask(DBG_BASIC);
    }

    // Once the program has ended: starts it again on the same data file, as the user does.
    bool restart(std::string* why)
    {
        endGuard.reset();
        window = nullptr;
        finished.reset();
        program.reset(); // its single-instance socket goes with it
        program = std::make_unique<ProgramStart>();
        finished = std::make_unique<QSignalSpy>(program.get(), &ProgramStart::finished);
        return start(why);
    }

    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink installedSink{&sink};
    const std::unique_ptr<HarrowickApplication> app = programApplication();
    std::unique_ptr<ProgramStart> program = std::make_unique<ProgramStart>();
    std::unique_ptr<QSignalSpy> finished = std::make_unique<QSignalSpy>(program.get(), &ProgramStart::finished);
    TFormMain* window = nullptr;
    std::optional<WindowEndGuard> endGuard; // ends before the program
};

TEST(EndToEnd, AddCheckAndViewAChangedSite)
{
    // ---- An X server with a tray host, the page and the mail peer ----
    TestDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(&error, true)) << error;
    const std::string& ownTemp = display.desktop->ownTemp;

    hwtest::HttpTestServer http;
    mailtest::SmtpPeer peer{"plain"};
    ASSERT_GT(peer.port(), 0) << "the SMTP peer did not start";
    http.setSwitch("weather", kFirstPage);
    const std::string url = http.switchUrl("weather");

    // ---- The data file, then the program's own start-up (as main() runs it) ----
    platform::setProgramFolder(HW_DATA_DIR); // the template, sounds and help of the build tree
    platform::RecordingMessageSink sink;     // a box would stop the run: each one fails the test
    platform::ScopedMessageSink installedSink(&sink);
    std::string dataFile;
    ASSERT_TRUE(prepareDataFile(peer.port(), &dataFile)) << boxTexts(sink);

    const std::unique_ptr<HarrowickApplication> app = programApplication();
    platform::installQtWaitCursor();
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kWait))
        << "no notification area: trayer did not come up on " << display.x.display();

    ProgramStart program;
    QSignalSpy finished(&program, &ProgramStart::finished);
    const StartOptions options;
    std::optional<int> status = program.start(options);
    ASSERT_FALSE(status.has_value()) << "the start ended with " << status.value_or(-1) << "\n" << boxTexts(sink);
    // The program under test is the only instance its single-instance socket knows: a start of
    // the program elsewhere on the machine (the same user, another build) must not reach it.
    const QString instanceFile =
        QDir(QString::fromStdString(ownTemp)).filePath(options.instanceName + "-" + QString::number(getuid()) + ".instance");
    EXPECT_TRUE(QFile::exists(instanceFile)) << "the instance lock is not in the test's own folder: "
                                             << instanceFile.toStdString();
    TFormMain* w = program.window();
    Configuration* config = program.configuration();
    ASSERT_NE(w, nullptr);
    const WindowEndGuard endGuard{w, finished};

    ASSERT_TRUE(QTest::qWaitFor([w] { return w->isVisible() && w->downloadQueue && w->mailQueue; }, kWait));
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }, kWait));
    auto* grid = w->findChild<NewGridView*>("NewGridView");
    auto* alert = w->findChild<QWidget*>("AlertView");
    auto* changesLabel = w->findChild<QLabel*>("LabelChanges");
    auto* next = w->findChild<QToolButton*>("ButtonNextChange");
    // The browser is made once the window is on screen.
    auto* web = hwtest::waitForBrowser(w->webBrowser(), kWait);
    ASSERT_TRUE(grid && alert && changesLabel && next && web);
    EXPECT_EQ(w->findChild<QWebEngineView*>("MyWebBrowser"), web);
    ASSERT_TRUE(QTest::qWaitFor([] { return trayIconWidget() && trayIconWidget()->isVisible(); }, kWait))
        << "the program's icon did not reach the tray";
    QWidget* tray = trayIconWidget();

    // ---- 1. A dropped link opens the site editor; OK stores the site and checks it at once ----
    QString editorURL;
    bool editorSendsMail = false;
    ModalStep editor("FormEditSite", [&](QWidget* dialog) {
        auto* urlEdit = dialog->findChild<QLineEdit*>("EditURL");
        auto* sendMail = dialog->findChild<QCheckBox*>("CheckSendEmail");
        auto* ok = dialog->findChild<QPushButton*>("ButtonOK");
        ASSERT_TRUE(urlEdit && sendMail && ok);
        editorURL = urlEdit->text();
        editorSendsMail = sendMail->isChecked();
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    ASSERT_TRUE(dropLink(grid, QUrl(QString::fromStdString(url))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.done(); }, kWait)) << "the site editor did not open";
    EXPECT_EQ(editorURL.toStdString(), url);
    EXPECT_TRUE(editorSendsMail); // default_site_send_email

    TrackedSite* site = nullptr;
    auto findSite = [&] {
        for (TrackedSite* s = config->siteList; s; s = s->next) {
            if (!s->deleted && s->url == url)
                return s;
        }
        return static_cast<TrackedSite*>(nullptr);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return (site = findSite()) != nullptr; }, kWait)) << boxTexts(sink);
    ASSERT_TRUE(QTest::qWaitFor([&] { return site->num_checks == 1 && site->status_text.empty(); }, kWait))
        << "the first check did not end: " << site->status_text;
    EXPECT_EQ(site->error_status, 0);
    EXPECT_FALSE(site->unread); // the first version is no change
    const std::string siteId = site->id;
    // Results are committed a moment after the check ends, with those of checks ending close by.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return storedState(dataFile, siteId).lastDownloaded.find("dry and calm") != std::string::npos; }, kWait))
        << "the first check's page is not in the data file";
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->downloadQueue->queuedCount() == 0; }, kWait));
    // The tray's look without unread sites (the first image of the animated set).
    QImage readTray;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return showsIcon(readTray = grabFromServer(tray), ":/icons/tray-animated-0.png"); }, kWait))
        << "the tray icon does not show the look without unread sites";
    ASSERT_FALSE(showsIcon(readTray, ":/icons/tray-static-1.png")) << "the two looks cannot be told apart";

    // ---- 2. The page changes; F9 finds it: list, alert, tray and one mail ----
    http.setSwitch("weather", kChangedPage);
    // No window manager runs on the display: the test gives the window the focus that a click
    // would give it on a desktop. Shortcuts go to the active window only.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->isActiveWindow(); }, kWait)) << "the window did not become active";
    QTest::keyClick(w, Qt::Key_F9);
    bool alertShown = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The alert closes itself after a few seconds: note it while it is up.
            alertShown = alertShown || (alert->isVisible() && changesLabel->text() == "1 unread changes");
            return site->num_checks == 2 && site->unread && alertShown;
        },
        kWait))
        << "checks " << site->num_checks << ", unread " << site->unread << ", alert text \""
        << changesLabel->text().toStdString() << "\"\n" << boxTexts(sink);
    EXPECT_EQ(config->unreadSiteIds.size(), 1u);
    EXPECT_EQ(storedState(dataFile, siteId).unread, 1);
    // The unread look: with notify_animate off, the still image of the unread state.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage now = grabFromServer(tray);
            return now != readTray && showsIcon(now, ":/icons/tray-static-1.png");
        },
        kWait))
        << "the tray does not show the unread look";
    const QImage unreadTray = grabFromServer(tray);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !peer.message(1).empty(); }, kWait)) << "no mail reached the peer";
    const mailtest::InspectedMail mail = mailtest::inspectMail(peer.message(1));
    bool markedInMail = false;
    for (const std::string& part : mail.parts) {
        const size_t words = part.find(kNewWords);
        if (words == std::string::npos)
            continue;
        const size_t open = part.rfind("<HRWICK>", words);
        const size_t close = part.find("</HRWICK>", words);
        markedInMail = open != std::string::npos && close != std::string::npos
                       && part.find("</HRWICK>", open) == close // no mark ends between them
                       && part.find("hrwick_c", part.rfind("<div", open)) < open;
    }
    EXPECT_TRUE(markedInMail) << peer.message(1);

    // ---- 3. Enter on the row shows the highlighted page; the delay marks the site read ----
    WebBrowserPanel* panel = w->webBrowser();
    ASSERT_NE(panel, nullptr);
    QSignalSpy viewed(panel, &WebBrowserPanel::viewFinished);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Home);
    ASSERT_EQ(grid->focusedSite(), site);
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !viewed.isEmpty() && viewed.last().at(0).toInt() == panel->viewGeneration(); }, kWait));
    EXPECT_TRUE(viewed.last().at(1).toBool()) << "the page did not load";
    EXPECT_EQ(panel->viewedSite(), site);
    EXPECT_FALSE(panel->changes().changePositions().empty());
    EXPECT_TRUE(next->isEnabled());
    const std::optional<QVariant> marksRead = hwtest::pageAnswer(
        web->page(),
        "Array.prototype.map.call(document.getElementsByTagName('HRWICK'), function (e) { return e.textContent; })"
        ".join('|')",
        kWait);
    ASSERT_TRUE(marksRead.has_value());
    const QString marks = marksRead->toString();
    EXPECT_TRUE(marks.contains(kNewWords)) << marks.toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return storedState(dataFile, siteId).unread == 0; }, kWait))
        << "the site is not read in the data file";
    const StoredState stored = storedState(dataFile, siteId);
    EXPECT_EQ(stored.lastViewed, stored.lastDownloaded);
    EXPECT_NE(stored.lastViewed.find("Thunderstorms"), std::string::npos);
    EXPECT_FALSE(site->unread);
    EXPECT_TRUE(config->unreadSiteIds.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return grabFromServer(tray) == readTray; }, kWait))
        << "the tray kept the unread look";

    // ---- 4. A site that follows the links of its page: its two pages become sites ----
    http.setSwitch("trails.html", kIndexPage);
    http.setSwitch("ridge.html", "<html><body><p>The ridge walk takes four hours.</p></body></html>");
    http.setSwitch("lakes.html", "<html><body><p>The lakes loop is flat and easy.</p></body></html>");
    const std::string indexUrl = http.switchUrl("trails.html");
    TrackedSite* const index = addFollowingSite(grid, *config, indexUrl, sink);
    ASSERT_NE(index, nullptr);
    std::vector<TrackedSite*> children;
    ASSERT_TRUE(waitForCheckedChildren(*w, *config, *index, 2, &children))
        << children.size() << " child sites; index checks " << index->num_checks << ", status \""
        << index->status_text << "\"\n" << boxTexts(sink);
    for (TrackedSite* child : children) {
        SCOPED_TRACE(child->url);
        const bool linked = child->url == http.switchUrl("ridge.html") || child->url == http.switchUrl("lakes.html");
        EXPECT_TRUE(linked);
        EXPECT_EQ(child->error_status, 0);
        // Rows join at the list's next redraw, a tenth of a second at most after the take-in.
        EXPECT_TRUE(QTest::qWaitFor([&] { return grid->siteModel()->rowOf(child->id) >= 0; }, kWait))
            << "the child site is not in the list";
        const std::string id = child->id;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return storedState(dataFile, id).lastDownloaded.find("The ") != std::string::npos; }, kWait))
            << "the child's page is not in the data file";
    }
    EXPECT_GE(grid->siteModel()->rowOf(index->id), 0);
    EXPECT_GE(grid->siteModel()->rowOf(siteId), 0);
    EXPECT_TRUE(sink.boxes().empty()) << boxTexts(sink);

    // ---- 5. The window and the whole screen, as the X server shows them ----
    // The picture shows the window settled: the queue's next tick has ended the round (the status
    // bar no longer counts busy downloads), and the repaints the last results asked for are done.
    auto* statusPanel = w->findChild<QLabel*>("StatusPanel0");
    ASSERT_NE(statusPanel, nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !statusPanel->text().contains(QRegularExpression("^[1-9][0-9]* active downloads")); }, kWait))
        << statusPanel->text().toStdString();
    QTest::qWait(100);
    const QRect browserArea(web->mapTo(w, QPoint(0, 0)), web->size());
    QImage windowShot;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            windowShot = grabFromServer(w);
            return highlightPixels(windowShot, browserArea) > 200;
        },
        kWait))
        << "no highlighted change on screen in the browser";
    EXPECT_TRUE(savePicture(windowShot, "main-window.png"));
    const std::string screenPath = saveShot(grabWholeScreen(), "screen.png");
    const std::string trayPath = saveShot(unreadTray, "tray-unread.png");
    EXPECT_FALSE(screenPath.empty());
    EXPECT_FALSE(trayPath.empty());

    // The group tree with every group open, as the window shows it.
    auto* groupTree = w->findChild<QTreeView*>("GroupTree");
    ASSERT_NE(groupTree, nullptr);
    for (const char* group : {"News", "Shopping", "Work", "Projects"})
        EXPECT_FALSE(groupTree->model()->match(groupTree->model()->index(0, 0), Qt::DisplayRole, QString(group), 1,
                                               Qt::MatchExactly | Qt::MatchRecursive)
                         .isEmpty())
            << group << " is not in the tree";
    groupTree->expandAll();
    const QImage treeShot = grabPaintedChild(w, groupTree);
    EXPECT_FALSE(treeShot.isNull()) << "the opened group tree did not reach the screen";
    EXPECT_TRUE(savePicture(treeShot, "group-tree.png"));

    // The site list's menu, opened by a right-click on the row, over the window.
    auto* gridMenu = w->findChild<QMenu*>("GridViewPopUpMenu");
    ASSERT_NE(gridMenu, nullptr);
    const QPoint rowPoint = grid->visualRect(grid->currentIndex()).center();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, rowPoint, grid->viewport()->mapToGlobal(rowPoint));
    QCoreApplication::sendEvent(grid->viewport(), &rightClick);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return gridMenu->isVisible() && gridMenu->windowHandle() && gridMenu->windowHandle()->isExposed(); },
        kWait))
        << "the site list's menu did not open";
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenShowsWidget(gridMenu); }, kWait))
        << "the site list's menu did not reach the screen";
    const QRect menuArea = w->frameGeometry().united(gridMenu->geometry());
    EXPECT_TRUE(savePicture(grabWholeScreen().copy(menuArea), "site-list-menu.png"));
    gridMenu->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gridMenu->isVisible(); }, kWait));

    // ---- 6. Exit from the tray icon's menu: every thread joined, status 0 ----
    auto* trayMenu = w->findChild<QMenu*>("TrayPopUpMenu");
    auto* exitItem = w->findChild<QAction*>("TrayPopUpExit");
    ASSERT_TRUE(trayMenu && exitItem);
    QTest::mouseClick(tray, Qt::RightButton, Qt::NoModifier, tray->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return trayMenu->isVisible(); }, kWait)) << "the tray menu did not open";
    QTest::mouseClick(trayMenu, Qt::LeftButton, Qt::NoModifier, trayMenu->actionGeometry(exitItem).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, kWait)) << "the program did not end";
    EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
    EXPECT_FALSE(w->threadsStuck());

    EXPECT_TRUE(peer.message(2).empty()) << "a second mail was sent";
    EXPECT_TRUE(sink.boxes().empty()) << boxTexts(sink);
}

// A page that names one address twice (a picture link and a text link) and another once: the
// site that follows its links gets one site for each address, in the list and in the data file.
TEST(EndToEnd, APageNamingALinkTwiceGivesOneSitePerAddress)
{
    TestDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(&error, false)) << error;
    hwtest::HttpTestServer http;
    http.setSwitch("museum.html", kRepeatedLinksPage);
    http.setSwitch("about.html", "<html><body><p>The mill has ground flour since 1820.</p></body></html>");
    http.setSwitch("news.html", "<html><body><p>The wheel turns again on Sundays.</p></body></html>");
    const std::string about = http.switchUrl("about.html");
    const std::string news = http.switchUrl("news.html");

    StartedProgram started;
    ASSERT_TRUE(started.start(&error)) << error;
    TFormMain* w = started.window;
    Configuration* config = started.program->configuration();
    auto* grid = w->findChild<NewGridView*>("NewGridView");
    ASSERT_TRUE(config && grid);
    TrackedSite* const home = addFollowingSite(grid, *config, http.switchUrl("museum.html"), started.sink);
    ASSERT_NE(home, nullptr);
    const std::string homeId = home->id;
    std::vector<TrackedSite*> children;
    EXPECT_TRUE(waitForCheckedChildren(*w, *config, *home, 2, &children))
        << children.size() << " child sites; the home page's status \"" << home->status_text << "\"\n"
        << boxTexts(started.sink);

    std::map<std::string, int> listed;
    auto listRows = [&] {
        listed.clear();
        for (const TrackedSite* s : grid->siteModel()->listedSites())
            if (s->url == about || s->url == news)
                ++listed[s->url];
        return listed.size() == 2;
    };
    // Rows join at the list's next redraw, a tenth of a second at most after the take-in: the
    // list is read once both have joined and no redraw waits.
    auto* redraw = w->findChild<QTimer*>("RedrawTimer");
    ASSERT_NE(redraw, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listRows() && !redraw->isActive(); }, kWait))
        << "the followed pages did not reach the list";
    const std::map<std::string, int> onePerAddress{{about, 1}, {news, 1}};
    EXPECT_EQ(listed, onePerAddress) << "rows in the site list";
    const QImage listShot = grabPaintedChild(w, grid);
    EXPECT_FALSE(listShot.isNull()) << "the site list did not reach the screen";
    EXPECT_FALSE(saveShot(listShot, "followed-links.png").empty());

    const std::string dataFile = config->dataFilePath;
    w->shutDown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.finished->count() == 1; }, kWait)) << "the program did not end";
    EXPECT_EQ(started.finished->at(0).at(0).toInt(), 0);
    EXPECT_EQ(storedChildAddresses(dataFile, homeId), onePerAddress) << "sites in the data file";
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// A page sent in UTF-16 (little-endian with a byte-order mark, then big-endian named only by the
// Content-Type, then little-endian named only by its own meta element) and at last in UTF-8 with a
// stray zero byte is checked as text: the site takes the page's title as its name, the Check
// command on its row finds each changed sentence, and the data file holds the page as UTF-8 with
// the change marked.
TEST(EndToEnd, APageSentInUtf16IsNamedCheckedAndStoredAsText)
{
    TestDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(&error, false)) << error;
    hwtest::HttpTestServer http;
    http.setSwitch("cafe.html", hwtest::utf16Bytes(cafePage(kCafeOldWords), false, true), 200, "text/html");
    const std::string url = http.switchUrl("cafe.html");
    const std::string title = utf8Of(kCafeTitle);
    const std::string oldWords = utf8Of(kCafeOldWords);
    const std::string newWords = utf8Of(kCafeNewWords);
    const std::string fourthWords = utf8Of(kCafeFourthWords);

    StartedProgram started;
    ASSERT_TRUE(started.start(&error)) << error;
    TFormMain* w = started.window;
    Configuration* config = started.program->configuration();
    auto* grid = w->findChild<NewGridView*>("NewGridView");
    auto* gridMenu = w->findChild<QMenu*>("GridViewPopUpMenu");
    auto* checkItem = w->findChild<QAction*>("GridViewPopUpCheckSite");
    ASSERT_TRUE(config && grid && gridMenu && checkItem);

    // ---- The dropped link becomes a site of its own page (no links followed), checked at once ----
    // The editor offers the address as the name, selected: the user deletes it, so that the page's
    // title names the site.
    TrackedSite* const site = addDroppedSite(grid, *config, url, started.sink, [&url](QWidget* dialog) {
        auto* follow = dialog->findChild<QCheckBox*>("CheckFollowLinks");
        auto* name = dialog->findChild<QLineEdit*>("EditName");
        ASSERT_TRUE(follow && name);
        EXPECT_FALSE(follow->isChecked());
        EXPECT_EQ(name->text().toStdString(), url);
        EXPECT_EQ(name->selectedText(), name->text());
        QTest::keyClick(name, Qt::Key_Delete);
        EXPECT_TRUE(name->text().isEmpty());
    });
    ASSERT_NE(site, nullptr);
    const std::string siteId = site->id;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return site->num_checks == 1 && site->status_text.empty() && w->downloadQueue->queuedCount() == 0;
        },
        kWait))
        << "the first check did not end: \"" << site->status_text << "\"\n" << boxTexts(started.sink);
    EXPECT_EQ(site->error_status, 0) << site->error_message;
    EXPECT_FALSE(site->unread); // the first version is no change
    EXPECT_EQ(site->name, title);
    const int row = grid->siteModel()->rowOf(siteId);
    ASSERT_GE(row, 0) << "the site is not in the list";
    const QModelIndex nameCell = grid->siteModel()->index(row, grid->siteModel()->columnOfId(3));
    EXPECT_EQ(nameCell.data(Qt::DisplayRole).toString().toStdString(), title) << "the name in the list";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return storedState(config->dataFilePath, siteId).lastDownloaded.find(oldWords) != std::string::npos; },
        kWait))
        << "the first check's page is not in the data file as UTF-8";

    // ---- The page changes; the Check command of the row's menu finds the change ----
    // Clicks the site's row, opens its menu and runs Check; false when the check did not end.
    auto checkFromTheRowMenu = [&](int checks) {
        const QModelIndex cell = grid->siteModel()->index(grid->siteModel()->rowOf(siteId), nameCell.column());
        const QRect rowArea = grid->visualRect(grid->sortProxy()->mapFromSource(cell));
        EXPECT_TRUE(rowArea.isValid()) << "the site's row is not shown";
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, rowArea.center());
        EXPECT_EQ(grid->selectedSites(), std::vector<TrackedSite*>{site});
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, rowArea.center(),
                                     grid->viewport()->mapToGlobal(rowArea.center()));
        QCoreApplication::sendEvent(grid->viewport(), &rightClick);
        if (!QTest::qWaitFor(
                [&] { return gridMenu->isVisible() && gridMenu->windowHandle() && gridMenu->windowHandle()->isExposed(); },
                kWait)) {
            ADD_FAILURE() << "the site list's menu did not open";
            return false;
        }
        EXPECT_TRUE(checkItem->isEnabled());
        QTest::mouseClick(gridMenu, Qt::LeftButton, Qt::NoModifier, gridMenu->actionGeometry(checkItem).center());
        if (!QTest::qWaitFor([&] { return site->num_checks == checks && site->status_text.empty(); }, kWait)) {
            ADD_FAILURE() << "check " << checks << " did not end: checks " << site->num_checks << ", status \""
                          << site->status_text << "\"\n" << boxTexts(started.sink);
            return false;
        }
        return true;
    };
    http.setSwitch("cafe.html", hwtest::utf16Bytes(cafePage(kCafeNewWords), true, false), 200,
                   "text/html; charset=utf-16be");
    ASSERT_TRUE(checkFromTheRowMenu(2));
    EXPECT_EQ(site->error_status, 0) << site->error_message;
    EXPECT_TRUE(site->unread) << "the changed sentence was not found";
    EXPECT_EQ(site->num_updates, 1);
    EXPECT_EQ(site->name, title);
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedState(config->dataFilePath, siteId).unread == 1; }, kWait))
        << "the site is not unread in the data file";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return markedInDiff(storedState(config->dataFilePath, siteId).lastDiff, newWords); }, kWait))
        << "the second version's sentence is not marked in the data file";

    // ---- Then it comes in UTF-16 named only by its own meta element: read as UTF-16 all the same ----
    std::u16string metaOnly = cafePage(kCafeThirdWords);
    metaOnly.insert(metaOnly.find(u"<title>"), kUtf16Meta);
    http.setSwitch("cafe.html", hwtest::utf16Bytes(metaOnly, false, false), 200, "text/html");
    ASSERT_TRUE(checkFromTheRowMenu(3));
    EXPECT_EQ(site->error_status, 0) << site->error_message;
    EXPECT_EQ(site->num_updates, 2) << "the changed sentence of the page in UTF-16 without a mark was not found";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return markedInDiff(storedState(config->dataFilePath, siteId).lastDiff, utf8Of(kCafeThirdWords)); },
        kWait))
        << "the third version's sentence is not marked in the data file";
    EXPECT_EQ(site->name, title);

    // ---- Then in UTF-8 with a stray zero byte before the changing sentence: the page is read whole ----
    std::string withZero = utf8Of(cafePage(kCafeFourthWords));
    withZero.insert(withZero.find("<p>" + fourthWords), 1, '\0');
    http.setSwitch("cafe.html", withZero, 200, "text/html; charset=utf-8");
    ASSERT_TRUE(checkFromTheRowMenu(4));
    EXPECT_EQ(site->error_status, 0) << site->error_message;
    EXPECT_EQ(site->num_updates, 3) << "the changed sentence after the zero byte was not found";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return markedInDiff(storedState(config->dataFilePath, siteId).lastDiff, fourthWords); }, kWait))
        << "the fourth version's sentence is not marked in the data file";
    EXPECT_EQ(site->name, title);

    const QImage listShot = grabPaintedChild(w, grid);
    EXPECT_FALSE(listShot.isNull()) << "the site list did not reach the screen";
    EXPECT_FALSE(saveShot(listShot, "utf16-page.png").empty());

    // ---- After the end, the data file holds the last page as UTF-8 text with the change marked ----
    const std::string dataFile = config->dataFilePath;
    w->shutDown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.finished->count() == 1; }, kWait)) << "the program did not end";
    EXPECT_EQ(started.finished->at(0).at(0).toInt(), 0);
    const StoredState stored = storedState(dataFile, siteId);
    EXPECT_EQ(stored.unread, 1);
    EXPECT_EQ(stored.name, title);
    // The zero byte is one replacement character, and the page goes on after it.
    EXPECT_NE(stored.lastDownloaded.find("\xEF\xBF\xBD<p>" + fourthWords + "</p>\r\n<p>Open from eight to six.</p>"),
              std::string::npos)
        << stored.lastDownloaded;
    EXPECT_NE(stored.lastDownloaded.find("<title>" + title + "</title>"), std::string::npos)
        << stored.lastDownloaded;
    EXPECT_EQ(stored.lastDownloaded.find(utf8Of(kCafeThirdWords)), std::string::npos) << stored.lastDownloaded;
    EXPECT_EQ(stored.lastDownloaded.find('\0'), std::string::npos) << "a zero byte in the stored page";
    EXPECT_TRUE(QString::fromStdString(stored.lastDownloaded).toStdString() == stored.lastDownloaded)
        << "the stored page is not UTF-8";
    EXPECT_TRUE(markedInDiff(stored.lastDiff, fourthWords)) << stored.lastDiff;
    EXPECT_FALSE(markedInDiff(stored.lastDiff, utf8Of(kCafeKeptWords))) << stored.lastDiff;
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// A notification area that starts after the program (a desktop whose panel comes up late, or is
// restarted) gets the program's icon: the icon docks into it once it is there.
TEST(EndToEnd, TheIconDocksInATrayThatStartsLater)
{
    TestDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(&error, false)) << error;

    StartedProgram started;
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "a notification area runs before the program";
    ASSERT_TRUE(started.start(&error)) << error;
    TFormMain* w = started.window;
    EXPECT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());

    ASSERT_TRUE(display.x.startTray(&error)) << error;
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kWait))
        << "no notification area: trayer did not come up on " << display.x.display();
    ASSERT_TRUE(QTest::qWaitFor(trayIconDocked, kWait))
        << "the program's icon did not dock in the tray that started after it";
    // The docked icon shows the look without unread sites.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return showsIcon(grabFromServer(trayIconWidget()), ":/icons/tray-animated-0.png"); }, kWait))
        << "the docked icon does not show the program's image";

    w->shutDown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.finished->count() == 1; }, kWait)) << "the program did not end";
    EXPECT_EQ(started.finished->at(0).at(0).toInt(), 0);
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// Under a window manager, which frames the windows, Setup, the site editor and the import wizard
// open where they were the last time: opened, closed and opened again, each is at the same place.
TEST(EndToEnd, DialogsOpenAgainWhereTheyWere)
{
    TestDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(&error, false, true)) << error;

    StartedProgram started;
    ASSERT_TRUE(started.start(&error)) << error;
    TFormMain* w = started.window;
    // Setup and the wizard are centred on the main window: it is in its frame first.
    ASSERT_TRUE(QTest::qWaitFor([w] { return wmView(w->winId()).onScreen() && frameOnServer(w->winId()).isValid(); },
                                kWait))
        << "the window manager did not frame the main window";

    const auto describe = [](const QRect& r) {
        return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
               std::to_string(r.y());
    };
    // Where the window manager framed the dialog: its frame as the X server has it once the dialog is
    // on screen (openbox frames and places a window before it maps it). Qt's frameGeometry() is no
    // witness: Qt measures the frame when a configure event of the window comes in and keeps what it
    // found until the next one, and one taken in while openbox was still building the frame (1x1 at
    // first, or as large as the dialog) stayed for good.
    const auto framedPlace = [](QWidget* dialog) {
        QRect place;
        const bool framed = QTest::qWaitFor(
            [&] {
                if (!wmView(dialog->winId()).onScreen())
                    return false;
                place = frameOnServer(dialog->winId());
                return place.width() > dialog->width() && place.height() > dialog->height();
            },
            kWait);
        EXPECT_TRUE(framed) << "the window manager gave " << dialog->objectName().toStdString() << " no frame";
        return place;
    };
    const struct {
        const char* item;
        const char* dialog;
    } dialogs[] = {{"MenuFileSetup", "FormPreferences"}, {"MenuSitesNew", "FormEditSite"}, {"MenuFileImport", "FormImport"}};
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.dialog);
        auto* item = w->findChild<QAction*>(d.item);
        ASSERT_TRUE(item && item->isEnabled());
        std::vector<QRect> places;
        for (int opening = 0; opening < 3; ++opening) {
            ModalStep step(d.dialog, [&](QWidget* dialog) {
                places.push_back(framedPlace(dialog));
                qobject_cast<QDialog*>(dialog)->reject();
            });
            QTimer::singleShot(0, item, &QAction::trigger);
            ASSERT_TRUE(QTest::qWaitFor([&] { return step.done(); }, kWait)) << "opening " << opening;
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
        }
        ASSERT_EQ(places.size(), 3u);
        for (const QRect& place : places)
            EXPECT_EQ(place, places.front()) << "framed at " << describe(place) << ", the first time at "
                                             << describe(places.front());
    }

    w->shutDown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.finished->count() == 1; }, kWait)) << "the program did not end";
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// Every dialog of the program keeps the docked icon's menu away while it is open, as it blocks the
// program's other windows: Setup, the import wizard and the wizard's file dialog. A right click on
// the icon then opens no menu; with no dialog open the same click opens it.
TEST(EndToEnd, NoDialogLetsTheTrayMenuOpen)
{
    TestDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(&error, true)) << error;
    StartedProgram started;
    ASSERT_TRUE(started.start(&error)) << error;
    TFormMain* w = started.window;
    ASSERT_TRUE(QTest::qWaitFor(trayIconDocked, kWait)) << "the program's icon did not dock in the tray";
    QWidget* tray = trayIconWidget();
    auto* trayMenu = w->findChild<QMenu*>("TrayPopUpMenu");
    ASSERT_NE(trayMenu, nullptr);
    int menusOpened = 0;
    QObject::connect(trayMenu, &QMenu::aboutToShow, [&menusOpened] { ++menusOpened; });

    // A right click on the icon while a dialog is open, then a left click, which a filter of blocked
    // clicks (the program's own kind) hands on once the application has taken in its press: by then
    // the right click has been taken in too, and would have opened the menu.
    const auto rightClickOnTheIcon = [&](QWidget* dialog) {
        bool leftTaken = false;
        BlockedClickFilter watch([tray] { return tray; }, [&leftTaken](bool) { leftTaken = true; });
        EXPECT_TRUE(clickWindow(tray, 1, XCB_BUTTON_INDEX_3));
        EXPECT_TRUE(clickWindow(tray));
        EXPECT_TRUE(QTest::qWaitFor([&] { return leftTaken; }, kWait)) << "the clicks did not reach the program";
        EXPECT_EQ(menusOpened, 0) << "the tray menu opened over " << dialog->objectName().toStdString();
        EXPECT_FALSE(trayMenu->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), dialog);
    };
    // The wizard's file dialog, opened by Next on its first page, is found by its class: it has no
    // name of its own.
    const auto throughTheFileDialog = [&](QWidget* wizard) {
        bool checked = false;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!files)
                return;
            poll.stop();
            rightClickOnTheIcon(files);
            checked = true;
            files->reject();
        });
        poll.start();
        wizard->findChild<QAbstractButton*>("ButtonNext")->click(); // returns once the file dialog closed
        EXPECT_TRUE(checked) << "the file dialog did not open";
        qobject_cast<QDialog*>(wizard)->reject();
    };
    const struct {
        const char* what;
        const char* item;
        const char* dialog;
        std::function<void(QWidget*)> step;
    } cases[] = {
        {"Setup", "MenuFileSetup", "FormPreferences", rightClickOnTheIcon},
        {"the import wizard", "MenuFileImport", "FormImport", rightClickOnTheIcon},
        {"the import wizard's file dialog", "MenuFileImport", "FormImport", throughTheFileDialog},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* item = w->findChild<QAction*>(c.item);
        ASSERT_TRUE(item && item->isEnabled());
        ModalStep step(c.dialog, [&](QWidget* dialog) {
            c.step(dialog);
            if (dialog->isVisible())
                qobject_cast<QDialog*>(dialog)->reject();
        });
        QTimer::singleShot(0, item, &QAction::trigger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return step.done(); }, kWait));
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
    }

    // With no dialog open, the same right click opens the menu, and only now.
    ASSERT_TRUE(clickWindow(tray, 1, XCB_BUTTON_INDEX_3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return trayMenu->isVisible(); }, kWait)) << "the tray menu did not open";
    EXPECT_EQ(menusOpened, 1);
    trayMenu->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !trayMenu->isVisible(); }, kWait));

    w->shutDown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.finished->count() == 1; }, kWait)) << "the program did not end";
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

} // namespace

namespace {

// The drop window, asked for by the preferences and shown, once it is on screen; null when it
// does not get there.
QWidget* shownDropWindow(TFormMain& window, Configuration& config)
{
    config.Pref.show_drop_target = true;
    window.showDropTarget();
    QWidget* drop = window.dropTarget();
    const bool shown =
        drop && QTest::qWaitFor([drop] { return drop->windowHandle() && drop->windowHandle()->isExposed(); }, kWait);
    return shown ? drop : nullptr;
}

// Waits until `ready` holds; on time-out adds a failure naming `what` with the window manager's
// view of the main window and of `dialog` (when given). `ask`, when given, sends the request the
// wait is for, and sends it again each second while it has not taken effect: openbox drops a
// client's request about a window while it still has an unmap of that window to take in (after
// the window came back from the tray, say), where a user would click the task bar again. Each
// request is in the window manager's hands before the test goes on (see askWindowManager), so a
// request sent again cannot land after the step that follows.
bool waitForWm(const std::function<bool()>& ready, const std::string& what, QWidget* window, QWidget* dialog = nullptr,
               const std::function<bool()>& ask = {})
{
    if (ask) {
        EXPECT_TRUE(ask()) << "the request could not be sent";
        for (int second = 0; second * 1000 < kWait; ++second) {
            if (QTest::qWaitFor(ready, 1000))
                return true;
            ask();
        }
    } else if (QTest::qWaitFor(ready, kWait)) {
        return true;
    }
    static int failures = 0;
    savePicture(grabWholeScreen(), "wait-failed-" + std::to_string(++failures) + ".png");
    const auto qtView = [](QWidget* widget) {
        return " (Qt: " + std::string(widget->isVisible() ? "visible" : "hidden") + ", state "
               + std::to_string(static_cast<int>(widget->windowState())) + ")";
    };
    ADD_FAILURE() << what << ": the main window " << wmView(window->winId()).text() << qtView(window)
                  << (dialog ? "; the dialog " + wmView(dialog->winId()).text() + qtView(dialog) : std::string())
                  << "; active " << activeWindow() << " "
                  << runXTool("xprop", {"-id", QString::number(activeWindow()), "WM_CLASS", "WM_NAME"}).toStdString()
                  << "\n"
                  << runXTool("xprop", {"-id", QString::number(window->winId()), "_NET_WM_ALLOWED_ACTIONS",
                                        "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS"})
                         .toStdString();
    return false;
}

// Opens a dialog by `item`, over which `step` runs, and waits (up to `wait` ms for the step) until
// the step is done, no dialog is open and the main window `window` is on screen again.
::testing::AssertionResult throughDialog(QWidget* window, QAction* item, const ModalStep& step, int wait = kWait)
{
    if (!item || !item->isEnabled())
        return ::testing::AssertionFailure() << "the menu item is missing or disabled";
    QTimer::singleShot(0, item, &QAction::trigger);
    if (!QTest::qWaitFor([&step] { return step.done(); }, wait))
        return ::testing::AssertionFailure() << "the dialog's step did not end";
    if (!QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait))
        return ::testing::AssertionFailure() << "a dialog is still open";
    if (!waitForWm([window] { return wmView(window->winId()).onScreen(); }, "the window after the dialog", window))
        return ::testing::AssertionFailure() << "the window is not on screen after the dialog";
    return ::testing::AssertionSuccess();
}

// Whether the window manager has the program away with `dialog`: the main window hidden in the
// tray (`toTray`) or minimised, the dialog out of sight.
bool awayWithDialog(QWidget* window, QWidget* dialog, bool toTray)
{
    const WmView main = wmView(window->winId());
    return wmView(dialog->winId()).away() && main.away()
           && (toTray ? main.state != "Iconic" && !window->isVisible() : main.state == "Iconic");
}

// The window manager `pid` held (stopped) while this lives, so that it carries out nothing it is
// asked meanwhile; it goes on at the end.
class HeldWindowManager {
public:
    explicit HeldWindowManager(pid_t pid) : m_pid(pid > 0 && kill(pid, SIGSTOP) == 0 ? pid : 0)
    {
        // Held once the system has stopped it: a stop is carried out when the process next runs.
        // Waited for without taking in any news (it may be held from within the news).
        QElapsedTimer waited;
        waited.start();
        while (m_pid > 0 && !stopped()) {
            if (waited.elapsed() > kWait) {
                kill(m_pid, SIGCONT);
                m_pid = 0;
            }
            QThread::usleep(200);
        }
    }
    ~HeldWindowManager()
    {
        if (m_pid > 0)
            kill(m_pid, SIGCONT);
    }
    HeldWindowManager(const HeldWindowManager&) = delete;
    HeldWindowManager& operator=(const HeldWindowManager&) = delete;
    bool held() const { return m_pid > 0; }

private:
    bool stopped() const
    {
        // The state is the field after the name, which ends with the last ')'.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const qsizetype end = line.lastIndexOf(')');
        return end >= 0 && end + 2 < line.size() && (line[end + 2] == 'T' || line[end + 2] == 't');
    }

    pid_t m_pid;
};

} // namespace

// The program under openbox, with trayer as the notification area: started, its icon docked in the
// tray and its window on screen. The test's end ends it, unless the test has.
class TrayDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(displayUp) << displayError;
        std::string error;
        ASSERT_TRUE(started.start(&error)) << error;
        w = started.window;
        config = started.program->configuration();
        ASSERT_TRUE(QTest::qWaitFor(trayIconDocked, kWait)) << "the program's icon did not dock in the tray";
        tray = trayIconWidget();
        ASSERT_TRUE(waitForWm([this] { return wmView(w->winId()).onScreen(); }, "the window at the start", w));
    }
    void TearDown() override
    {
        if (!w || started.finished->count() > 0)
            return;
        w->shutDown(true);
        ASSERT_TRUE(QTest::qWaitFor([this] { return started.finished->count() == 1; }, kWait))
            << "the program did not end";
    }

    // In this order: the program's application connects to the display when it is made.
    TestDisplay display;
    std::string displayError;
    bool displayUp = display.start(&displayError, true, true);
    StartedProgram started;
    TFormMain* w = nullptr;
    Configuration* config = nullptr;
    QWidget* tray = nullptr;
};

// Under a window manager with a tray: a modal dialog minimised takes the program out of sight
// (minimised with "Hide when minimized" off, to the tray with it on) and comes back with it,
// in front, when the tray icon is clicked or the drop window double-clicked, as often as the user
// minimises it. A dialog closed while minimised (as the tray menu's Open closes the open dialogs)
// opens in view the next time, with the main window beside it.
TEST_F(TrayDesktop, AMinimisedDialogComesBackWithTheProgram)
{
    QWidget* drop = shownDropWindow(*w, *config);
    ASSERT_NE(drop, nullptr) << "the drop window is not on screen";

    const struct {
        const char* name;
        bool toTray; // "Hide when minimized"
        const char* item;
        const char* dialog;
        std::function<void()> bringBack;
    } cases[] = {
        {"Setup, minimised, the tray's click", false, "MenuFileSetup", "FormPreferences",
         [this] { EXPECT_TRUE(clickWindow(tray)); }},
        {"Setup, minimised, the drop window", false, "MenuFileSetup", "FormPreferences",
         [drop] { EXPECT_TRUE(doubleClickWindow(drop)); }},
        {"the editor, to the tray, the tray's click", true, "MenuSitesNew", "FormEditSite",
         [this] { EXPECT_TRUE(clickWindow(tray)); }},
        {"the editor, to the tray, the drop window", true, "MenuSitesNew", "FormEditSite",
         [drop] { EXPECT_TRUE(doubleClickWindow(drop)); }},
    };
    int shot = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config->Pref.minimize_to_tray = c.toTray;
        auto* item = w->findChild<QAction*>(c.item);
        ASSERT_TRUE(item && item->isEnabled());
        ModalStep step(c.dialog, [&](QWidget* dialog) {
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE("minimised " + std::to_string(round + 1) + " times");
                if (!waitForWm([&] { return dialogInFront(dialog, w); }, "the dialog on screen", w, dialog))
                    return;
                if (!waitForWm(
                        [&] { return awayWithDialog(w, dialog, c.toTray); }, c.toTray ? "the program in the tray" : "the program minimised", w, dialog,
                        [dialog] { return iconify(dialog); }))
                    return;
                EXPECT_TRUE(savePicture(grabWholeScreen(), "minimised-dialog-" + std::to_string(++shot) + ".png"));
                c.bringBack();
                if (!waitForWm(
                        [&] { return wmView(w->winId()).onScreen() && dialogInFront(dialog, w); },
                        "the program back with the dialog in front", w, dialog))
                    return;
                EXPECT_FALSE(grabPaintedChild(dialog, dialog).isNull()) << "the dialog is not drawn on screen";
                EXPECT_TRUE(savePicture(grabWholeScreen(), "dialog-back-" + std::to_string(shot) + ".png"));
            }
            qobject_cast<QDialog*>(dialog)->reject();
        });
        ASSERT_TRUE(throughDialog(w, item, step));
    }

    // ---- A dialog closed while minimised opens in view ----
    const struct {
        const char* name;
        bool toTray;
        const char* item;
        const char* dialog;
    } closed[] = {
        {"Setup, minimised", false, "MenuFileSetup", "FormPreferences"},
        {"the editor, in the tray", true, "MenuSitesNew", "FormEditSite"},
    };
    for (const auto& c : closed) {
        SCOPED_TRACE(c.name);
        config->Pref.minimize_to_tray = c.toTray;
        auto* item = w->findChild<QAction*>(c.item);
        ModalStep minimised(c.dialog, [&](QWidget* dialog) {
            if (!waitForWm([&] { return wmView(dialog->winId()).onScreen(); }, "the dialog on screen", w, dialog))
                return;
            if (!waitForWm([&] { return wmView(dialog->winId()).away() && wmView(w->winId()).away(); },
                           "the program away", w, dialog, [dialog] { return iconify(dialog); }))
                return;
            w->closeDialogs(); // what the tray menu's Open does
        });
        QTimer::singleShot(0, item, &QAction::trigger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return minimised.done(); }, kWait));
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
        ASSERT_TRUE(clickWindow(tray));
        ASSERT_TRUE(waitForWm([this] { return wmView(w->winId()).onScreen(); }, "the window back", w));
        for (int opening = 0; opening < 2; ++opening) {
            SCOPED_TRACE("opened again " + std::to_string(opening + 1) + " times");
            ModalStep again(c.dialog, [&](QWidget* dialog) {
                EXPECT_FALSE(dialog->isMinimized());
                if (waitForWm([&] { return dialogInFront(dialog, w) && wmView(w->winId()).onScreen(); },
                              "the dialog opened in view", w, dialog)) {
                    EXPECT_TRUE(savePicture(grabWholeScreen(), std::string("reopened-") + c.dialog + ".png"));
                }
                qobject_cast<QDialog*>(dialog)->reject();
            });
            QTimer::singleShot(0, item, &QAction::trigger);
            ASSERT_TRUE(QTest::qWaitFor([&] { return again.done(); }, kWait));
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
        }
    }

    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

namespace {

// The window manager asked to activate `window` as a task bar does when its entry is clicked: an
// iconified window is restored.
bool activateByWm(QWidget* window)
{
    return askWindowManager(window->winId(), "_NET_ACTIVE_WINDOW", {uint32_t{2}, uint32_t{0}, uint32_t{0}});
}

QString currentPageOf(QWidget* dialog)
{
    auto* pages = dialog->findChild<QTabWidget*>("PageControl");
    return pages && pages->currentWidget() ? pages->currentWidget()->objectName() : QString();
}

} // namespace

// Under a window manager with a tray: Setup, typed into and turned to another page, minimised and
// brought back each way the user has (the tray's click, the drop window's double-click, the task
// bar's restore of the main window) is as it was left: its page, its typing, its "changed" mark,
// so that Escape still asks "Save changes?". A dialog opened on another (Setup's schedule editor,
// the site editor's match-string editor) minimised with the program comes back with every dialog
// beneath it, stacked as it was: the innermost in front, then the one beneath in front once it
// closes.
TEST_F(TrayDesktop, EveryDialogComesBackAsItWasLeftAndStackedAsItWas)
{
    QWidget* drop = shownDropWindow(*w, *config);
    ASSERT_NE(drop, nullptr) << "the drop window is not on screen";

    // ---- Setup, typed into, each way back ----
    const struct {
        const char* name;
        bool toTray; // "Hide when minimized"
        std::function<bool()> bringBack;
        bool wmRequest; // asked of the window manager, again until it has done it (see waitForWm)
    } ways[] = {
        {"the tray's click", false, [this] { return clickWindow(tray); }, false},
        {"the tray's click, from the tray", true, [this] { return clickWindow(tray); }, false},
        {"the drop window's double-click", false, [drop] { return doubleClickWindow(drop); }, false},
        {"the task bar restores the window", false, [this] { return activateByWm(w); }, true},
    };
    int shot = 0;
    ModalStep setup("FormPreferences", [&](QWidget* dialog) {
        auto* ruled = qobject_cast<RuledDialog*>(dialog);
        auto* delay = dialog->findChild<QLineEdit*>("EditMarkAsReadDelay");
        auto* pages = dialog->findChild<QTabWidget*>("PageControl");
        ASSERT_TRUE(ruled && delay && pages);
        if (!waitForWm([&] { return dialogInFront(dialog, w); }, "Setup on screen", w, dialog))
            return;
        delay->setFocus();
        delay->selectAll();
        QTest::keyClicks(delay, "9");
        ASSERT_TRUE(ruled->changed);
        pages->setCurrentWidget(pages->findChild<QWidget*>("TabNetwork"));
        const QString page = currentPageOf(dialog);
        for (const auto& way : ways) {
            SCOPED_TRACE(way.name);
            config->Pref.minimize_to_tray = way.toTray;
            if (!waitForWm(
                    [&] {
                        const WmView main = wmView(w->winId());
                        return wmView(dialog->winId()).away() && main.away()
                               && (way.toTray ? !w->isVisible() : main.state == "Iconic");
                    },
                    "the program out of sight", w, dialog, [dialog] { return iconify(dialog); }))
                return;
            if (!way.wmRequest) {
                EXPECT_TRUE(way.bringBack());
            }
            if (!waitForWm([&] { return wmView(w->winId()).onScreen() && dialogInFront(dialog, w); },
                           "the program back with Setup in front", w, dialog,
                           way.wmRequest ? way.bringBack : std::function<bool()>()))
                return;
            // What the dialog's return posted has run by the time its frame is painted.
            EXPECT_FALSE(grabPaintedChild(dialog, dialog).isNull());
            EXPECT_EQ(currentPageOf(dialog), page) << "Setup went back to its first page";
            EXPECT_EQ(delay->text(), "9");
            EXPECT_TRUE(ruled->changed) << "the \"changed\" mark was cleared";
            EXPECT_TRUE(savePicture(grabWholeScreen(), "setup-back-" + std::to_string(++shot) + ".png"));
        }
        const size_t boxesBefore = started.sink.boxes().size();
        QTest::keyClick(delay, Qt::Key_Escape);
        ASSERT_GT(started.sink.boxes().size(), boxesBefore) << "Escape asked nothing";
        EXPECT_EQ(started.sink.boxes().back().text, "Save changes?");
        if (dialog->isVisible())
            qobject_cast<QDialog*>(dialog)->reject();
    });
    QTimer::singleShot(0, w->findChild<QAction*>("MenuFileSetup"), &QAction::trigger);
    ASSERT_TRUE(QTest::qWaitFor([&] { return setup.done(); }, 4 * kWait));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
    EXPECT_NE(config->Pref.mark_as_read_delay, 9) << "the answer No stored the typing";

    // ---- A dialog opened on another, minimised ----
    const struct {
        const char* name;
        bool toTray;
        const char* item;
        const char* outer;
        const char* page;
        const char* add;
        const char* inner;
    } stacks[] = {
        {"Setup's schedule editor", false, "MenuFileSetup", "FormPreferences", "TabScheduling", "ButtonScheduleAdd",
         "FormSchedules"},
        {"Setup's schedule editor, to the tray", true, "MenuFileSetup", "FormPreferences", "TabScheduling",
         "ButtonScheduleAdd", "FormSchedules"},
        {"the site editor's match-string editor", false, "MenuSitesNew", "FormEditSite", "TabMatching",
         "ButtonMustMatchAdd", "FormEditMatchString"},
    };
    for (const auto& s : stacks) {
        SCOPED_TRACE(s.name);
        config->Pref.minimize_to_tray = s.toTray;
        bool innerDone = false;
        ModalStep outer(s.outer, [&](QWidget* outerDialog) {
            if (!waitForWm([&] { return dialogInFront(outerDialog, w); }, "the dialog on screen", w, outerDialog))
                return;
            auto* pages = outerDialog->findChild<QTabWidget*>("PageControl");
            pages->setCurrentWidget(pages->findChild<QWidget*>(s.page));
            ModalStep inner(s.inner, [&](QWidget* innerDialog) {
                innerDone = true;
                if (!waitForWm([&] { return dialogInFront(innerDialog, outerDialog); }, "the inner dialog on screen", w,
                               innerDialog))
                    return;
                if (!waitForWm(
                        [&] {
                            return wmView(innerDialog->winId()).away() && wmView(outerDialog->winId()).away()
                                   && wmView(w->winId()).away();
                        },
                        "every window out of sight", w, innerDialog, [innerDialog] { return iconify(innerDialog); }))
                    return;
                EXPECT_TRUE(clickWindow(tray));
                if (!waitForWm(
                        [&] {
                            return wmView(w->winId()).onScreen() && wmView(outerDialog->winId()).onScreen()
                                   && dialogInFront(innerDialog, outerDialog);
                        },
                        "every dialog back, the innermost in front", w, outerDialog))
                    return;
                EXPECT_FALSE(grabPaintedChild(innerDialog, innerDialog).isNull()) << "the inner dialog is not drawn";
                EXPECT_TRUE(savePicture(grabWholeScreen(), std::string("stacked-back-") + s.inner + ".png"));
                qobject_cast<QDialog*>(innerDialog)->reject();
            });
            QTimer::singleShot(0, outerDialog->findChild<QPushButton*>(s.add), &QPushButton::click);
            if (!QTest::qWaitFor([&] { return inner.done(); }, 4 * kWait)) {
                ADD_FAILURE() << "the inner dialog did not open";
                return;
            }
            // The one beneath holds the program, on screen and in front.
            if (waitForWm([&] { return dialogInFront(outerDialog, w); }, "the dialog beneath in front", w, outerDialog)) {
                EXPECT_EQ(currentPageOf(outerDialog), s.page);
            }
            qobject_cast<QDialog*>(outerDialog)->reject();
        });
        QTimer::singleShot(0, w->findChild<QAction*>(s.item), &QAction::trigger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return outer.done(); }, 4 * kWait));
        EXPECT_TRUE(innerDone);
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
        ASSERT_TRUE(waitForWm([this] { return wmView(w->winId()).onScreen() && activeWindow() == w->winId(); },
                              "the window in front, taking input, after the dialogs", w));
    }

}

namespace {

// The main window's place as the data file holds it: top, left, width, height, maximised, the
// tree's width and the list's height; empty when it cannot be read.
std::vector<int> storedWindowPlace(const std::string& file)
{
    std::vector<int> place;
    readDataFile(file, "SELECT pos_main_form FROM preferences WHERE ?1 = ?1", 1, [&place](sqlite3_stmt* statement) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        for (const QString& part : QString(text ? text : "").split(',', Qt::SkipEmptyParts))
            place.push_back(part.trimmed().toInt());
    });
    return place;
}

// The heights of the list and of the page view once `done` holds for them (the window manager may
// still be sizing the window), or as they stand when it has not within the wait.
std::pair<int, int> panelsOnceThey(QWidget* list, QWidget* pages, const std::function<bool(std::pair<int, int>)>& done)
{
    (void)QTest::qWaitFor([&] { return done({list->height(), pages->height()}); }, kWait);
    return {list->height(), pages->height()};
}

// The heights of the list and of the page view once they have stayed the same for a while, where
// what they come to is not known beforehand.
std::pair<int, int> settledPanels(QWidget* list, QWidget* pages)
{
    std::pair<int, int> heights;
    do {
        heights = {list->height(), pages->height()};
        QTest::qWait(400);
    } while (heights != std::pair<int, int>{list->height(), pages->height()});
    return heights;
}

} // namespace

// Under a window manager with a tray: a window maximised by its frame's button and minimised to
// the tray comes back maximised for the window manager, with the list and the page view as high
// as they were, every time; ended maximised, it is saved so and comes back maximised after a
// restart, its list as high as it was, and is saved so again.
TEST(EndToEnd, AMaximisedWindowComesBackMaximised)
{
    TestDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(&error, true, true)) << error;
    StartedProgram started;
    ASSERT_TRUE(started.start(&error)) << error;
    TFormMain* w = started.window;
    Configuration* config = started.program->configuration();
    const std::string dataFile = config->dataFilePath;
    ASSERT_TRUE(QTest::qWaitFor(trayIconDocked, kWait))
        << "the program's icon did not dock in the tray";
    QWidget* tray = trayIconWidget();
    config->Pref.minimize_to_tray = true;
    ASSERT_TRUE(waitForWm([w] { return wmView(w->winId()).onScreen(); }, "the window at the start", w));
    // The page view's browser is made once the window is on screen; the window is laid out then.
    ASSERT_NE(hwtest::waitForBrowser(w->webBrowser(), kWait), nullptr);

    ASSERT_TRUE(waitForWm([w] { return wmView(w->winId()).maximized && w->isMaximized(); }, "the window maximised", w,
                          nullptr, [w] { return maximize(w); }));
    auto* split = w->findChild<QSplitter*>("Splitter1");
    auto* list = w->findChild<QWidget*>("PanelTop");
    auto* pages = w->findChild<QWidget*>("PanelBottom");
    ASSERT_TRUE(split && list && pages);
    settledPanels(list, pages);
    const QList<int> sizes = split->sizes();
    split->setSizes({330, sizes.value(0) + sizes.value(1) - 330});
    const std::pair<int, int> panels =
        panelsOnceThey(list, pages, [](std::pair<int, int> now) { return now.first == 330; });
    ASSERT_EQ(panels.first, 330);
    ASSERT_GT(panels.second, 150);
    const QSize full = w->size();

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("to the tray and back " + std::to_string(round) + " times");
        ASSERT_TRUE(waitForWm([w] { return !w->isVisible() && wmView(w->winId()).away(); }, "the window in the tray", w,
                              nullptr, [w] { return iconify(w); }));
        ASSERT_TRUE(clickWindow(tray));
        ASSERT_TRUE(waitForWm([w] { return wmView(w->winId()).onScreen() && wmView(w->winId()).maximized; },
                              "the window back maximised", w));
        EXPECT_TRUE(w->isMaximized());
        EXPECT_EQ(panelsOnceThey(list, pages, [&](std::pair<int, int> now) { return now == panels; }), panels)
            << "the list's and the page view's heights";
        EXPECT_EQ(w->size(), full);
        EXPECT_TRUE(savePicture(grabWholeScreen(), "maximised-back-" + std::to_string(round) + ".png"));
    }

    // ---- Ended maximised, started again ----
    w->shutDown(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.finished->count() == 1; }, kWait)) << "the program did not end";
    std::vector<int> place = storedWindowPlace(dataFile);
    ASSERT_EQ(place.size(), 7u);
    EXPECT_EQ(place[4], 1) << "saved as not maximised";
    EXPECT_EQ(place[6], panels.first) << "the list's height saved";

    ASSERT_TRUE(started.restart(&error)) << error;
    w = started.window;
    ASSERT_TRUE(waitForWm([w] { return wmView(w->winId()).onScreen() && wmView(w->winId()).maximized; },
                          "the window maximised after the restart", w));
    EXPECT_TRUE(w->isMaximized());
    list = w->findChild<QWidget*>("PanelTop");
    pages = w->findChild<QWidget*>("PanelBottom");
    EXPECT_EQ(panelsOnceThey(list, pages, [&](std::pair<int, int> now) { return now.first == panels.first; }).first,
              panels.first)
        << "the list's height after the restart";
    EXPECT_TRUE(savePicture(grabWholeScreen(), "maximised-restarted.png"));
    w->shutDown(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.finished->count() == 1; }, kWait)) << "the program did not end";
    place = storedWindowPlace(dataFile);
    ASSERT_EQ(place.size(), 7u);
    EXPECT_EQ(place[4], 1) << "saved as not maximised after the restart";
    EXPECT_EQ(place[6], panels.first) << "the list's height saved after the restart";
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

namespace {

// The frame's button that takes a maximised window back to its own size (an EWMH request).
bool unmaximize(QWidget* window)
{
    return askWindowManager(window->winId(), "_NET_WM_STATE",
                            {uint32_t{0}, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", uint32_t{2}});
}

// The window's normal place in a stored position (top, left, width, height, …).
QRect normalPlaceIn(const std::vector<int>& place)
{
    return place.size() < 4 ? QRect() : QRect(place[1], place[0], place[2], place[3]);
}

std::string placeText(const QRect& r)
{
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
           std::to_string(r.y());
}

// Ends the program by File → Exit and waits until it has ended; false when it does not.
bool exitByMenu(StartedProgram& started)
{
    auto* exit = started.window->findChild<QAction*>("MenuFileExit");
    if (!exit)
        return false;
    exit->trigger();
    return QTest::qWaitFor([&] { return started.finished->count() == 1; }, kWait);
}

} // namespace

// Under a window manager with a tray: the saved position keeps the window's normal size and place
// beside the maximised flag. Ended at its own size it saves that; maximised by its frame's button
// and ended by File → Exit it saves the same size and place with the flag; started again it comes
// back maximised, and the frame's un-maximise gives it its normal size back. Maximised again,
// hidden in the tray and brought back, it is maximised and un-maximises to its normal size; ended
// while hidden in the tray maximised, it still saves its normal size.
TEST(EndToEnd, AWindowEndedMaximisedKeepsItsNormalSize)
{
    TestDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(&error, true, true)) << error;
    StartedProgram started;
    ASSERT_TRUE(started.start(&error)) << error;
    TFormMain* w = started.window;
    const std::string dataFile = started.program->configuration()->dataFilePath;
    ASSERT_TRUE(waitForWm([w] { return wmView(w->winId()).onScreen(); }, "the window at the start", w));
    ASSERT_NE(hwtest::waitForBrowser(w->webBrowser(), kWait), nullptr);

    // A size of the user's own, not the one the program opens with.
    const QSize normalSize(767, 620);
    w->resize(normalSize);
    ASSERT_TRUE(waitForWm([w, normalSize] { return w->size() == normalSize && wmView(w->winId()).onScreen(); },
                          "the window at its own size", w));
    const QRect normal = w->geometry();

    // ---- Ended at its own size ----
    ASSERT_TRUE(exitByMenu(started)) << "the program did not end";
    std::vector<int> place = storedWindowPlace(dataFile);
    ASSERT_EQ(place.size(), 7u);
    EXPECT_EQ(normalPlaceIn(place), normal) << placeText(normalPlaceIn(place)) << ", not " << placeText(normal);
    EXPECT_EQ(place[4], 0) << "saved as maximised";

    // ---- Maximised, ended by File → Exit ----
    ASSERT_TRUE(started.restart(&error)) << error;
    w = started.window;
    ASSERT_TRUE(waitForWm([w] { return wmView(w->winId()).onScreen(); }, "the window after the restart", w));
    ASSERT_NE(hwtest::waitForBrowser(w->webBrowser(), kWait), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->size() == normalSize; }, kWait)) << placeText(w->geometry());
    ASSERT_TRUE(waitForWm([w] { return wmView(w->winId()).maximized && w->isMaximized(); }, "the window maximised", w,
                          nullptr, [w] { return maximize(w); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->width() > normalSize.width(); }, kWait)) << placeText(w->geometry());
    ASSERT_TRUE(exitByMenu(started)) << "the program did not end";
    place = storedWindowPlace(dataFile);
    ASSERT_EQ(place.size(), 7u);
    EXPECT_EQ(normalPlaceIn(place), normal) << placeText(normalPlaceIn(place)) << ", not " << placeText(normal);
    EXPECT_EQ(place[4], 1) << "saved as not maximised";

    // ---- Started again: maximised, and its own size once un-maximised ----
    ASSERT_TRUE(started.restart(&error)) << error;
    w = started.window;
    // The page view's browser is made once the window is on screen.
    ASSERT_NE(hwtest::waitForBrowser(w->webBrowser(), kWait), nullptr);
    ASSERT_TRUE(waitForWm([w] { return wmView(w->winId()).onScreen() && wmView(w->winId()).maximized; },
                          "the window maximised after the restart", w));
    EXPECT_TRUE(w->isMaximized());
    ASSERT_TRUE(waitForWm([w] { return !wmView(w->winId()).maximized && !w->isMaximized(); },
                          "the window un-maximised", w, nullptr, [w] { return unmaximize(w); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->size() == normalSize; }, kWait))
        << "un-maximised to " << placeText(w->geometry()) << ", not " << placeText(normal);
    EXPECT_TRUE(savePicture(grabWholeScreen(), "unmaximised-restarted.png"));

    // ---- Maximised again: to the tray and back, then ended in the tray ----
    started.program->configuration()->Pref.minimize_to_tray = true;
    ASSERT_TRUE(QTest::qWaitFor(trayIconDocked, kWait))
        << "the program's icon did not dock in the tray";
    // Maximised by the frame's button, then sent to the tray by its iconify button.
    const auto maximisedToTray = [w] {
        return waitForWm([w] { return wmView(w->winId()).maximized && w->isMaximized(); }, "the window maximised", w,
                         nullptr, [w] { return maximize(w); }) &&
               waitForWm([w] { return !w->isVisible() && wmView(w->winId()).away(); }, "the window in the tray", w,
                         nullptr, [w] { return iconify(w); });
    };
    ASSERT_TRUE(maximisedToTray());
    // Back from the tray maximised, and un-maximised: its own size again.
    ASSERT_TRUE(clickWindow(trayIconWidget()));
    ASSERT_TRUE(waitForWm([w] { return wmView(w->winId()).onScreen() && wmView(w->winId()).maximized; },
                          "the window back from the tray maximised", w));
    ASSERT_TRUE(waitForWm([w] { return !wmView(w->winId()).maximized && !w->isMaximized(); },
                          "the window un-maximised after the tray", w, nullptr, [w] { return unmaximize(w); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->size() == normalSize; }, kWait))
        << "un-maximised after the tray to " << placeText(w->geometry()) << ", not " << placeText(normal);
    ASSERT_TRUE(maximisedToTray());
    w->shutDown(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.finished->count() == 1; }, kWait)) << "the program did not end";
    place = storedWindowPlace(dataFile);
    ASSERT_EQ(place.size(), 7u);
    EXPECT_EQ(QSize(place[2], place[3]), normalSize) << placeText(normalPlaceIn(place));
    EXPECT_EQ(place[4], 1) << "saved as not maximised from the tray";
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// Under openbox with a tray and "Hide when minimized" on: a dialog minimised once goes to the
// tray with the program straight away, and both stay out of sight until the tray's click; twice.
// The windows' states are read once, after the program has hidden its window and the window
// manager has let it go: a dialog that comes back on screen alone is seen. (It did, about every
// second run, when minimised again soon after the tray's click had brought it back: the window's
// own activation, carried out after the dialog's, sent the activation on to the dialog, and the
// window manager brought the minimised dialog back for it.) The request is sent again only while
// the program has not seen it (openbox drops one now and then), never once the dialog has gone
// down.
TEST_F(TrayDesktop, ADialogMinimisedOnceGoesToTheTrayWithTheProgram)
{
    config->Pref.minimize_to_tray = true;

    const struct {
        const char* item;
        const char* dialog;
    } cases[] = {{"MenuFileSetup", "FormPreferences"}, {"MenuSitesNew", "FormEditSite"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        auto* item = w->findChild<QAction*>(c.item);
        ASSERT_TRUE(item && item->isEnabled());
        ModalStep step(c.dialog, [&](QWidget* dialog) {
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE("minimised " + std::to_string(round + 1) + " times");
                // Once the program has sent the requests of its way back (the windows' activation,
                // sent once they are mapped): one handled after the minimise brings them back.
                if (!waitForWm(
                        [&] {
                            return dialogInFront(dialog, w) && w->windowHandle()->isExposed()
                                   && dialog->windowHandle()->isExposed();
                        },
                        "the dialog on screen", w, dialog))
                    return;
                if (!waitForWm([&] { return dialog->isMinimized() || !w->isVisible(); }, "the dialog minimised", w,
                               dialog, [dialog] { return iconify(dialog); }))
                    return;
                const WId window = w->winId();
                if (!waitForWm(
                        [&] {
                            const std::vector<WId> managed = stackedWindows();
                            return !w->isVisible() && std::find(managed.begin(), managed.end(), window) == managed.end();
                        },
                        "the program's window let go by the window manager", w, dialog))
                    return;
                const WmView main = wmView(window);
                const WmView shown = wmView(dialog->winId());
                EXPECT_TRUE(shown.away()) << "the dialog came back alone: " << shown.text();
                EXPECT_TRUE(main.away() && main.state != "Iconic") << "the window not in the tray: " << main.text();
                EXPECT_TRUE(savePicture(grabWholeScreen(), std::string("in-the-tray-") + c.dialog + "-"
                                                               + std::to_string(round + 1) + ".png"));
                EXPECT_TRUE(clickWindow(tray));
                if (!waitForWm([&] { return wmView(window).onScreen() && dialogInFront(dialog, w); },
                               "the program back with the dialog in front", w, dialog))
                    return;
            }
            qobject_cast<QDialog*>(dialog)->reject();
        });
        ASSERT_TRUE(throughDialog(w, item, step));
    }

    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

namespace {

bool asAnotherClient(const std::function<bool(xcb_connection_t*, xcb_window_t root)>& requests);

// One step of the mouse over a window: the left button pressed or released, or the pointer moved,
// at (dx, dy) from the middle of the window as it stood when the steps began; `later` ms after the
// step before (the X server holds it back that long).
struct PointerStep {
    uint8_t type; // XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE or XCB_MOTION_NOTIFY
    int dx = 0;
    int dy = 0;
    uint32_t later = 0;
};

// The steps made by the X server's test extension as the mouse makes them, after the pointer
// moved to the middle of `widget`'s X window; carried out by the server before the test goes on.
bool pointerOnServer(QWidget* widget, const std::vector<PointerStep>& steps)
{
    const auto window = static_cast<xcb_window_t>(widget->winId());
    return asAnotherClient([window, &steps](xcb_connection_t* c, xcb_window_t root) {
        xcb_query_extension_reply_t* xtest = xcb_query_extension_reply(c, xcb_query_extension(c, 5, "XTEST"), nullptr);
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        xcb_translate_coordinates_reply_t* at = nullptr;
        if (geometry)
            at = xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, window, root, static_cast<int16_t>(geometry->width / 2),
                                             static_cast<int16_t>(geometry->height / 2)),
                nullptr);
        const bool ready = xtest && xtest->present && at;
        if (ready) {
            fakeInput(c, xtest->major_opcode, XCB_MOTION_NOTIFY, 0, root, at->dst_x, at->dst_y);
            for (const PointerStep& step : steps) {
                const auto x = static_cast<int16_t>(at->dst_x + step.dx);
                const auto y = static_cast<int16_t>(at->dst_y + step.dy);
                const uint8_t button = step.type == XCB_MOTION_NOTIFY ? 0 : XCB_BUTTON_INDEX_1;
                if (step.type != XCB_MOTION_NOTIFY)
                    fakeInput(c, xtest->major_opcode, XCB_MOTION_NOTIFY, 0, root, x, y, step.later);
                fakeInput(c, xtest->major_opcode, step.type, button, root, x, y,
                          step.type == XCB_MOTION_NOTIFY ? step.later : 0);
            }
        }
        std::free(at);
        std::free(geometry);
        std::free(xtest);
        return ready;
    });
}

// Sees the news that a property of one window was set: the window manager's answer to a request for
// its frame extents (_NET_FRAME_EXTENTS), the way back's look mark.
class PropertyNews : public QAbstractNativeEventFilter {
public:
    PropertyNews(xcb_window_t window, xcb_atom_t property) : m_window(window), m_property(property)
    {
        qApp->installNativeEventFilter(this);
    }
    ~PropertyNews() override { qApp->removeNativeEventFilter(this); }
    bool seen() const { return m_seen; }
    void forget() { m_seen = false; }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window == m_window && notify->atom == m_property)
            m_seen = true;
        return false;
    }

private:
    xcb_window_t m_window;
    xcb_atom_t m_property;
    bool m_seen = false;
};

// `turns` turns of news through the program and the window manager, one after the other. In each
// the program asks the window manager for the frame extents of a window of its own that it never
// maps, which the window manager answers by setting a property on it: the answer comes after the
// news of every request the program sent before (the window manager takes them in order), and once
// the program has taken it in, the calls it queued meanwhile run. So what the program asked of the
// window manager as it took in the news of one turn has been carried out, and its news taken in, by
// the end of the next. False when an answer does not come.
bool turnsThroughTheWindowManager(int turns)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    };
    const xcb_atom_t request = atom("_NET_REQUEST_FRAME_EXTENTS");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t asking = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, asking, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    PropertyNews answer(asking, atom("_NET_FRAME_EXTENTS"));
    bool answered = true;
    for (int turn = 0; turn < turns && answered; ++turn) {
        answer.forget();
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = asking;
        event.type = request;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(c);
        answered = QTest::qWaitFor([&answer] { return answer.seen(); }, kWait);
        QCoreApplication::sendPostedEvents();
    }
    xcb_destroy_window(c, asking);
    xcb_flush(c);
    return answered;
}

} // namespace

// Under a window manager with a tray: with Setup minimised and the program away (minimised, or in
// the tray with "Hide when minimized" on), a single press on the drop window, and a press that
// drags it elsewhere, bring nothing back: a press does what it does while no dialog is open (it
// moves the window). Its double-click brings the program back with Setup in front.
TEST_F(TrayDesktop, OnlyTheDropWindowsDoubleClickBringsTheProgramBack)
{
    QWidget* drop = shownDropWindow(*w, *config);
    ASSERT_NE(drop, nullptr) << "the drop window is not on screen";

    for (const bool toTray : {false, true}) {
        SCOPED_TRACE(toTray ? "\"Hide when minimized\" on" : "\"Hide when minimized\" off");
        config->Pref.minimize_to_tray = toTray;
        ModalStep setup("FormPreferences", [&](QWidget* dialog) {
            const auto away = [&] { return dialog->isMinimized() && awayWithDialog(w, dialog, toTray); };
            // Once the press and all it led to have gone through the program and the window
            // manager (the drop window's activation, passed on to the dialog, and the dialog's).
            const auto stillAway = [&](const char* what) {
                EXPECT_TRUE(turnsThroughTheWindowManager(4)) << "the window manager did not answer";
                EXPECT_TRUE(away()) << what << " brought the program back: the main window "
                                    << wmView(w->winId()).text() << "; Setup " << wmView(dialog->winId()).text();
            };
            if (!waitForWm([&] { return dialogInFront(dialog, w); }, "Setup on screen", w, dialog)
                || !waitForWm(away, "the program away", w, dialog, [dialog] { return iconify(dialog); }))
                return;
            // Each press later than a double click's second one would come after the press before.
            const auto apart = static_cast<uint32_t>(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 1);
            {
                SCOPED_TRACE("a single press");
                // Let go once the press has gone through, as the user's finger does.
                EXPECT_TRUE(pointerOnServer(drop, {{XCB_BUTTON_PRESS, 0, 0, apart}}));
                EXPECT_TRUE(turnsThroughTheWindowManager(2));
                EXPECT_TRUE(pointerOnServer(drop, {{XCB_BUTTON_RELEASE}}));
                stillAway("a single press");
            }
            {
                SCOPED_TRACE("a press that drags the window");
                const QPoint before = drop->pos();
                EXPECT_TRUE(pointerOnServer(drop, {{XCB_BUTTON_PRESS, 0, 0, apart}}));
                EXPECT_TRUE(turnsThroughTheWindowManager(2));
                EXPECT_TRUE(pointerOnServer(drop, {{XCB_MOTION_NOTIFY, -20, -20},
                                                   {XCB_MOTION_NOTIFY, -40, -40},
                                                   {XCB_BUTTON_RELEASE, -40, -40}}));
                EXPECT_TRUE(QTest::qWaitFor([&] { return drop->pos() == before - QPoint(40, 40); }, kWait))
                    << "the drop window did not move: at " << drop->pos().x() << "," << drop->pos().y();
                stillAway("a press that drags the window");
            }
            EXPECT_TRUE(pointerOnServer(drop, {{XCB_BUTTON_PRESS, 0, 0, apart},
                                               {XCB_BUTTON_RELEASE},
                                               {XCB_BUTTON_PRESS},
                                               {XCB_BUTTON_RELEASE}}));
            waitForWm([&] { return wmView(w->winId()).onScreen() && dialogInFront(dialog, w); },
                      "the program back with Setup in front by the double-click", w, dialog);
            qobject_cast<QDialog*>(dialog)->reject();
        });
        ASSERT_TRUE(throughDialog(w, w->findChild<QAction*>("MenuFileSetup"), setup, 4 * kWait));
    }

    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// Under a window manager with a tray: a double-click on the drop window at an ordinary pace (its
// second click half the desktop's double-click time after the first, not at once) brings the
// program back, whether it went away alone or with Setup open (minimised, or to the tray with
// "Hide when minimized" on): the first time, after a fast double-click, after a single press,
// which brings nothing back, and after a drag, which moves the window with the pointer and brings
// nothing back.
TEST_F(TrayDesktop, TheDropWindowsDoubleClickAtAnOrdinaryPaceBringsTheProgramBack)
{
    QWidget* drop = shownDropWindow(*w, *config);
    ASSERT_NE(drop, nullptr) << "the drop window is not on screen";
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // A press later than a double click's second one would come after the press before.
    const auto apart = static_cast<uint32_t>(interval + 1);
    // Two quick clicks, the second well within the time; or at once.
    const auto ordinary = static_cast<uint32_t>(interval / 2);
    const uint32_t fast = 0;

    // The program taken away (with `dialog`, when one is open) and brought back by the drop window's
    // double-click, at each pace in turn; then away again, the window pressed once and dragged, and
    // the double-click.
    const auto awayAndBack = [&](QWidget* dialog, bool toTray) {
        const auto away = [&] {
            if (dialog)
                return dialog->isMinimized() && awayWithDialog(w, dialog, toTray);
            const WmView main = wmView(w->winId());
            return toTray ? !w->isVisible() && main.away() : main.state == "Iconic";
        };
        const auto goAway = [&] {
            return waitForWm(away, "the program away", w, dialog, [&] { return iconify(dialog ? dialog : w); });
        };
        const auto doubleClickBringsItBack = [&](uint32_t pace, const std::string& when) {
            EXPECT_TRUE(pointerOnServer(drop, {{XCB_BUTTON_PRESS, 0, 0, apart},
                                               {XCB_BUTTON_RELEASE},
                                               {XCB_BUTTON_PRESS, 0, 0, pace},
                                               {XCB_BUTTON_RELEASE}}));
            if (!waitForWm([&] { return wmView(w->winId()).onScreen() && (!dialog || dialogInFront(dialog, w)); },
                           "the program back by a double-click " + when, w, dialog))
                return false;
            // Taken away again only once the way back is over, as the user sees it: its looks ended
            // and what the program asked of the window manager on it carried out. The window is on
            // screen as soon as the window manager has mapped it, before the program has taken in
            // that news; a minimise sent then meets the activation the program asks for as it takes
            // it in, which brings the window back from that minimise.
            QTimer* looks = w->findChild<QTimer*>("WayBackLooks");
            EXPECT_TRUE(QTest::qWaitFor([&] { return !looks || !looks->isActive(); }, kWait))
                << "the way back did not end " << when;
            return turnsThroughTheWindowManager(2);
        };
        const std::pair<uint32_t, const char*> paces[] = {{ordinary, "at an ordinary pace, the first"},
                                                          {fast, "at once"},
                                                          {ordinary, "at an ordinary pace, after one at once"}};
        for (const auto& [pace, when] : paces) {
            if (!goAway() || !doubleClickBringsItBack(pace, when))
                return;
        }
        // Once the presses and all they led to have gone through the program and the window manager.
        const auto stillAway = [&](const char* what) {
            EXPECT_TRUE(turnsThroughTheWindowManager(4)) << "the window manager did not answer";
            EXPECT_TRUE(away()) << what << " brought the program back: the main window " << wmView(w->winId()).text();
        };
        if (!goAway())
            return;
        {
            SCOPED_TRACE("a single press");
            EXPECT_TRUE(pointerOnServer(drop, {{XCB_BUTTON_PRESS, 0, 0, apart}}));
            EXPECT_TRUE(turnsThroughTheWindowManager(2));
            EXPECT_TRUE(pointerOnServer(drop, {{XCB_BUTTON_RELEASE}}));
            stillAway("a single press");
        }
        {
            SCOPED_TRACE("a drag");
            const QPoint before = drop->pos();
            EXPECT_TRUE(pointerOnServer(drop, {{XCB_BUTTON_PRESS, 0, 0, apart}}));
            EXPECT_TRUE(turnsThroughTheWindowManager(2));
            EXPECT_TRUE(pointerOnServer(drop, {{XCB_MOTION_NOTIFY, -20, -20},
                                               {XCB_MOTION_NOTIFY, -40, -40},
                                               {XCB_BUTTON_RELEASE, -40, -40}}));
            EXPECT_TRUE(QTest::qWaitFor([&] { return drop->pos() == before - QPoint(40, 40); }, kWait))
                << "the drop window did not move with the pointer: at " << drop->pos().x() << "," << drop->pos().y();
            stillAway("a drag");
        }
        doubleClickBringsItBack(ordinary, "at an ordinary pace, after a press and a drag");
    };

    for (const bool toTray : {false, true}) {
        SCOPED_TRACE(toTray ? "\"Hide when minimized\" on" : "\"Hide when minimized\" off");
        config->Pref.minimize_to_tray = toTray;
        {
            SCOPED_TRACE("no dialog open");
            ASSERT_TRUE(waitForWm([this] { return wmView(w->winId()).onScreen(); }, "the window on screen", w));
            awayAndBack(nullptr, toTray);
        }
        {
            SCOPED_TRACE("Setup open");
            ModalStep setup("FormPreferences", [&](QWidget* dialog) {
                if (waitForWm([&] { return dialogInFront(dialog, w); }, "Setup on screen", w, dialog))
                    awayAndBack(dialog, toTray);
                qobject_cast<QDialog*>(dialog)->reject();
            });
            ASSERT_TRUE(throughDialog(w, w->findChild<QAction*>("MenuFileSetup"), setup, 4 * kWait));
        }
    }

    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// Under a window manager with a tray: the site editor minimised takes the program with it, and
// with "Hide when minimized" on it goes to the tray with the window, off the task bar and the
// pager. The window manager's restore of the editor (a task bar's or a pager's activation) brings
// the program back with it, as the tray's click does: the main window on screen, the editor in
// front and active, listed again; its OK leaves the main window on screen and active. With the
// setting off the editor stays on the task bar beside the minimised window, and the same restore
// brings both back.
TEST_F(TrayDesktop, ADialogTheWindowManagerRestoresBringsTheProgramBack)
{
    const struct {
        const char* name;
        bool toTray; // "Hide when minimized"
    } cases[] = {{"to the tray", true}, {"minimised", false}};
    int added = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config->Pref.minimize_to_tray = c.toTray;
        const std::string url = "http://127.0.0.1:9/restored-" + std::to_string(++added) + ".html";
        ModalStep step("FormEditSite", [&](QWidget* dialog) {
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE("minimised " + std::to_string(round + 1) + " times");
                if (!waitForWm(
                        [&] {
                            return dialogInFront(dialog, w) && w->windowHandle()->isExposed()
                                   && dialog->windowHandle()->isExposed();
                        },
                        "the editor on screen", w, dialog))
                    return;
                if (!waitForWm(
                        [&] {
                            const WmView main = wmView(w->winId());
                            return wmView(dialog->winId()).away() && main.away()
                                   && (c.toTray ? !w->isVisible() && main.state != "Iconic" : main.state == "Iconic");
                        },
                        c.toTray ? "the program in the tray" : "the program minimised", w, dialog,
                        [dialog] { return iconify(dialog); }))
                    return;
                if (c.toTray) {
                    EXPECT_TRUE(waitForWm(
                        [&] {
                            const WmView shown = wmView(dialog->winId());
                            return shown.skipTaskBar && shown.skipPager;
                        },
                        "the editor off the task bar and the pager, in the tray", w, dialog));
                } else {
                    const WmView shown = wmView(dialog->winId());
                    EXPECT_FALSE(shown.skipTaskBar || shown.skipPager) << "the minimised editor left the task bar";
                }
                if (!waitForWm([&] { return wmView(w->winId()).onScreen() && dialogInFront(dialog, w); },
                               "the window manager's restore of the editor brings the program back", w, dialog,
                               [dialog] { return activateByWm(dialog); }))
                    return;
                EXPECT_TRUE(waitForWm(
                    [&] {
                        const WmView shown = wmView(dialog->winId());
                        return !shown.skipTaskBar && !shown.skipPager;
                    },
                    "the editor back on the task bar", w, dialog));
                EXPECT_FALSE(grabPaintedChild(dialog, dialog).isNull()) << "the editor is not drawn on screen";
                EXPECT_TRUE(savePicture(grabWholeScreen(), std::string("wm-restored-") + (c.toTray ? "tray-" : "")
                                                               + std::to_string(round + 1) + ".png"));
            }
            auto* address = dialog->findChild<QLineEdit*>("EditURL");
            auto* ok = dialog->findChild<QPushButton*>("ButtonOK");
            ASSERT_TRUE(address && ok);
            address->setText(QString::fromStdString(url));
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        QTimer::singleShot(0, w->findChild<QAction*>("MenuSitesNew"), &QAction::trigger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return step.done(); }, 4 * kWait));
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
        EXPECT_TRUE(config->findSiteInList(url)) << "the editor's OK added nothing";
        ASSERT_TRUE(waitForWm([this] { return wmView(w->winId()).onScreen() && activeWindow() == w->winId(); },
                              "the window on screen and active after the editor's OK", w));
    }

    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

namespace {

// Whether the window manager has every window of the program out of sight and the main window
// hidden in the tray, each dialog listed on no task bar and no pager.
bool allInTheTray(QWidget* window, const std::vector<QWidget*>& dialogs)
{
    if (window->isVisible() || !wmView(window->winId()).away())
        return false;
    return std::all_of(dialogs.begin(), dialogs.end(), [](QWidget* dialog) {
        const WmView view = wmView(dialog->winId());
        return view.away() && view.skipTaskBar && view.skipPager;
    });
}

// Whether the window manager shows the main window and every dialog, each listed again, stacked
// as they opened: each of `dialogs` in front of the one before it (the first in front of the
// window), the last active.
bool allBackInFront(QWidget* window, const std::vector<QWidget*>& dialogs)
{
    if (!wmView(window->winId()).onScreen())
        return false;
    for (QWidget* dialog : dialogs) {
        const WmView view = wmView(dialog->winId());
        if (!view.onScreen() || view.skipTaskBar || view.skipPager)
            return false;
    }
    QWidget* innermost = dialogs.back();
    if (activeWindow() != innermost->winId())
        return false;
    const std::vector<WId> stack = stackedWindows();
    const auto place = [&stack](QWidget* widget) {
        return std::find(stack.begin(), stack.end(), widget->winId()) - stack.begin();
    };
    // The error report stands apart from the main window: in front and active is enough for it.
    const size_t stacked = innermost->objectName() == "FormErrorReport" ? dialogs.size() - 1 : dialogs.size();
    QWidget* beneath = window;
    for (size_t i = 0; i < stacked; ++i) {
        if (place(dialogs[i]) >= static_cast<std::ptrdiff_t>(stack.size()) || place(dialogs[i]) < place(beneath))
            return false;
        beneath = dialogs[i];
    }
    return true;
}

// The program away with Setup (`dialog`) stays away (`away`) once the window manager has taken in
// all it was asked meanwhile, two turns through it later; then the tray's click brings it back,
// Setup in front.
void staysAwayUntilTheTraysClick(QWidget* w, QWidget* dialog, QWidget* tray, const std::function<bool()>& away)
{
    EXPECT_TRUE(turnsThroughTheWindowManager(2)) << "the window manager did not answer";
    EXPECT_TRUE(away()) << "Setup came back: " << wmView(dialog->winId()).text() << "; the main window "
                        << wmView(w->winId()).text();
    EXPECT_TRUE(clickWindow(tray));
    EXPECT_TRUE(
        waitForWm([&] { return allBackInFront(w, {dialog}); }, "the program back by the tray's click", w, dialog));
}

// The window that `window` is transient for, as the window manager reads it (WM_TRANSIENT_FOR).
WId transientFor(WId window)
{
    const QRegularExpressionMatch id = QRegularExpression("window id # (0x[0-9a-f]+)")
                                           .match(runXTool("xprop", {"-id", QString::number(window), "WM_TRANSIENT_FOR"}));
    return id.hasMatch() ? static_cast<WId>(id.captured(1).toULongLong(nullptr, 16)) : 0;
}

// The top-level window named `name`.
QWidget* topLevelNamed(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name)
            return widget;
    }
    return nullptr;
}

} // namespace

// Under a window manager with a tray and "Hide when minimized" on: every open dialog goes to the
// tray with the program and comes back with it on every trip, whichever way the user brings the
// program back; in the tray no window of the program is left on screen, and no dialog is listed on
// a task bar or a pager. Three trips each for the site editor, Setup and the error report, the main
// window minimised, back by the tray's click or the window manager's restore of the dialog.
TEST_F(TrayDesktop, EveryDialogGoesToTheTrayWithTheProgramOnEveryTrip)
{
    config->Pref.minimize_to_tray = true;
    constexpr int kTrips = 3;
    int shot = 0;

    // ---- One dialog, the main window minimised ----
    QWidget* report = topLevelNamed("FormErrorReport");
    ASSERT_NE(report, nullptr);
    const struct {
        const char* dialog;
        std::function<void()> open;
    } singles[] = {
        {"FormEditSite", [this] { w->findChild<QAction*>("MenuSitesNew")->trigger(); }},
        {"FormPreferences", [this] { w->findChild<QAction*>("MenuFileSetup")->trigger(); }},
        {"FormErrorReport", [report] { qobject_cast<QDialog*>(report)->exec(); }},
    };
    for (const auto& s : singles) {
        SCOPED_TRACE(s.dialog);
        ModalStep step(s.dialog, [&](QWidget* dialog) {
            for (int trip = 0; trip < kTrips; ++trip) {
                SCOPED_TRACE("trip " + std::to_string(trip + 1));
                if (!waitForWm([&] { return allBackInFront(w, {dialog}); }, "the dialog on screen", w, dialog))
                    return;
                if (!waitForWm([&] { return allInTheTray(w, {dialog}); }, "the program in the tray with the dialog",
                               w, dialog, [this] { return iconify(w); }))
                    return;
                EXPECT_TRUE(savePicture(grabWholeScreen(), "trip-" + std::to_string(++shot) + ".png"));
                // Back by the tray's click, then by the window manager's restore of the dialog.
                const bool byTray = trip % 2 == 0;
                if (byTray) {
                    EXPECT_TRUE(clickWindow(tray));
                }
                if (!waitForWm([&] { return allBackInFront(w, {dialog}); }, "the program back with the dialog", w,
                               dialog, byTray ? std::function<bool()>() : [dialog] { return activateByWm(dialog); }))
                    return;
            }
            qobject_cast<QDialog*>(dialog)->reject();
        });
        QTimer::singleShot(0, w, s.open);
        ASSERT_TRUE(QTest::qWaitFor([&] { return step.done(); }, 4 * kWait));
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
        ASSERT_TRUE(waitForWm([this] { return wmView(w->winId()).onScreen(); }, "the window after the dialog", w));
    }

    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// The same for a dialog opened on another (Setup's schedule editor, the site editor's match-string
// editor): three trips each, the inner editor, the main window and the outer dialog minimised in
// turn, back by the tray's click and the window manager's restore of the inner and of the outer
// dialog; the inner editor is transient for the dialog it opened over. A dialog opened while the
// window is already in the tray and minimised there goes to the tray as well.
TEST_F(TrayDesktop, EveryDialogOpenedOnAnotherGoesToTheTrayWithTheProgramOnEveryTrip)
{
    config->Pref.minimize_to_tray = true;
    constexpr int kTrips = 3;
    int shot = 100;

    const struct {
        const char* item;
        const char* outer;
        const char* page;
        const char* add;
        const char* inner;
    } stacks[] = {
        {"MenuFileSetup", "FormPreferences", "TabScheduling", "ButtonScheduleAdd", "FormSchedules"},
        {"MenuSitesNew", "FormEditSite", "TabMatching", "ButtonMustMatchAdd", "FormEditMatchString"},
    };
    for (const auto& s : stacks) {
        SCOPED_TRACE(s.inner);
        bool innerDone = false;
        ModalStep outer(s.outer, [&](QWidget* outerDialog) {
            if (!waitForWm([&] { return dialogInFront(outerDialog, w); }, "the dialog on screen", w, outerDialog))
                return;
            auto* pages = outerDialog->findChild<QTabWidget*>("PageControl");
            pages->setCurrentWidget(pages->findChild<QWidget*>(s.page));
            ModalStep inner(s.inner, [&](QWidget* innerDialog) {
                innerDone = true;
                const std::vector<QWidget*> both{outerDialog, innerDialog};
                EXPECT_EQ(transientFor(innerDialog->winId()), outerDialog->winId())
                    << "the inner editor is not transient for the dialog it opened over";
                // Minimised in turn: the inner editor, the main window, the outer dialog; back in
                // turn by the tray's click, the window manager's restore of the inner editor and of
                // the outer dialog.
                QWidget* minimised[] = {innerDialog, w, outerDialog};
                QWidget* restored[] = {nullptr, innerDialog, outerDialog};
                for (int trip = 0; trip < kTrips; ++trip) {
                    SCOPED_TRACE("trip " + std::to_string(trip + 1));
                    if (!waitForWm([&] { return allBackInFront(w, both); }, "both dialogs on screen", w, innerDialog))
                        return;
                    QWidget* down = minimised[trip];
                    if (!waitForWm([&] { return allInTheTray(w, both); }, "the program in the tray with both dialogs",
                                   w, outerDialog, [down] { return iconify(down); }))
                        return;
                    EXPECT_TRUE(savePicture(grabWholeScreen(), "trip-" + std::to_string(++shot) + ".png"));
                    QWidget* up = restored[trip];
                    if (!up) {
                        EXPECT_TRUE(clickWindow(tray));
                    }
                    if (!waitForWm([&] { return allBackInFront(w, both); },
                                   "the program back with both dialogs, the inner one in front", w, outerDialog,
                                   up ? [up] { return activateByWm(up); } : std::function<bool()>()))
                        return;
                }
                qobject_cast<QDialog*>(innerDialog)->reject();
            });
            QTimer::singleShot(0, outerDialog->findChild<QPushButton*>(s.add), &QPushButton::click);
            if (!QTest::qWaitFor([&] { return inner.done(); }, 4 * kWait)) {
                ADD_FAILURE() << "the inner dialog did not open";
                return;
            }
            qobject_cast<QDialog*>(outerDialog)->reject();
        });
        QTimer::singleShot(0, w->findChild<QAction*>(s.item), &QAction::trigger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return outer.done(); }, 4 * kWait));
        EXPECT_TRUE(innerDone);
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
        ASSERT_TRUE(waitForWm([this] { return wmView(w->winId()).onScreen(); }, "the window after the dialogs", w));
    }

    // ---- A dialog minimised after the window went to the tray ----
    const size_t boxesBefore = started.sink.boxes().size();
    // The window goes first, with no dialog open; the site editor opens while it is in the tray.
    ASSERT_TRUE(waitForWm([this] { return allInTheTray(w, {}); }, "the window in the tray", w, nullptr,
                          [this] { return iconify(w); }));
    ModalStep late("FormEditSite", [&](QWidget* dialog) {
        if (!waitForWm([&] { return wmView(dialog->winId()).onScreen() && !w->isVisible(); },
                       "the editor on screen, the window in the tray", w, dialog))
            return;
        if (!waitForWm([&] { return allInTheTray(w, {dialog}); }, "the editor in the tray with the window", w, dialog,
                       [dialog] { return iconify(dialog); }))
            return;
        EXPECT_TRUE(clickWindow(tray));
        if (!waitForWm([&] { return allBackInFront(w, {dialog}); }, "the program back with the editor", w, dialog))
            return;
        qobject_cast<QDialog*>(dialog)->reject();
    });
    QTimer::singleShot(0, w->findChild<QAction*>("MenuSitesNew"), &QAction::trigger);
    ASSERT_TRUE(QTest::qWaitFor([&] { return late.done(); }, 4 * kWait));
    EXPECT_EQ(started.sink.boxes().size(), boxesBefore) << boxTexts(started.sink);

}

// Under a window manager with a tray and "Hide when minimized" off: a dialog opened on another,
// minimised with the program three times, comes back with the main window by the window manager's
// restore of the main window (a task bar's click) every time, the inner one in front; while
// minimised each stays listed on the task bar beside the window.
TEST_F(TrayDesktop, TheWindowManagersRestoreOfTheWindowBringsBackEveryDialog)
{
    bool innerDone = false;
    ModalStep outer("FormPreferences", [&](QWidget* outerDialog) {
        auto* pages = outerDialog->findChild<QTabWidget*>("PageControl");
        pages->setCurrentWidget(pages->findChild<QWidget*>("TabScheduling"));
        ModalStep inner("FormSchedules", [&](QWidget* innerDialog) {
            innerDone = true;
            const std::vector<QWidget*> both{outerDialog, innerDialog};
            // One trip to the tray first: the window manager knows the main window anew after it.
            config->Pref.minimize_to_tray = true;
            if (!waitForWm([&] { return allInTheTray(w, both); }, "the program in the tray", w, innerDialog,
                           [innerDialog] { return iconify(innerDialog); }))
                return;
            EXPECT_TRUE(clickWindow(tray));
            config->Pref.minimize_to_tray = false;
            for (int trip = 0; trip < 3; ++trip) {
                SCOPED_TRACE("trip " + std::to_string(trip + 1));
                if (!waitForWm([&] { return allBackInFront(w, both); }, "both dialogs on screen", w, innerDialog))
                    return;
                QWidget* down = trip == 1 ? static_cast<QWidget*>(w) : innerDialog;
                if (!waitForWm(
                        [&] {
                            return wmView(w->winId()).state == "Iconic" && wmView(outerDialog->winId()).away()
                                   && wmView(innerDialog->winId()).away();
                        },
                        "the program minimised", w, outerDialog, [down] { return iconify(down); }))
                    return;
                for (QWidget* dialog : both) {
                    const WmView view = wmView(dialog->winId());
                    EXPECT_FALSE(view.skipTaskBar || view.skipPager) << "a minimised dialog left the task bar";
                }
                if (!waitForWm([&] { return allBackInFront(w, both); },
                               "the task bar's restore of the window brings both dialogs back", w, outerDialog,
                               [this] { return activateByWm(w); }))
                    return;
            }
            qobject_cast<QDialog*>(innerDialog)->reject();
        });
        QTimer::singleShot(0, outerDialog->findChild<QPushButton*>("ButtonScheduleAdd"), &QPushButton::click);
        if (!QTest::qWaitFor([&] { return inner.done(); }, 4 * kWait)) {
            ADD_FAILURE() << "the schedule editor did not open";
            return;
        }
        qobject_cast<QDialog*>(outerDialog)->reject();
    });
    QTimer::singleShot(0, w->findChild<QAction*>("MenuFileSetup"), &QAction::trigger);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outer.done(); }, 4 * kWait));
    EXPECT_TRUE(innerDone);

}

// Under a window manager with a tray and "Hide when minimized" on: a box that opens while the
// program is in the tray with the site editor open (the error report after a caught exception, a
// box made as the program makes its boxes) stands on screen alone, transient for the editor. The
// tray's click brings back the program with the editor beneath the box, though the window manager
// passes the request for the editor on to the box on screen and leaves the editor iconified. Once
// the box is answered the editor is on screen and in front.
TEST_F(TrayDesktop, ABoxOpenedWhileTheProgramIsAwayComesBackWithWhatIsBeneathIt)
{
    config->Pref.minimize_to_tray = true;
    QWidget* report = topLevelNamed("FormErrorReport");
    ASSERT_NE(report, nullptr);
    platform::QtMessageSink boxes;

    const struct {
        const char* box;
        std::function<void()> open;
    } cases[] = {
        {"FormErrorReport", [report] { qobject_cast<QDialog*>(report)->exec(); }},
        {"QMessageBox", [&boxes] { boxes.show(platform::MessageKind::Notice, "Harrowick", "A box while away"); }},
    };
    int shot = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        bool boxDone = false;
        ModalStep editorStep("FormEditSite", [&](QWidget* editor) {
            if (!waitForWm([&] { return allBackInFront(w, {editor}); }, "the editor on screen", w, editor)
                || !waitForWm([&] { return allInTheTray(w, {editor}); }, "the program in the tray with the editor",
                              w, editor, [this] { return iconify(w); })) {
                qobject_cast<QDialog*>(editor)->reject();
                return;
            }
            ModalStep box(c.box, [&](QWidget* opened) {
                boxDone = true;
                if (!waitForWm([&] { return wmView(opened->winId()).onScreen() && allInTheTray(w, {editor}); },
                               "the box on screen alone", w, opened))
                    return;
                EXPECT_EQ(transientFor(opened->winId()), editor->winId()) << "the box is not transient for the editor";
                EXPECT_TRUE(savePicture(grabWholeScreen(), "box-away-" + std::to_string(++shot) + ".png"));
                EXPECT_TRUE(clickWindow(tray));
                if (!waitForWm([&] { return allBackInFront(w, {editor, opened}); },
                               "the program back with the editor beneath the box", w, editor))
                    return;
                EXPECT_FALSE(grabPaintedChild(opened, opened).isNull()) << "the box is not drawn on screen";
                EXPECT_TRUE(savePicture(grabWholeScreen(), "box-back-" + std::to_string(shot) + ".png"));
                qobject_cast<QDialog*>(opened)->done(QDialog::Rejected);
            });
            QTimer::singleShot(0, w, c.open);
            if (QTest::qWaitFor([&] { return box.done(); }, 4 * kWait)) {
                // The editor, which holds the program, takes the user's input again.
                if (waitForWm([&] { return allBackInFront(w, {editor}); }, "the editor in front after the box", w,
                              editor)) {
                    EXPECT_FALSE(grabPaintedChild(editor, editor).isNull()) << "the editor is not drawn on screen";
                }
            } else {
                ADD_FAILURE() << "the box did not open";
            }
            qobject_cast<QDialog*>(editor)->reject();
        });
        QTimer::singleShot(0, w->findChild<QAction*>("MenuSitesNew"), &QAction::trigger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return editorStep.done(); }, 8 * kWait));
        EXPECT_TRUE(boxDone);
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
        ASSERT_TRUE(waitForWm([this] { return wmView(w->winId()).onScreen(); }, "the window after the editor", w));
    }

    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

namespace {

// Waits until `ready` holds while the program's event loop is held: the program takes in no news
// meanwhile, and what the test makes happen now reaches it all at once afterwards, in the order the
// X server had it. `ready` reads the server itself (see wmView), never the program.
bool whileTheProgramWaits(const std::function<bool()>& ready)
{
    for (int waited = 0; waited < kWait; waited += 20) {
        if (ready())
            return true;
        usleep(20 * 1000);
    }
    return false;
}

// The program's requests so far sent to the X server: held in Qt's connection until the event
// loop runs again otherwise.
void flushProgramRequests()
{
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
        xcb_flush(x11->connection());
}

// Sends `requests` from a client of the test's own, with its connection and the root window; they
// are carried out by the server before the test goes on. False when no connection could be made or
// `requests` says so.
bool asAnotherClient(const std::function<bool(xcb_connection_t*, xcb_window_t root)>& requests)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    const bool sent = requests(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // done by the server
    xcb_disconnect(c);
    return sent;
}

// Has the X server tell the program that the whole of `window` is to be drawn again (an Expose
// event), as it does when a window over it goes away.
bool exposeFromAnotherClient(QWidget* window)
{
    return asAnotherClient([window](xcb_connection_t* c, xcb_window_t) {
        xcb_clear_area(c, 1, static_cast<xcb_window_t>(window->winId()), 0, 0, 0, 0);
        return true;
    });
}

// Runs `step` once, right after the main window next leaves the minimised state (the program
// brings it back), once the event loop is back from that.
class AfterTheRestore : public QObject {
public:
    AfterTheRestore(QWidget* window, std::function<void()> step) : m_window(window), m_step(std::move(step))
    {
        window->installEventFilter(this);
    }
    bool done() const { return m_done; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::WindowStateChange && !m_armed
            && (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized)
            && !(m_window->windowState() & Qt::WindowMinimized)) {
            m_armed = true;
            QTimer::singleShot(0, this, [this] {
                m_step();
                m_done = true;
            });
        }
        return false;
    }

private:
    QWidget* m_window;
    std::function<void()> m_step;
    bool m_armed = false;
    bool m_done = false;
};

} // namespace

// Under a window manager with a tray: the tray's click that the program takes in before the news of
// a minimise that the window manager carried out just before the click (the user minimised and
// clicked the tray soon after, on a busy machine) brings the program back, the main window with
// every dialog: that minimise is old news, no user's. The test holds the program's event loop while
// the window manager minimises, so that the program takes in the click first and the news of the
// minimise after it. With "Hide when minimized" off and on, the main window alone and with Setup.
TEST_F(TrayDesktop, AMinimiseThatComesAfterTheTraysClickIsOldNews)
{
    // The window manager's minimise of `down`, then the tray's click taken in before the news of
    // the minimise (Qt takes in the news of a click on the tray after the window manager's news
    // that came with it, so the click is made here as the icon makes it); then the program back
    // with `dialogs`.
    const auto minimiseThenClick = [&](QWidget* down, const std::vector<QWidget*>& dialogs) {
        // News that the window is on screen, sent before the minimise: Qt's word that it is
        // exposed, which the program takes in after the click, is old news too.
        ASSERT_TRUE(exposeFromAnotherClient(w));
        ASSERT_TRUE(iconify(down));
        ASSERT_TRUE(whileTheProgramWaits([this] { return wmView(w->winId()).state == "Iconic"; }))
            << "the window manager did not minimise the program";
        w->tray_iconDblClick();
        const auto back = [&] {
            return !w->isMinimized() && w->isVisible()
                   && (dialogs.empty() ? wmView(w->winId()).onScreen() && activeWindow() == w->winId()
                                       : allBackInFront(w, dialogs));
        };
        EXPECT_TRUE(waitForWm(back, "the program back after the tray's click", w,
                              dialogs.empty() ? nullptr : dialogs.back()));
    };
    for (const bool toTray : {false, true}) {
        SCOPED_TRACE(toTray ? "\"Hide when minimized\" on" : "\"Hide when minimized\" off");
        config->Pref.minimize_to_tray = toTray;
        {
            SCOPED_TRACE("the main window alone");
            minimiseThenClick(w, {});
        }
        SCOPED_TRACE("Setup open");
        ModalStep setup("FormPreferences", [&](QWidget* dialog) {
            if (waitForWm([&] { return allBackInFront(w, {dialog}); }, "Setup on screen", w, dialog))
                minimiseThenClick(dialog, {dialog});
            qobject_cast<QDialog*>(dialog)->reject();
        });
        ASSERT_TRUE(throughDialog(w, w->findChild<QAction*>("MenuFileSetup"), setup, 4 * kWait));
    }

    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// Under a window manager with a tray: the news that the main window came on screen, sent before the
// tray's click and taken in after it (the window manager restored the window and the user
// minimised it again while the program was busy), is no news of the way back the click began: it
// does not end that way back, and the minimise after it is old news too. The program comes back.
TEST_F(TrayDesktop, AWindowOnScreenBeforeTheTraysClickIsNoNewsOfItsWayBack)
{
    for (const bool toTray : {false, true}) {
        SCOPED_TRACE(toTray ? "\"Hide when minimized\" on" : "\"Hide when minimized\" off");
        config->Pref.minimize_to_tray = toTray;
        ASSERT_TRUE(waitForWm([this] { return wmView(w->winId()).onScreen() && activeWindow() == w->winId(); },
                              "the program on screen", w));
        // Minimised, back on screen (as by its task bar entry) and minimised again, all while the
        // program takes in no news.
        ASSERT_TRUE(iconify(w));
        ASSERT_TRUE(whileTheProgramWaits([this] { return wmView(w->winId()).state == "Iconic"; }))
            << "the window manager did not minimise the program";
        ASSERT_TRUE(activateByWm(w));
        ASSERT_TRUE(whileTheProgramWaits([this] { return wmView(w->winId()).onScreen(); }))
            << "the window manager did not bring the window back";
        ASSERT_TRUE(iconify(w));
        ASSERT_TRUE(whileTheProgramWaits([this] { return wmView(w->winId()).state == "Iconic"; }))
            << "the window manager did not minimise the program again";
        w->tray_iconDblClick();
        const auto back = [this] { return !w->isMinimized() && w->isVisible() && wmView(w->winId()).onScreen(); };
        EXPECT_TRUE(waitForWm([&] { return back() && activeWindow() == w->winId(); },
                              "the program back after the tray's click", w));
        // And it stays: no late word of the minimises takes it away again.
        EXPECT_TRUE(turnsThroughTheWindowManager(2)) << "the window manager did not answer";
        EXPECT_TRUE(back()) << "the main window " << wmView(w->winId()).text() << " (Qt: visible "
                            << w->isVisible() << ", minimised " << w->isMinimized() << ")";
    }

    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

namespace {

// Runs `step` once, within the program's reading of the X server's news, as it comes to the test's
// mark on `window` (written by `mark`): Qt has read the news sent before the mark, and what it made
// of it is not yet passed on to the widgets.
class AtTheMark : public QAbstractNativeEventFilter {
public:
    AtTheMark(QWidget* window, std::function<void()> step) : m_window(window), m_step(std::move(step))
    {
        qApp->installNativeEventFilter(this);
    }
    ~AtTheMark() override { qApp->removeNativeEventFilter(this); }
    AtTheMark(const AtTheMark&) = delete;
    AtTheMark& operator=(const AtTheMark&) = delete;

    // Writes the mark, from a client of the test's own.
    bool mark()
    {
        const auto window = static_cast<xcb_window_t>(m_window->winId());
        return asAnotherClient([this, window](xcb_connection_t* c, xcb_window_t) {
            m_atom = hwtest::internedAtom(c, "_HARROWICK_TEST_MARK");
            const uint32_t value = 1;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, m_atom, XCB_ATOM_CARDINAL, 32, 1, &value);
            return m_atom != XCB_ATOM_NONE;
        });
    }
    bool reached() const { return m_reached; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) override
    {
        if (eventType != "xcb_generic_event_t" || m_reached || m_atom == XCB_ATOM_NONE)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window == static_cast<xcb_window_t>(m_window->winId()) && notify->atom == m_atom) {
            m_reached = true;
            m_step();
        }
        return false;
    }

private:
    QWidget* m_window;
    std::function<void()> m_step;
    xcb_atom_t m_atom = XCB_ATOM_NONE;
    bool m_reached = false;
};

} // namespace

// Under a window manager with a tray: a minimise that the window manager has undone by the time the
// program hears of it from Qt (the user minimised the window and brought it back by its task bar
// entry while the program was busy, and Qt read the window manager's word in between) is no
// minimise of the user's: the program stays on screen, Setup with it, nothing goes to the tray or
// down to the task bar, and the scheduler that runs only while minimised stays at rest. With "Hide
// when minimized" off and on, the main window alone and with Setup.
TEST_F(TrayDesktop, AMinimiseUndoneBeforeTheProgramHearsOfItIsNoMinimise)
{
    ASSERT_TRUE(config->Pref.schedule_only_when_minimized);
    auto* scheduler = w->findChild<QTimer*>("BackgroundTimer");
    ASSERT_NE(scheduler, nullptr);
    const auto minimiseUndone = [&](const std::vector<QWidget*>& dialogs) {
        const auto allOnScreen = [&] {
            return wmView(w->winId()).onScreen()
                   && std::all_of(dialogs.begin(), dialogs.end(),
                                  [](QWidget* dialog) { return wmView(dialog->winId()).onScreen(); });
        };
        ASSERT_TRUE(waitForWm(allOnScreen, "the program on screen", w, dialogs.empty() ? nullptr : dialogs.back()));
        ASSERT_TRUE(turnsThroughTheWindowManager(2));
        // Minimised by the window manager while the program reads no news; undone once Qt has read
        // the window manager's word of the minimise, before the program hears of it.
        bool undone = false;
        AtTheMark atTheMark(w, [&] { undone = activateByWm(w) && whileTheProgramWaits(allOnScreen); });
        ASSERT_TRUE(iconify(w));
        ASSERT_TRUE(whileTheProgramWaits([this] { return wmView(w->winId()).state == "Iconic"; }))
            << "the window manager did not minimise the program";
        ASSERT_TRUE(atTheMark.mark());
        ASSERT_TRUE(QTest::qWaitFor([&] { return atTheMark.reached(); }, kWait)) << "the mark did not come";
        ASSERT_TRUE(undone) << "the window manager did not bring the program back";
        // What the program asks of the window manager as it hears of it is carried out by then.
        ASSERT_TRUE(turnsThroughTheWindowManager(2));
        const auto stayed = [&] {
            return allOnScreen() && w->isVisible() && !w->isMinimized()
                   && std::all_of(dialogs.begin(), dialogs.end(), [](QWidget* dialog) { return !dialog->isMinimized(); });
        };
        EXPECT_TRUE(waitForWm(stayed, "the program still on screen", w, dialogs.empty() ? nullptr : dialogs.back()));
        ASSERT_TRUE(turnsThroughTheWindowManager(2));
        EXPECT_TRUE(allOnScreen()) << "the main window " << wmView(w->winId()).text();
        EXPECT_FALSE(scheduler->isActive()) << "the scheduler took the window for minimised";
    };
    for (const bool toTray : {false, true}) {
        SCOPED_TRACE(toTray ? "\"Hide when minimized\" on" : "\"Hide when minimized\" off");
        config->Pref.minimize_to_tray = toTray;
        {
            SCOPED_TRACE("the main window alone");
            minimiseUndone({});
        }
        // Setup over a window that did not stay would never come on screen: the test ends here,
        // with what went wrong, rather than at its time limit.
        ASSERT_FALSE(HasFailure());
        SCOPED_TRACE("Setup open");
        ModalStep setup("FormPreferences", [&](QWidget* dialog) {
            if (waitForWm([&] { return allBackInFront(w, {dialog}); }, "Setup on screen", w, dialog))
                minimiseUndone({dialog});
            qobject_cast<QDialog*>(dialog)->reject();
        });
        ASSERT_TRUE(throughDialog(w, w->findChild<QAction*>("MenuFileSetup"), setup, 4 * kWait));
    }
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// Under a window manager with a tray: a minimise that the window manager carries out right after
// the way back put the main window on screen, before the program took in the news of it on screen,
// takes the program away again as any minimise does (to the tray, or down to the task bar): Qt
// passes over it (it reads the window manager's state when it takes the news in, and the news of
// the way back and of the minimise both read "minimised", as it had the window already), and the
// program notices it itself. The tray's click then brings the program back.
TEST_F(TrayDesktop, AMinimiseRightAfterTheWayBackTakesTheProgramAwayAgain)
{
    for (const bool toTray : {false, true}) {
        SCOPED_TRACE(toTray ? "\"Hide when minimized\" on" : "\"Hide when minimized\" off");
        config->Pref.minimize_to_tray = toTray;
        const auto away = [&] {
            const WmView main = wmView(w->winId());
            return toTray ? allInTheTray(w, {}) : w->isMinimized() && main.state == "Iconic" && main.away();
        };
        ASSERT_TRUE(waitForWm(away, "the program away", w, nullptr, [this] { return iconify(w); }));
        // Once the program has asked for the window back, and before it takes in any news: the
        // window on screen, then minimised again.
        bool onScreen = false;
        bool minimised = false;
        AfterTheRestore quick(w, [&] {
            flushProgramRequests();
            onScreen = whileTheProgramWaits([this] { return wmView(w->winId()).onScreen(); });
            minimised = onScreen && iconify(w)
                        && whileTheProgramWaits([this] { return wmView(w->winId()).state == "Iconic"; });
        });
        ASSERT_TRUE(clickWindow(tray));
        ASSERT_TRUE(QTest::qWaitFor([&] { return quick.done(); }, kWait)) << "the program did not bring the window back";
        ASSERT_TRUE(onScreen) << "the window did not come back on screen";
        ASSERT_TRUE(minimised) << "the window manager did not minimise the window again";
        EXPECT_TRUE(waitForWm(away, "the program away again, as the window manager has it", w));
        EXPECT_TRUE(savePicture(grabWholeScreen(), std::string("away-again-") + (toTray ? "tray" : "minimised") + ".png"));
        // Back again by the tray's click.
        ASSERT_TRUE(clickWindow(tray));
        ASSERT_TRUE(waitForWm(
            [this] { return !w->isMinimized() && wmView(w->winId()).onScreen() && activeWindow() == w->winId(); },
            "the program back by the tray's click", w));
    }

    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

namespace {

// Answers the next message box once the window manager shows it on screen and active, by a click
// on its button `answer`, as the user does; the box's text is kept.
class BoxAnswer : public QObject {
public:
    explicit BoxAnswer(QMessageBox::StandardButton answer) : m_answer(answer)
    {
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }
    bool answered() const { return m_answered; }
    const QString& text() const { return m_text; }

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->windowHandle() || !box->windowHandle()->isExposed() || activeWindow() != box->winId())
            return;
        m_timer.stop();
        m_text = box->text();
        if (QAbstractButton* button = box->button(m_answer))
            QTest::mouseClick(button, Qt::LeftButton);
        m_answered = true;
    }

    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
    QString m_text;
    bool m_answered = false;
};

// Whether the keyboard reaches the main window: Alt+F typed on the X server's keyboard opens its
// File menu (closed again by Escape).
bool keysReachTheWindow(TFormMain* w)
{
    auto* file = w->findChild<QMenu*>("MenuFile");
    if (!file || !typeOnServer({0xffe9 /* Alt_L */, 'f'}))
        return false;
    if (!QTest::qWaitFor([file] { return file->isVisible(); }, kWait))
        return false;
    typeOnServer({0xff1b /* Escape */});
    if (!QTest::qWaitFor([file] { return !file->isVisible(); }, kWait))
        file->close();
    return true;
}

} // namespace

// Under a window manager with a tray, the drop window shown: when a dialog closes, the window
// beneath it is active. Escape in the site editor or Setup with something typed, "Save changes?"
// answered No: the main window is active afterwards (the window manager's active window) and
// Alt+F opens its File menu, every time (it went to the drop window about one time in three).
// The other side: the editor's OK leaves the main window active, and a box over the editor (a
// refused OK) gives the activation back to the editor when it closes.
TEST_F(TrayDesktop, AfterADialogClosesTheWindowBeneathIsActive)
{
    ASSERT_NE(shownDropWindow(*w, *config), nullptr) << "the drop window is not on screen";
    ASSERT_TRUE(waitForWm([this] { return wmView(w->winId()).onScreen() && activeWindow() == w->winId(); },
                          "the window at the start", w));
    // The program's own boxes, on screen, answered by clicks.
    platform::QtMessageSink boxes;
    platform::ScopedMessageSink shown(&boxes);

    const struct {
        const char* name;
        const char* item;
        const char* dialog;
        const char* field;
        const char* typed;
    } cases[] = {
        {"the site editor", "MenuSitesNew", "FormEditSite", "EditURL", "http://127.0.0.1:9/typed"},
        {"Setup", "MenuFileSetup", "FormPreferences", "EditMarkAsReadDelay", "9"},
    };
    for (const auto& c : cases) {
        for (int run = 0; run < 6; ++run) {
            SCOPED_TRACE(std::string(c.name) + ", closed " + std::to_string(run + 1) + " times");
            BoxAnswer no(QMessageBox::No);
            ModalStep step(c.dialog, [&](QWidget* dialog) {
                auto* field = dialog->findChild<QLineEdit*>(c.field);
                ASSERT_NE(field, nullptr);
                if (!waitForWm([&] { return dialogInFront(dialog, w); }, "the dialog on screen and active", w, dialog))
                    return;
                field->setFocus();
                field->selectAll();
                QTest::keyClicks(field, c.typed);
                QTest::keyClick(field, Qt::Key_Escape); // asks, answered No, and closes
            });
            QTimer::singleShot(0, w->findChild<QAction*>(c.item), &QAction::trigger);
            ASSERT_TRUE(QTest::qWaitFor([&] { return step.done(); }, 4 * kWait));
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
            ASSERT_TRUE(no.answered()) << "Escape asked nothing";
            EXPECT_EQ(no.text(), "Save changes?");
            ASSERT_TRUE(waitForWm([this] { return activeWindow() == w->winId(); },
                                  "the main window active after the answer No", w));
            EXPECT_TRUE(keysReachTheWindow(w)) << "Alt+F did not reach the main window";
        }
    }

    // ---- The editor's OK; a box over the editor ----
    BoxAnswer refused(QMessageBox::Ok);
    ModalStep editor("FormEditSite", [&](QWidget* dialog) {
        auto* address = dialog->findChild<QLineEdit*>("EditURL");
        auto* ok = dialog->findChild<QPushButton*>("ButtonOK");
        ASSERT_TRUE(address && ok);
        if (!waitForWm([&] { return dialogInFront(dialog, w); }, "the editor on screen and active", w, dialog))
            return;
        QTest::mouseClick(ok, Qt::LeftButton); // no address: refused with a box
        ASSERT_TRUE(refused.answered()) << "the empty address was not refused";
        EXPECT_EQ(refused.text(), "Please enter a URL (website address)");
        if (!waitForWm([&] { return dialogInFront(dialog, w); }, "the editor active after the box", w, dialog))
            return;
        address->setText("http://127.0.0.1:9/kept.html");
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    QTimer::singleShot(0, w->findChild<QAction*>("MenuSitesNew"), &QAction::trigger);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.done(); }, 4 * kWait));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
    ASSERT_TRUE(waitForWm([this] { return activeWindow() == w->winId(); }, "the main window active after OK", w));
    EXPECT_TRUE(keysReachTheWindow(w)) << "Alt+F did not reach the main window";

}

namespace {

// A left click in the middle of `widget`, made on the X server as the mouse makes it.
bool clickOnServer(QWidget* widget)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_extension_reply_t* xtest = xcb_query_extension_reply(c, xcb_query_extension(c, 5, "XTEST"), nullptr);
    const bool ready = xtest && xtest->present;
    if (ready) {
        const auto x = static_cast<int16_t>(at.x());
        const auto y = static_cast<int16_t>(at.y());
        fakeInput(c, xtest->major_opcode, XCB_MOTION_NOTIFY, 0, root, x, y);
        fakeInput(c, xtest->major_opcode, XCB_BUTTON_PRESS, XCB_BUTTON_INDEX_1, root, x, y);
        fakeInput(c, xtest->major_opcode, XCB_BUTTON_RELEASE, XCB_BUTTON_INDEX_1, root, x, y);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // done by the server
    }
    std::free(xtest);
    xcb_disconnect(c);
    return ready;
}

} // namespace

// Under a window manager with a tray, the drop window shown: when a window opened from a dialog
// closes, the keyboard is back on the field of the dialog that had it. The button that opened the
// window holds the focus, the dialog is the window manager's active window, Tab typed on the X
// server moves the focus on, and Escape then ends the dialog. The site editor's custom mail text
// closed by OK and by Escape; the other side, which held before as well: its match-string editor
// and folder picker, and Setup's file picker.
TEST_F(TrayDesktop, WhenAnInnerWindowClosesTheKeyboardIsBackOnTheFieldThatHadIt)
{
    ASSERT_NE(shownDropWindow(*w, *config), nullptr) << "the drop window is not on screen";
    ASSERT_TRUE(waitForWm([this] { return wmView(w->winId()).onScreen() && activeWindow() == w->winId(); },
                          "the window at the start", w));
    platform::QtMessageSink boxes;
    platform::ScopedMessageSink shown(&boxes);

    const auto mailText = [](QWidget* d) {
        d->findChild<QCheckBox*>("CheckSendEmail")->setChecked(true);
        d->findChild<QCheckBox*>("CheckEmailCustomOptions")->setChecked(true);
        auto* contentType = d->findChild<QComboBox*>("ComboEmailContentType");
        contentType->setCurrentIndex(1); // the custom mail body
        emit contentType->activated(1);
    };
    const auto saveOptions = [](QWidget* d) {
        for (const char* name : {"CheckSavePage", "CheckSaveCustomOptions"}) {
            auto* tick = d->findChild<QCheckBox*>(name);
            if (!tick->isChecked())
                tick->click();
        }
    };
    const auto nothing = [](QWidget*) {};
    const auto typeEscape = [](QWidget*) { return typeOnServer({0xff1b /* Escape */}); };
    const auto clickOk = [](QWidget* inner) {
        auto* ok = inner->findChild<QWidget*>("ButtonOK");
        return ok && clickOnServer(ok);
    };
    const struct {
        const char* name;
        const char* item;   // the menu item that opens the dialog
        const char* dialog; // its object name
        const char* button; // the dialog's button that opens the inner window
        std::function<void(QWidget*)> prepare;
        std::function<bool(QWidget*)> close; // closes the inner window
    } rows[] = {
        {"the custom mail text, OK", "MenuSitesNew", "FormEditSite", "ButtonEmailEditCustomBody", mailText, clickOk},
        {"the custom mail text, Escape", "MenuSitesNew", "FormEditSite", "ButtonEmailEditCustomBody", mailText,
         typeEscape},
        {"the match-string editor", "MenuSitesNew", "FormEditSite", "ButtonMustMatchAdd", nothing, typeEscape},
        {"the folder picker", "MenuSitesNew", "FormEditSite", "ButtonSaveSelectFolder", saveOptions, typeEscape},
        {"Setup's file picker", "MenuFileSetup", "FormPreferences", "ButtonSelectCustomSound", nothing, typeEscape},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BoxAnswer no(QMessageBox::No); // "Save changes?" when Escape ends a changed dialog
        bool innerClosed = false;
        bool focusBack = false;
        bool tabMoved = false;
        bool escapeEnded = false;
        std::string focusSeen;
        ModalStep step(row.dialog, [&](QWidget* dialog) {
            if (!waitForWm([&] { return dialogInFront(dialog, w); }, "the dialog on screen and active", w, dialog))
                return;
            auto* button = dialog->findChild<QAbstractButton*>(row.button);
            ASSERT_NE(button, nullptr);
            turnToPageOf(button);
            row.prepare(dialog);
            ASSERT_TRUE(button->isEnabled() && button->isVisible());
            button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == button; }, kWait));
            // The inner window, once the window manager has it in front, is closed as the row says.
            QTimer inner;
            inner.setInterval(50);
            QObject::connect(&inner, &QTimer::timeout, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                if (!modal || modal == dialog || !modal->windowHandle() || !modal->windowHandle()->isExposed()
                    || activeWindow() != modal->winId())
                    return;
                inner.stop();
                EXPECT_TRUE(row.close(modal)) << "the close could not be sent";
                innerClosed = QTest::qWaitFor([modal = QPointer<QWidget>(modal)] { return !modal || !modal->isVisible(); },
                                              kWait);
            });
            inner.start();
            ASSERT_TRUE(typeOnServer({0x20 /* space */})); // presses the focused button
            focusBack = QTest::qWaitFor(
                [&] {
                    return innerClosed && QApplication::focusWidget() == button && activeWindow() == dialog->winId();
                },
                kWait);
            inner.stop();
            QWidget* focus = QApplication::focusWidget();
            focusSeen = focus ? focus->objectName().toStdString() : "nothing";
            if (!focusBack)
                return;
            ASSERT_TRUE(typeOnServer({0xff09 /* Tab */}));
            tabMoved = QTest::qWaitFor(
                [&] {
                    QWidget* now = QApplication::focusWidget();
                    return now && now != button && now->window() == dialog;
                },
                kWait);
            ASSERT_TRUE(typeOnServer({0xff1b /* Escape */}));
            escapeEnded = QTest::qWaitFor([&] { return !dialog->isVisible(); }, kWait);
        });
        QTimer::singleShot(0, w->findChild<QAction*>(row.item), &QAction::trigger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return step.done(); }, 4 * kWait));
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
        EXPECT_TRUE(innerClosed) << "the inner window did not open or close";
        EXPECT_TRUE(focusBack) << "after the inner window closed the keyboard is on " << focusSeen
                               << "; active " << activeWindow();
        EXPECT_TRUE(tabMoved) << "Tab did not move the focus on in the dialog";
        EXPECT_TRUE(escapeEnded) << "Escape did not reach the dialog";
        ASSERT_TRUE(waitForWm([this] { return activeWindow() == w->winId(); }, "the main window active afterwards", w));
    }

}

namespace {

// Qt's GTK theme, asked for before the program's application is made, as a GNOME desktop asks for
// it: every file and folder picker of the program is then GTK's own dialog, a window of another
// toolkit in the program's process, while Qt's dialog stays open off the screen in its place.
struct GtkTheme {
    hwtest::ScopedEnv theme{"QT_QPA_PLATFORMTHEME", "gtk3"};
    // No accessibility bus on the test's display: GTK would wait for one.
    hwtest::ScopedEnv accessibility{"NO_AT_BRIDGE", "1"};
};

// Whether `id` is a window of Qt's in the program.
bool qtWindow(WId id)
{
    const QWindowList windows = QGuiApplication::allWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [id](QWindow* window) { return window->handle() && window->winId() == id; });
}

// The desktop's own dialog over `owner`: a window the window manager holds that is transient for
// it and no window of Qt's; 0 while there is none.
WId desktopDialogOver(QWidget* owner)
{
    for (const WId id : stackedWindows()) {
        if (!qtWindow(id) && transientFor(id) == owner->winId())
            return id;
    }
    return 0;
}

// Watches a dialog that Qt keeps off the screen: the program must leave it alone, so no window of
// Qt's comes on screen in its place (an empty one) and no minimise of it takes the program away.
class KeptOffScreen : public QObject {
public:
    explicit KeptOffScreen(QWidget* dialog) : m_dialog(dialog) { dialog->installEventFilter(this); }
    ~KeptOffScreen() override
    {
        if (m_dialog)
            m_dialog->removeEventFilter(this);
    }
    // Whether it is still off the screen, as the X server has it; remembered once it was not.
    bool stillOff()
    {
        if (m_dialog && m_dialog->windowHandle() && m_dialog->windowHandle()->handle()) {
            const WmView view = wmView(m_dialog->winId());
            if (view.viewable || !view.state.empty())
                m_seen = "on screen or held by the window manager: " + view.text();
        }
        return m_seen.empty();
    }
    // What the program did to it, when anything.
    const std::string& seen() const { return m_seen; }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::WindowStateChange && m_seen.empty())
            m_seen = "its state changed to " + std::to_string(static_cast<int>(m_dialog->windowState()));
        return false;
    }

private:
    QPointer<QWidget> m_dialog;
    std::string m_seen;
};

// Whether the desktop's dialog `desktop` and the windows beneath it (the main window, then
// `dialogs`) are on screen, each listed, stacked in that order with the desktop's dialog in front,
// and it active.
bool desktopDialogBackInFront(QWidget* window, const std::vector<QWidget*>& dialogs, WId desktop)
{
    const WmView view = wmView(desktop);
    if (!view.onScreen() || view.skipTaskBar || activeWindow() != desktop || !wmView(window->winId()).onScreen())
        return false;
    const std::vector<WId> stack = stackedWindows();
    const auto place = [&stack](WId id) { return std::find(stack.begin(), stack.end(), id) - stack.begin(); };
    WId beneath = window->winId();
    for (QWidget* dialog : dialogs) {
        const WmView own = wmView(dialog->winId());
        if (!own.onScreen() || own.skipTaskBar || place(dialog->winId()) < place(beneath))
            return false;
        beneath = dialog->winId();
    }
    return place(desktop) < static_cast<std::ptrdiff_t>(stack.size()) && place(desktop) > place(beneath);
}

// Waits until the desktop's dialog over the innermost of `dialogs` (over `window` when there is
// none) is on screen in front of them and active, and, when `off` watches Qt's own dialog, that
// one is still off the screen. The desktop's dialog's X window, or 0 after a failure.
WId desktopDialogOnScreen(QWidget* window, const std::vector<QWidget*>& dialogs, KeptOffScreen* off = nullptr)
{
    QWidget* owner = dialogs.empty() ? window : dialogs.back();
    WId desktop = 0;
    const bool onScreen = waitForWm(
        [&] {
            desktop = desktopDialogOver(owner);
            return (!off || off->stillOff()) && desktop && desktopDialogBackInFront(window, dialogs, desktop);
        },
        "the desktop's dialog on screen", window, owner);
    return onScreen ? desktop : 0;
}

// Whether the program is out of sight with the desktop's dialog: in the tray, the dialogs left out
// of task bars; or with the setting off, the main window minimised, and every dialog out of sight.
bool awayWithTheDesktopsDialog(QWidget* window, const std::vector<QWidget*>& dialogs, WId desktop, bool toTray)
{
    const WmView view = wmView(desktop);
    if (!view.away() || (toTray && !view.skipTaskBar))
        return false;
    if (toTray)
        return allInTheTray(window, dialogs);
    if (!window->isMinimized() || wmView(window->winId()).state != "Iconic")
        return false;
    return std::all_of(dialogs.begin(), dialogs.end(), [](QWidget* dialog) { return wmView(dialog->winId()).away(); });
}

} // namespace

// Under a window manager with a tray and Qt's GTK theme: the desktop's own file dialog goes with the
// program, to the tray with "Hide when minimized" on and down with it off, and comes back with it by
// the tray's click and by the window manager's restore of the main window: on screen, in front of
// the windows beneath it, active and taking typing. Qt's own dialog, kept off the screen, never
// comes on screen as an empty window, and is never minimised (which took the program away again
// right after the way back). For File > Export sites over the main window, and for Setup's sound
// file over Setup; three trips each; the typed name is what the export writes, and Escape typed
// into the sound file's dialog closes it and leaves Setup open.
class GtkTrayDesktop : public GtkTheme, public TrayDesktop {};

TEST_F(GtkTrayDesktop, TheDesktopsFileDialogGoesAndComesBackWithTheProgram)
{
    constexpr int kTrips = 3;
    int shot = 0;
    const auto trips = [&](QWidget* standIn, const std::vector<QWidget*>& dialogs, bool toTray) -> WId {
        KeptOffScreen off(standIn);
        QWidget* owner = dialogs.empty() ? static_cast<QWidget*>(w) : dialogs.back();
        const WId desktop = desktopDialogOnScreen(w, dialogs, &off);
        if (!desktop)
            return 0;
        for (int trip = 0; trip < kTrips; ++trip) {
            SCOPED_TRACE("trip " + std::to_string(trip + 1));
            if (!waitForWm([&] { return off.stillOff() && awayWithTheDesktopsDialog(w, dialogs, desktop, toTray); },
                           "the program away with the desktop's dialog", w, owner, [this] { return iconify(w); }))
                return 0;
            EXPECT_TRUE(savePicture(grabWholeScreen(), "desktop-dialog-" + std::to_string(++shot) + "-away.png"));
            // Back by the tray's click, and with the setting off by the window manager's restore.
            const bool byTray = toTray || trip % 2 == 0;
            if (byTray) {
                EXPECT_TRUE(clickWindow(tray));
            }
            if (!waitForWm([&] { return off.stillOff() && desktopDialogBackInFront(w, dialogs, desktop); },
                           "the program back with the desktop's dialog in front", w, owner,
                           byTray ? std::function<bool()>() : [this] { return activateByWm(w); }))
                return 0;
            EXPECT_TRUE(savePicture(grabWholeScreen(), "desktop-dialog-" + std::to_string(shot) + "-back.png"));
        }
        EXPECT_TRUE(off.stillOff()) << "Qt's own dialog: " << off.seen();
        return desktop;
    };

    for (const bool toTray : {false, true}) {
        SCOPED_TRACE(toTray ? "\"Hide when minimized\" on" : "\"Hide when minimized\" off");
        config->Pref.minimize_to_tray = toTray;
        const std::string name = std::string("after-trips-") + (toTray ? "tray" : "down");

        // ---- File > Export sites: the name typed after the trips is the file written ----
        ModalStep exporting(
            "SaveDialog1",
            [&](QWidget* standIn) {
                if (!trips(standIn, {}, toTray))
                    return;
                ASSERT_TRUE(typeOnServer({0xffe3 /* Control_L */, 'a'}));
                for (const char c : name + ".xml")
                    ASSERT_TRUE(typeOnServer({static_cast<uint32_t>(c)}));
                ASSERT_TRUE(typeOnServer({0xff0d /* Return */}));
                EXPECT_TRUE(QTest::qWaitFor([standIn] { return !standIn->isVisible(); }, kWait))
                    << "the typing did not reach the desktop's dialog";
            },
            false);
        QTimer::singleShot(0, w->findChild<QAction*>("MenuFileExport"), &QAction::trigger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return exporting.done(); }, 8 * kWait));
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
        const QFileInfo written(QString::fromStdString(config->Pref.export_last_export_folder));
        EXPECT_EQ(written.fileName().toStdString(), name + ".xml");
        EXPECT_TRUE(written.isFile()) << written.filePath().toStdString();

        // ---- Setup's sound file over Setup: Escape ends the desktop's dialog, Setup stays ----
        bool escaped = false;
        ModalStep setup("FormPreferences", [&](QWidget* dialog) {
            auto* select = dialog->findChild<QAbstractButton*>("ButtonSelectCustomSound");
            auto* sound = dialog->findChild<QLineEdit*>("EditCustomSound");
            ASSERT_TRUE(select && sound);
            const QString before = sound->text();
            ModalStep picking(
                "QFileDialog",
                [&](QWidget* standIn) {
                    if (!trips(standIn, {dialog}, toTray))
                        return;
                    ASSERT_TRUE(typeOnServer({0xff1b /* Escape */}));
                    escaped = QTest::qWaitFor([standIn] { return !standIn->isVisible(); }, kWait);
                },
                false);
            // The page that holds the button, then the click.
            turnToPageOf(select);
            QTimer::singleShot(0, select, &QAbstractButton::click);
            ASSERT_TRUE(QTest::qWaitFor([&] { return picking.done(); }, 8 * kWait));
            EXPECT_TRUE(waitForWm([&] { return dialog->isVisible() && allBackInFront(w, {dialog}); },
                                  "Setup in front after the desktop's dialog", w, dialog));
            EXPECT_EQ(sound->text(), before);
            qobject_cast<QDialog*>(dialog)->reject();
        });
        QTimer::singleShot(0, w->findChild<QAction*>("MenuFileSetup"), &QAction::trigger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return setup.done(); }, 8 * kWait));
        EXPECT_TRUE(escaped) << "Escape did not reach the desktop's dialog";
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
        ASSERT_TRUE(waitForWm([this] { return wmView(w->winId()).onScreen(); }, "the window after Setup", w));
    }
    // The export's notice, once for each setting.
    for (const auto& box : started.sink.boxes())
        EXPECT_NE(box.text.find("Sites exported successfully"), std::string::npos) << boxTexts(started.sink);
}

// Under a window manager with a tray and Qt's GTK theme, File > Export sites open: a minimise that
// the window manager carries out right after the way back put the main window and the desktop's
// dialog on screen, before the program took in any news of it, takes the program away again as any
// minimise does (to the tray, or down to the task bar), the desktop's dialog with it; the tray's
// click then brings both back.
TEST_F(GtkTrayDesktop, AMinimiseRightAfterTheWayBackTakesTheDesktopsDialogAwayAgain)
{
    for (const bool toTray : {false, true}) {
        SCOPED_TRACE(toTray ? "\"Hide when minimized\" on" : "\"Hide when minimized\" off");
        config->Pref.minimize_to_tray = toTray;
        ModalStep exporting(
            "SaveDialog1",
            [&](QWidget* standIn) {
                const WId desktop = desktopDialogOnScreen(w, {});
                ASSERT_NE(desktop, WId(0));
                const auto away = [&] { return awayWithTheDesktopsDialog(w, {}, desktop, toTray); };
                // A trip first: away and back by the tray's click; then away again.
                ASSERT_TRUE(waitForWm(away, "the program away", w, nullptr, [this] { return iconify(w); }));
                ASSERT_TRUE(clickWindow(tray));
                ASSERT_TRUE(waitForWm([&] { return desktopDialogBackInFront(w, {}, desktop); },
                                      "the program back with the desktop's dialog in front", w));
                ASSERT_TRUE(waitForWm(away, "the program away again", w, nullptr, [this] { return iconify(w); }));
                // Once the program has asked for the windows back, and before it takes in any news:
                // the main window and the desktop's dialog on screen, then the main window minimised.
                bool onScreen = false;
                bool minimised = false;
                AfterTheRestore quick(w, [&] {
                    flushProgramRequests();
                    onScreen = whileTheProgramWaits(
                        [&] { return wmView(w->winId()).onScreen() && wmView(desktop).onScreen(); });
                    minimised = onScreen && iconify(w)
                                && whileTheProgramWaits([this] { return wmView(w->winId()).state == "Iconic"; });
                });
                ASSERT_TRUE(clickWindow(tray));
                ASSERT_TRUE(QTest::qWaitFor([&] { return quick.done(); }, kWait))
                    << "the program did not bring the window back";
                ASSERT_TRUE(onScreen) << "the windows did not come back on screen";
                ASSERT_TRUE(minimised) << "the window manager did not minimise the window again";
                EXPECT_TRUE(waitForWm(away, "the program away again, as the window manager has it", w));
                // Back again by the tray's click, the desktop's dialog in front.
                ASSERT_TRUE(clickWindow(tray));
                EXPECT_TRUE(waitForWm([&] { return desktopDialogBackInFront(w, {}, desktop); },
                                      "the program back with the desktop's dialog in front", w));
                ASSERT_TRUE(typeOnServer({0xff1b /* Escape */}));
                EXPECT_TRUE(QTest::qWaitFor([standIn] { return !standIn->isVisible(); }, kWait))
                    << "Escape did not reach the desktop's dialog";
            },
            false);
        QTimer::singleShot(0, w->findChild<QAction*>("MenuFileExport"), &QAction::trigger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return exporting.done(); }, 8 * kWait));
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
    }
}

namespace {

// The title of the X window `id` as the window manager shows it: its _NET_WM_NAME, else its
// WM_NAME; "(none)" when it has neither.
std::string xWindowTitle(WId id)
{
    for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
        const QRegularExpressionMatch title = QRegularExpression("= \"(.*)\"\\s*$").match(
            runXTool("xprop", {"-id", QString::number(id), property}));
        if (title.hasMatch())
            return title.captured(1).toStdString();
    }
    return "(none)";
}

} // namespace

// Under Qt's GTK theme every picker of the program is the desktop's own dialog, and its title bar
// says what it is for: the title of its X window, read from the X server, for File > Export sites,
// Setup's sound file and save folder, and the import wizard's export file and favourites folder.
TEST_F(GtkTrayDesktop, TheDesktopsFileDialogsCarryTheirTitles)
{
    const auto click = [](const char* button) {
        return [button](QWidget* dialog) {
            auto* b = dialog->findChild<QAbstractButton*>(button);
            ASSERT_TRUE(b && b->isEnabled()) << button;
            turnToPageOf(b);
            QTimer::singleShot(0, b, &QAbstractButton::click);
        };
    };
    const auto importFrom = [](const char* radio) {
        return [radio](QWidget* wizard) {
            auto* source = wizard->findChild<QRadioButton*>(radio);
            ASSERT_NE(source, nullptr) << radio;
            source->setChecked(true);
            QTimer::singleShot(0, wizard->findChild<QAbstractButton*>("ButtonNext"), &QAbstractButton::click);
        };
    };
    const struct {
        const char* name;
        const char* item;   // the menu item
        const char* dialog; // the dialog it opens, on which the picker opens; nullptr: none
        std::function<void(QWidget*)> open; // opens the picker on that dialog
        const char* standIn; // Qt's dialog that stands in for the desktop's
        const char* title;
    } rows[] = {
        {"File > Export sites", "MenuFileExport", nullptr, nullptr, "SaveDialog1", "Export sites"},
        {"Setup's sound file", "MenuFileSetup", "FormPreferences", click("ButtonSelectCustomSound"), "QFileDialog",
         "Choose a sound file"},
        {"Setup's save folder", "MenuFileSetup", "FormPreferences", click("ButtonSaveSelectFolder"), "QFileDialog",
         "Select root folder"},
        {"the import of an export file", "MenuFileImport", "FormImport", importFrom("RadioSourceHWExport"),
         "QFileDialog", "Import sites from a Harrowick export file"},
        {"the import of the favourites folder", "MenuFileImport", "FormImport", importFrom("RadioSourceIEFavorites"),
         "QFileDialog", "Select root folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string seen = "(no dialog)";
        // The desktop's dialog over `owner`, once its title is the row's; then Qt's closes it.
        const auto readTitle = [&](QWidget* owner) {
            return [&, owner](QWidget* standIn) {
                waitForWm(
                    [&] {
                        const WId desktop = desktopDialogOver(owner);
                        seen = desktop ? xWindowTitle(desktop) : "(no dialog)";
                        return seen == row.title;
                    },
                    "the desktop's dialog with its title", w, owner);
                qobject_cast<QDialog*>(standIn)->reject();
            };
        };
        std::unique_ptr<ModalStep> picking;
        std::unique_ptr<ModalStep> outer;
        if (row.dialog) {
            outer = std::make_unique<ModalStep>(row.dialog, [&](QWidget* dialog) {
                picking = std::make_unique<ModalStep>(row.standIn, readTitle(dialog), false);
                row.open(dialog);
                ASSERT_TRUE(QTest::qWaitFor([&] { return picking->done(); }, 8 * kWait));
                qobject_cast<QDialog*>(dialog)->reject();
            });
        } else {
            picking = std::make_unique<ModalStep>(row.standIn, readTitle(w), false);
        }
        QTimer::singleShot(0, w->findChild<QAction*>(row.item), &QAction::trigger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return (outer ? outer->done() : true) && picking && picking->done(); },
                                    8 * kWait));
        EXPECT_EQ(seen, row.title);
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
    }
}

namespace {

QTimer* wayBackLooks(QWidget* window);
long long lookMarkOf(QWidget* window);
void lookNow(QTimer* looks);

using hwtest::internedAtom;
using hwtest::programRequestsTakenIn;

// Whether the window manager has taken in everything that reached it before: the program's
// requests, the test's clicks and requests. It answers a request of the test's own (the frame
// extents of a window it does not manage) after them.
bool windowManagerCaughtUp()
{
    programRequestsTakenIn();
    return asAnotherClient([](xcb_connection_t* c, xcb_window_t root) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        const xcb_atom_t extents = internedAtom(c, "_NET_FRAME_EXTENTS");
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = internedAtom(c, "_NET_REQUEST_FRAME_EXTENTS");
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(c);
        bool answered = false;
        for (int waited = 0; waited < kWait && !answered; waited += 10) {
            xcb_get_property_reply_t* reply =
                xcb_get_property_reply(c, xcb_get_property(c, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
            answered = reply && reply->format == 32 && reply->value_len == 4;
            std::free(reply);
            if (!answered)
                usleep(10 * 1000);
        }
        xcb_destroy_window(c, window);
        return answered;
    });
}

// The area of the top-level window `id` on the root window, as the X server has it.
QRect areaOnServer(WId id)
{
    QRect area;
    asAnotherClient([&area, id](xcb_connection_t* c, xcb_window_t root) {
        const auto window = static_cast<xcb_window_t>(id);
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        xcb_translate_coordinates_reply_t* at =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
        if (geometry && at)
            area = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
        std::free(at);
        std::free(geometry);
        return true;
    });
    return area;
}

// A point of `window`'s own area (on the root window, away from its edges) that the frame of the
// window `over` leaves free; none when the frame covers every one tried.
std::optional<QPoint> pointBeside(QWidget* window, WId over)
{
    const QRect inner = areaOnServer(window->winId()).adjusted(16, 16, -16, -16);
    const QRect covered = frameOnServer(over).adjusted(-4, -4, 4, 4);
    if (inner.isEmpty() || covered.isEmpty())
        return std::nullopt;
    for (const QPoint& at : {inner.bottomLeft(), inner.bottomRight(), inner.topLeft(), inner.topRight(),
                             QPoint(inner.left(), inner.center().y()), QPoint(inner.right(), inner.center().y())}) {
        if (!covered.contains(at))
            return at;
    }
    return std::nullopt;
}

// A left click at `at` on the root window, made as the mouse makes it (see clickWindow).
bool clickOnScreenAt(const QPoint& at)
{
    return asAnotherClient([at](xcb_connection_t* c, xcb_window_t root) {
        xcb_query_extension_reply_t* xtest = xcb_query_extension_reply(c, xcb_query_extension(c, 5, "XTEST"), nullptr);
        const bool ready = xtest && xtest->present;
        if (ready) {
            const auto x = static_cast<int16_t>(at.x());
            const auto y = static_cast<int16_t>(at.y());
            fakeInput(c, xtest->major_opcode, XCB_MOTION_NOTIFY, 0, root, x, y);
            fakeInput(c, xtest->major_opcode, XCB_BUTTON_PRESS, XCB_BUTTON_INDEX_1, root, x, y);
            fakeInput(c, xtest->major_opcode, XCB_BUTTON_RELEASE, XCB_BUTTON_INDEX_1, root, x, y);
        }
        std::free(xtest);
        return ready;
    });
}

// Whether the main window has the X window it keeps: the one with the OpenGL surface the page view
// draws with (Qt makes it so from the start where OpenGL is to be had; otherwise it would make it
// anew once, soon after the start, when the page view first asks for OpenGL). A window of the
// test's own that names the main window is made once it has.
bool windowForGood(QWidget* window)
{
    return window->windowHandle() && window->windowHandle()->surfaceType() == QSurface::OpenGLSurface;
}

// Makes the top-level window `id` `size` large, or as near as its smallest size lets it, as the user
// does by its frame (the window manager keeps its top left corner); true once the window manager
// has changed its size.
bool resizeOnServer(WId id, const QSize& size)
{
    const QSize before = areaOnServer(id).size();
    const bool sent = asAnotherClient([id, size](xcb_connection_t* c, xcb_window_t) {
        const uint32_t values[] = {static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height())};
        xcb_configure_window(c, static_cast<xcb_window_t>(id), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        return true;
    });
    return sent && QTest::qWaitFor([id, before] { return areaOnServer(id).size() != before; }, kWait);
}

// The iconify button of the frame of the window `id` (see iconify).
bool iconifyWindow(WId id)
{
    return askWindowManager(id, "WM_CHANGE_STATE", {uint32_t{3}});
}

// What clients ask of the window manager through the root window, as a client that listens there
// sees it: the client messages WM_CHANGE_STATE, _NET_WM_STATE and _NET_ACTIVE_WINDOW, in the order
// the X server passed them on, with the marks of the way back's looks on the main window between
// them.
class RootRequests {
public:
    struct Request {
        std::string type; // the message's type, or "look" for a look's mark
        WId window = 0;
        uint32_t first = 0; // the message's first value
    };

    explicit RootRequests(QWidget* window) : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t onRoot = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, root, XCB_CW_EVENT_MASK, &onRoot);
        const uint32_t onWindow = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_c, static_cast<xcb_window_t>(window->winId()), XCB_CW_EVENT_MASK, &onWindow);
        for (const char* name : {"WM_CHANGE_STATE", "_NET_WM_STATE", "_NET_ACTIVE_WINDOW"})
            m_types.emplace_back(internedAtom(m_c, name), name);
        m_look = internedAtom(m_c, "_HARROWICK_LOOK");
        // Listening before the test goes on.
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        m_ready = true;
    }
    ~RootRequests() { xcb_disconnect(m_c); }
    RootRequests(const RootRequests&) = delete;
    RootRequests& operator=(const RootRequests&) = delete;
    bool ready() const { return m_ready; }

    // The requests passed on since the last call, the program's so far included.
    std::vector<Request> take()
    {
        std::vector<Request> seen;
        if (!m_ready)
            return seen;
        programRequestsTakenIn();
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
            const uint8_t kind = event->response_type & ~0x80;
            if (kind == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                for (const auto& [atom, name] : m_types) {
                    if (message->type == atom)
                        seen.push_back({name, message->window, message->data.data32[0]});
                }
            } else if (kind == XCB_PROPERTY_NOTIFY
                       && reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == m_look) {
                seen.push_back({"look", reinterpret_cast<const xcb_property_notify_event_t*>(event)->window, 0});
            }
            std::free(event);
        }
        return seen;
    }

private:
    xcb_connection_t* m_c;
    std::vector<std::pair<xcb_atom_t, std::string>> m_types;
    xcb_atom_t m_look = XCB_ATOM_NONE;
    bool m_ready = false;
};

// Where the first request of `type` about `window` (with the first value `first`, when given) stands
// among `requests`; -1 when there is none.
int requestAt(const std::vector<RootRequests::Request>& requests, const std::string& type, WId window,
              std::optional<uint32_t> first = std::nullopt)
{
    for (size_t i = 0; i < requests.size(); ++i) {
        const RootRequests::Request& r = requests[i];
        if (r.type == type && r.window == window && (!first || r.first == *first))
            return static_cast<int>(i);
    }
    return -1;
}

// Every request among `requests` about `window`, as text; empty when there is none.
std::string requestsAbout(const std::vector<RootRequests::Request>& requests, WId window)
{
    std::string text;
    for (const RootRequests::Request& r : requests) {
        if (r.window == window && r.type != "look")
            text += r.type + "(" + std::to_string(r.first) + ") ";
    }
    return text;
}

// A window that Qt does not know, transient for `owner`, made by a client of the test's own while
// it lives: of the process `pid` (_NET_WM_PID), mapped or not. It takes no focus (its WM_HINTS say
// so), so that the window manager gives it none when the program goes.
class WindowOutsideQt {
public:
    WindowOutsideQt(QWidget* owner, pid_t process, bool mapped) : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        const uint32_t white = screen->white_pixel;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 40, 40, 160, 90, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &white);
        const auto over = static_cast<uint32_t>(owner->winId());
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                            &over);
        const auto pid = static_cast<uint32_t>(process);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, internedAtom(m_c, "_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
        const uint32_t hints[9] = {1 /* InputHint */, 0 /* no input */};
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        const char name[] = "Another program";
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof name - 1, name);
        if (mapped)
            xcb_map_window(m_c, m_window);
        // On the server before the test goes on.
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }
    ~WindowOutsideQt() { xcb_disconnect(m_c); }
    WindowOutsideQt(const WindowOutsideQt&) = delete;
    WindowOutsideQt& operator=(const WindowOutsideQt&) = delete;
    WId id() const { return m_window; }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_window = XCB_WINDOW_NONE;
};

} // namespace

// Under a window manager with a tray and Qt's GTK theme: after every way back the window manager
// holds the desktop's file dialog as the dialog of the main window, as before the first trip. A
// click on the part of the main window that the dialog leaves free leaves the dialog in front and
// active, and the dialog's own minimise takes the program away (to the tray with "Hide when
// minimized" on, down with it off), from where the program comes back with it in front. Two trips
// each, the main window as it stands and maximised. The way back asks for the dialog at once and
// for its activation (seen on the root window), and leaves alone the windows of the desktop that
// are no dialog of the program's: another program's window and a window of Qt's in the program,
// both transient for the main window, are never minimised, taken off the task bar or activated by
// the program.
TEST_F(GtkTrayDesktop, TheDesktopsFileDialogStaysTheWindowsDialogAfterEveryWayBack)
{
    QTimer* looks = wayBackLooks(w);
    ASSERT_NE(looks, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([this] { return windowForGood(w); }, kWait));
    const struct {
        const char* name;
        bool toTray;
        bool maximised;
    } rows[] = {
        {"to the tray", true, false},
        {"to the tray, maximised", true, true},
        {"down to the task bar", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        config->Pref.minimize_to_tray = row.toTray;
        if (row.maximised) {
            ASSERT_TRUE(waitForWm([this] { return wmView(w->winId()).maximized; }, "the window maximised", w, nullptr,
                                  [this] { return maximize(w); }));
        }
        // Windows that are no dialogs of the program's, put beside the desktop's dialog once it is up.
        std::optional<WindowOutsideQt> foreign;
        std::optional<QWidget> own;
        std::vector<WId> others;
        const auto putOthers = [&] {
            foreign.emplace(w, getppid() /* a process other than the program's */, true);
            own.emplace(w, Qt::Tool | Qt::WindowDoesNotAcceptFocus);
            own->setObjectName("NoDialog");
            own->resize(200, 100);
            own->show();
            others = {foreign->id(), own->winId()};
            return waitForWm(
                [&] {
                    return std::all_of(others.begin(), others.end(), [w = w](WId id) {
                        return wmView(id).onScreen() && transientFor(id) == w->winId();
                    });
                },
                "the windows that are no dialogs on screen", w);
        };
        RootRequests requests(w);
        ASSERT_TRUE(requests.ready());
        std::vector<RootRequests::Request> seen;
        const auto takeRequests = [&] {
            const std::vector<RootRequests::Request> now = requests.take();
            seen.insert(seen.end(), now.begin(), now.end());
            return now;
        };
        // The others as they must stay through every trip: listed, not active, never asked anything
        // by the program (the window manager minimises them with the main window itself).
        const auto othersLeftAlone = [&](const char* when) {
            for (const WId id : others) {
                const WmView view = wmView(id);
                EXPECT_FALSE(view.skipTaskBar || view.skipPager) << when << ": " << view.text();
                EXPECT_NE(activeWindow(), id) << when;
                EXPECT_EQ(requestsAbout(seen, id), "") << when << ": the program asked this of a window of "
                                                       << (id == foreign->id() ? "another program" : "Qt's");
            }
        };

        ModalStep exporting(
            "SaveDialog1",
            [&](QWidget* standIn) {
                KeptOffScreen off(standIn);
                const WId desktop = desktopDialogOnScreen(w, {}, &off);
                if (!desktop)
                    return;
                // Smaller than the window, so that a part of the window stays free beside it.
                ASSERT_TRUE(resizeOnServer(desktop, QSize(560, 380)));
                ASSERT_TRUE(putOthers());
                if (!waitForWm([&] { return desktopDialogBackInFront(w, {}, desktop); },
                               "the desktop's dialog in front beside the others", w))
                    return;
                // The program has taken in that its window is back, and its way back is over.
                const auto backInQt = [&] { return w->isVisible() && !w->isMinimized() && !looks->isActive(); };
                const auto backInFront = [&](const char* what) {
                    return waitForWm(
                        [&] {
                            return backInQt() && off.stillOff() && desktopDialogBackInFront(w, {}, desktop)
                                   && wmView(w->winId()).maximized == row.maximised;
                        },
                        what, w);
                };
                const auto away = [&] {
                    return off.stillOff() && awayWithTheDesktopsDialog(w, {}, desktop, row.toTray);
                };
                for (int trip = 0; trip < 2; ++trip) {
                    SCOPED_TRACE("trip " + std::to_string(trip + 1));
                    // ---- Away with the main window, back by the tray's click ----
                    takeRequests();
                    if (!waitForWm(away, "the program away", w, nullptr, [this] { return iconify(w); })) {
                        ADD_FAILURE() << "the dialog " << wmView(desktop).text() << "; Qt's own dialog: " << off.seen();
                        return;
                    }
                    ASSERT_TRUE(windowManagerCaughtUp());
                    takeRequests();
                    EXPECT_EQ(wmView(desktop).skipTaskBar, row.toTray) << wmView(desktop).text();
                    othersLeftAlone("away");
                    ASSERT_TRUE(clickWindow(tray));
                    if (!backInFront("the program back by the tray's click"))
                        return;
                    ASSERT_TRUE(windowManagerCaughtUp());
                    {
                        const std::vector<RootRequests::Request> back = takeRequests();
                        const int look = requestAt(back, "look", w->winId());
                        const int asked = requestAt(back, "WM_CHANGE_STATE", desktop, 1);
                        // Held iconified in the tray until the program asks for it; with the setting
                        // off the window manager may bring it back with the main window first.
                        if (row.toTray) {
                            EXPECT_GE(asked, 0) << "the desktop's dialog was not asked back";
                            EXPECT_TRUE(look < 0 || asked < look)
                                << "the desktop's dialog was asked back only by a look";
                        }
                        EXPECT_GE(requestAt(back, "_NET_ACTIVE_WINDOW", desktop), 0)
                            << "the desktop's dialog was not asked to be active";
                    }
                    othersLeftAlone("back");
                    EXPECT_EQ(transientFor(desktop), w->winId());

                    // ---- A click on the main window beside the dialog ----
                    const std::optional<QPoint> beside = pointBeside(w, desktop);
                    ASSERT_TRUE(beside.has_value()) << "the dialog leaves no part of the window free";
                    ASSERT_TRUE(clickOnScreenAt(*beside));
                    ASSERT_TRUE(windowManagerCaughtUp());
                    EXPECT_TRUE(desktopDialogBackInFront(w, {}, desktop))
                        << "after a click on the window: active " << activeWindow() << ", the dialog "
                        << wmView(desktop).text();

                    // ---- The dialog's own minimise takes the program away ----
                    if (!waitForWm(away, "the program away by the dialog's minimise", w, nullptr,
                                   [&] { return iconifyWindow(desktop); })) {
                        ADD_FAILURE() << "the dialog " << wmView(desktop).text() << "; Qt's own dialog: " << off.seen();
                        return;
                    }
                    // Back by the window manager's restore of the window with the setting off: the
                    // dialog is on screen when the program hears of it, and asked to be active at once.
                    const bool byTray = row.toTray || trip == 0;
                    takeRequests();
                    if (byTray) {
                        ASSERT_TRUE(clickWindow(tray));
                    }
                    if (!waitForWm(
                            [&] { return backInQt() && off.stillOff() && desktopDialogBackInFront(w, {}, desktop); },
                            "the program back after the dialog's minimise", w, nullptr,
                            byTray ? std::function<bool()>() : [this] { return activateByWm(w); }))
                        return;
                    ASSERT_TRUE(windowManagerCaughtUp());
                    EXPECT_GE(requestAt(takeRequests(), "_NET_ACTIVE_WINDOW", desktop), 0)
                        << "the desktop's dialog was not asked to be active";
                }
                EXPECT_TRUE(off.stillOff()) << "Qt's own dialog: " << off.seen();
                ASSERT_TRUE(typeOnServer({0xff1b /* Escape */}));
                EXPECT_TRUE(QTest::qWaitFor([standIn] { return !standIn->isVisible(); }, kWait))
                    << "Escape did not reach the desktop's dialog";
            },
            false);
        QTimer::singleShot(0, w->findChild<QAction*>("MenuFileExport"), &QAction::trigger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return exporting.done(); }, 8 * kWait));
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
        takeRequests();
        othersLeftAlone("at the end");
        if (row.maximised) {
            ASSERT_TRUE(waitForWm([this] { return !wmView(w->winId()).maximized; }, "the window unmaximised", w,
                                  nullptr, [this] { return unmaximize(w); }));
        }
    }
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// Under a window manager with a tray and Qt's GTK theme, "Hide when minimized" off: the desktop's
// file dialog minimised by its own frame takes the program down to the task bar, and the drop
// window's double-click brings it back in front and active, taking the keys typed (the drop window,
// which the double-click made active, keeps none of them). Twice each for File > Export sites over
// the main window and Setup's sound file over Setup, then Escape typed ends the dialog.
TEST_F(GtkTrayDesktop, TheDropWindowsDoubleClickGivesTheDesktopsDialogTheKeyboard)
{
    QWidget* drop = shownDropWindow(*w, *config);
    ASSERT_NE(drop, nullptr) << "the drop window is not on screen";
    config->Pref.minimize_to_tray = false;
    const auto trips = [&](QWidget* standIn, const std::vector<QWidget*>& dialogs) {
        QWidget* owner = dialogs.empty() ? static_cast<QWidget*>(w) : dialogs.back();
        const WId desktop = desktopDialogOnScreen(w, dialogs);
        if (!desktop)
            return;
        for (int trip = 0; trip < 2; ++trip) {
            SCOPED_TRACE("trip " + std::to_string(trip + 1));
            if (!waitForWm([&] { return awayWithTheDesktopsDialog(w, dialogs, desktop, false); },
                           "the program down by the dialog's minimise", w, owner,
                           [&] { return iconifyWindow(desktop); }))
                return;
            ASSERT_TRUE(doubleClickWindow(drop));
            if (!waitForWm([&] { return !w->isMinimized() && desktopDialogBackInFront(w, dialogs, desktop); },
                           "the program back by the drop window, the dialog active", w, owner))
                return;
        }
        ASSERT_TRUE(typeOnServer({0xff1b /* Escape */}));
        EXPECT_TRUE(QTest::qWaitFor([standIn] { return !standIn->isVisible(); }, kWait))
            << "Escape did not reach the desktop's dialog";
    };

    {
        SCOPED_TRACE("File > Export sites");
        ModalStep exporting("SaveDialog1", [&](QWidget* standIn) { trips(standIn, {}); }, false);
        QTimer::singleShot(0, w->findChild<QAction*>("MenuFileExport"), &QAction::trigger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return exporting.done(); }, 8 * kWait));
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
    }
    {
        SCOPED_TRACE("Setup's sound file");
        ModalStep setup("FormPreferences", [&](QWidget* dialog) {
            auto* select = dialog->findChild<QAbstractButton*>("ButtonSelectCustomSound");
            ASSERT_NE(select, nullptr);
            ModalStep picking("QFileDialog", [&](QWidget* standIn) { trips(standIn, {dialog}); }, false);
            turnToPageOf(select);
            QTimer::singleShot(0, select, &QAbstractButton::click);
            ASSERT_TRUE(QTest::qWaitFor([&] { return picking.done(); }, 8 * kWait));
            qobject_cast<QDialog*>(dialog)->reject();
        });
        QTimer::singleShot(0, w->findChild<QAction*>("MenuFileSetup"), &QAction::trigger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return setup.done(); }, 8 * kWait));
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
    }
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

namespace {

// The desktop's own window over the desktop's window `owner` (the question a desktop dialog asks
// over itself): one the window manager holds that is transient for it and no window of Qt's; 0
// while there is none.
WId desktopWindowOver(WId owner)
{
    for (const WId id : stackedWindows()) {
        if (!qtWindow(id) && transientFor(id) == owner)
            return id;
    }
    return 0;
}

// Whether the main window and the desktop's windows `desktop` (its dialog, then the question asked
// over it) are on screen, stacked in that order with the last in front, and the last active; each
// of them listed on task bars as `listed` says (as it was before the program went away).
bool desktopWindowsBackInFront(QWidget* window, const std::vector<WId>& desktop, const std::vector<bool>& listed)
{
    if (desktop.empty() || !wmView(window->winId()).onScreen() || activeWindow() != desktop.back())
        return false;
    const std::vector<WId> stack = stackedWindows();
    const auto place = [&stack](WId id) { return std::find(stack.begin(), stack.end(), id) - stack.begin(); };
    WId beneath = window->winId();
    for (size_t i = 0; i < desktop.size(); ++i) {
        const WmView view = wmView(desktop[i]);
        if (!view.onScreen() || (i < listed.size() && view.skipTaskBar == listed[i])
            || place(desktop[i]) >= static_cast<std::ptrdiff_t>(stack.size()) || place(desktop[i]) <= place(beneath))
            return false;
        beneath = desktop[i];
    }
    return true;
}

// The main window and the desktop's windows as the window manager has them: each one's states, the
// stacking order (bottom first) and the active window.
std::string desktopWindowsText(QWidget* window, const std::vector<WId>& desktop)
{
    const auto name = [&](WId id) -> std::string {
        if (id == window->winId())
            return "the main window";
        for (size_t i = 0; i < desktop.size(); ++i) {
            if (id == desktop[i])
                return "the desktop's window " + std::to_string(i + 1);
        }
        return std::to_string(id);
    };
    std::string text = name(window->winId()) + ": " + wmView(window->winId()).text();
    for (const WId id : desktop)
        text += "; " + name(id) + ": " + wmView(id).text();
    text += "; stacked (bottom first):";
    for (const WId id : stackedWindows())
        text += " " + name(id) + ",";
    return text + " active: " + name(activeWindow());
}

// Tells when windows are drawn on again, as the X server sees it (its DAMAGE extension, asked by a
// client of its own): the first drawing on each after this is made. A window that comes back on
// screen is drawn by its toolkit some time later (GTK's when its own loop gets to it), and until
// then the screen shows there what was there before; a picture waits for the drawing.
class DrawnAgain {
public:
    explicit DrawnAgain(const std::vector<WId>& windows) : m_c(xcb_connect(nullptr, nullptr)), m_waiting(windows)
    {
        if (xcb_connection_has_error(m_c))
            return;
        xcb_query_extension_reply_t* damage =
            xcb_query_extension_reply(m_c, xcb_query_extension(m_c, 6, "DAMAGE"), nullptr);
        if (damage && damage->present) {
            m_notify = damage->first_event; // DamageNotify
            // DamageQueryVersion 1.1, which the server wants before any other request of the extension.
            struct {
                uint8_t major, minor;
                uint16_t length;
                uint32_t clientMajor, clientMinor;
            } version{0, 0, 0, 1, 1};
            struct iovec parts[3];
            parts[2].iov_base = &version;
            parts[2].iov_len = sizeof version;
            xcb_protocol_request_t asked{1, nullptr, damage->major_opcode, 0};
            const unsigned int sequence = xcb_send_request(m_c, XCB_REQUEST_CHECKED, parts + 2, &asked);
            std::free(xcb_wait_for_reply(m_c, sequence, nullptr));
            for (const WId window : windows) {
                // DamageCreate, reporting once the window's damage is no longer empty.
                struct {
                    uint8_t major, minor;
                    uint16_t length;
                    uint32_t damage, drawable;
                    uint8_t level, pad[3];
                } create{0, 1, 0, xcb_generate_id(m_c), static_cast<uint32_t>(window), 3 /* NonEmpty */, {}};
                parts[2].iov_base = &create;
                parts[2].iov_len = sizeof create;
                xcb_protocol_request_t made{1, nullptr, damage->major_opcode, 1};
                xcb_send_request(m_c, 0, parts + 2, &made);
            }
            std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
            m_ready = true;
        }
        std::free(damage);
    }
    ~DrawnAgain() { xcb_disconnect(m_c); }
    DrawnAgain(const DrawnAgain&) = delete;
    DrawnAgain& operator=(const DrawnAgain&) = delete;

    // Whether every window has been drawn on since.
    bool drawn()
    {
        if (!m_ready)
            return false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
            if ((event->response_type & ~0x80) == m_notify) {
                uint32_t drawable = 0; // after the type, the level and the sequence number
                std::memcpy(&drawable, reinterpret_cast<const uint8_t*>(event) + 4, sizeof drawable);
                m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), static_cast<WId>(drawable)),
                                m_waiting.end());
            }
            std::free(event);
        }
        return m_waiting.empty();
    }
    // The windows not drawn on yet.
    const std::vector<WId>& waiting() const { return m_waiting; }

private:
    xcb_connection_t* m_c;
    std::vector<WId> m_waiting;
    uint8_t m_notify = 0;
    bool m_ready = false;
};

// Runs `step` once `ready` holds, looked at by a timer, so from whatever event loop runs then. GTK
// asks the desktop dialog's question in an event loop of its own, entered as it takes in the key that
// asks it and left once the question is answered: a test that waited for the question beneath that
// loop would wait until the question is answered.
class StepWhenReady : public QObject {
public:
    StepWhenReady(std::function<bool()> ready, std::function<void()> step)
        : m_ready(std::move(ready)), m_step(std::move(step))
    {
        m_timer.setInterval(100);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!m_ready())
                return;
            m_timer.stop();
            m_step();
            m_done = true;
        });
        m_timer.start();
    }
    bool done() const { return m_done; }

private:
    std::function<bool()> m_ready;
    std::function<void()> m_step;
    QTimer m_timer;
    bool m_done = false;
};

} // namespace

// Under a window manager with a tray and Qt's GTK theme: the question that the desktop's file dialog
// asks over itself (File > Export sites, the name of a file that exists, Return: replace it?) goes
// with the program and comes back with it as the dialog does, on every way back: on screen, stacked
// above the file dialog and the main window, and active. Two trips each: to the tray by the main
// window's minimise or the question's own, the window as it stands and maximised, back by the tray's
// click or the drop window's double-click; down to the task bar by the question's minimise, back by
// the window manager's restore of the main window. In the tray the question is off the task bar as
// the dialog is. Escape typed then ends the question, and the file is as it was, byte for byte:
// nothing was replaced without the user seeing the question.
TEST_F(GtkTrayDesktop, TheDesktopsQuestionOverItsDialogComesBackInFrontOnEveryWayBack)
{
    QWidget* drop = shownDropWindow(*w, *config);
    ASSERT_NE(drop, nullptr) << "the drop window is not on screen";
    QTimer* looks = wayBackLooks(w);
    ASSERT_NE(looks, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([this] { return windowForGood(w); }, kWait));
    // The file that an earlier export left, which the export's dialog offers to write again.
    const QString kept = QDir::home().filePath("kept-sites.xml");
    const QByteArray keptBytes = "<?xml version=\"1.0\"?>\n<sites><!-- an earlier export --></sites>\n";
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(keptBytes) == keptBytes.size());
    }
    const auto keptAsItWas = [&] {
        QFile file(kept);
        return file.open(QIODevice::ReadOnly) && file.readAll() == keptBytes;
    };

    enum class Away { ByTheWindow, ByTheQuestion };
    enum class Back { ByTheTray, ByTheDropWindow, ByTheWindowManager };
    const struct {
        const char* name;
        bool toTray;
        bool maximised;
        Away away;
        Back back;
    } rows[] = {
        {"to the tray by the window's minimise, back by the tray's click", true, false, Away::ByTheWindow,
         Back::ByTheTray},
        {"to the tray maximised by the question's minimise, back by the tray's click", true, true,
         Away::ByTheQuestion, Back::ByTheTray},
        {"to the tray by the question's minimise, back by the drop window's double-click", true, false,
         Away::ByTheQuestion, Back::ByTheDropWindow},
        {"down to the task bar by the question's minimise, back by the window manager's restore", false, false,
         Away::ByTheQuestion, Back::ByTheWindowManager},
    };
    int shot = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        config->Pref.minimize_to_tray = row.toTray;
        config->Pref.export_last_export_folder = kept.toStdString();
        if (row.maximised) {
            ASSERT_TRUE(waitForWm([this] { return wmView(w->winId()).maximized; }, "the window maximised", w, nullptr,
                                  [this] { return maximize(w); }));
        }
        ModalStep exporting(
            "SaveDialog1",
            [&](QWidget* standIn) {
                KeptOffScreen off(standIn);
                const WId dialog = desktopDialogOnScreen(w, {}, &off);
                if (!dialog)
                    return;
                // The name offered is the file's: Return asks whether to replace it. The trips run
                // while GTK waits for the answer, in its own loop.
                WId question = 0;
                QObject answering;
                bool escapeLost = false;
                StepWhenReady asked([&] { return (question = desktopWindowOver(dialog)) != 0; }, [&] {
                    const std::vector<WId> desktop{dialog, question};
                    // GTK's loop, beneath this step, ends only once the question is answered: by
                    // Escape, typed on the server as the user types it, else (and when the key does
                    // not reach it) closed by the window manager, as by its frame's close button.
                    const auto answer = [&](bool byEscape) {
                        if (byEscape) {
                            EXPECT_TRUE(typeOnServer({0xff1b /* Escape */}));
                        }
                        QTimer::singleShot(byEscape ? kWait / 2 : 0, &answering, [&, byEscape, q = question] {
                            if (desktopWindowOver(dialog) != q)
                                return;
                            escapeLost = byEscape;
                            askWindowManager(q, "_NET_CLOSE_WINDOW", {uint32_t{0}, uint32_t{2}});
                        });
                    };
                    if (!waitForWm([&] { return desktopWindowsBackInFront(w, desktop, {}); },
                                   "the question over the desktop's dialog", w)) {
                        ADD_FAILURE() << desktopWindowsText(w, desktop);
                        answer(false);
                        return;
                    }
                    std::vector<bool> listed;
                    for (const WId id : desktop)
                        listed.push_back(!wmView(id).skipTaskBar);
                    const auto away = [&] {
                        if (!off.stillOff() || !awayWithTheDesktopsDialog(w, {}, dialog, row.toTray))
                            return false;
                        return wmView(question).away();
                    };
                    for (int trip = 0; trip < 2; ++trip) {
                        SCOPED_TRACE("trip " + std::to_string(trip + 1));
                        const std::function<bool()> goAway =
                            row.away == Away::ByTheWindow ? std::function<bool()>([this] { return iconify(w); })
                                                          : [question] { return iconifyWindow(question); };
                        if (!waitForWm(away, "the program away with the question", w, nullptr, goAway)) {
                            ADD_FAILURE() << desktopWindowsText(w, desktop) << "; Qt's own dialog: " << off.seen();
                            answer(false);
                            return;
                        }
                        if (row.toTray) {
                            EXPECT_TRUE(wmView(question).skipTaskBar)
                                << "the question is on the task bar while the program is in the tray: "
                                << wmView(question).text();
                        }
                        EXPECT_TRUE(
                            savePicture(grabWholeScreen(), "desktop-question-" + std::to_string(++shot) + "-away.png"));
                        DrawnAgain drawn(desktop);
                        std::function<bool()> bringBack;
                        switch (row.back) {
                        case Back::ByTheTray:
                            EXPECT_TRUE(clickWindow(tray));
                            break;
                        case Back::ByTheDropWindow:
                            EXPECT_TRUE(doubleClickWindow(drop));
                            break;
                        case Back::ByTheWindowManager:
                            bringBack = [this] { return activateByWm(w); };
                            break;
                        }
                        if (!waitForWm(
                                [&] {
                                    return w->isVisible() && !w->isMinimized() && !looks->isActive()
                                           && off.stillOff() && desktopWindowsBackInFront(w, desktop, listed)
                                           && wmView(w->winId()).maximized == row.maximised;
                                },
                                "the program back with the question in front", w, nullptr, bringBack)) {
                            ADD_FAILURE() << desktopWindowsText(w, desktop);
                            EXPECT_TRUE(savePicture(grabWholeScreen(),
                                                    "desktop-question-" + std::to_string(shot) + "-not-back.png"));
                            answer(false);
                            return;
                        }
                        EXPECT_TRUE(QTest::qWaitFor([&] { return drawn.drawn(); }, kWait))
                            << "not drawn again since the way back:"
                            << (drawn.waiting().front() == dialog ? " the file dialog" : "")
                            << (drawn.waiting().back() == question ? " the question" : "") << "; "
                            << desktopWindowsText(w, desktop);
                        EXPECT_TRUE(
                            savePicture(grabWholeScreen(), "desktop-question-" + std::to_string(shot) + "-back.png"));
                    }
                    // Escape ends the question that the user sees.
                    answer(true);
                });
                ASSERT_TRUE(typeOnServer({0xff0d /* Return */}));
                ASSERT_TRUE(QTest::qWaitFor([&] { return asked.done(); }, 8 * kWait)) << "no question was asked";
                // Nothing was written; the dialog beneath is in front and active, and Escape ends it.
                if (!waitForWm([&] { return !desktopWindowOver(dialog) && desktopDialogBackInFront(w, {}, dialog); },
                               "the desktop's dialog in front once the question is answered", w)) {
                    EXPECT_FALSE(escapeLost) << "Escape did not reach the question";
                    ADD_FAILURE() << desktopWindowsText(w, {dialog});
                    return;
                }
                EXPECT_FALSE(escapeLost) << "Escape did not reach the question";
                EXPECT_TRUE(keptAsItWas()) << "the file was written";
                EXPECT_TRUE(standIn->isVisible());
                ASSERT_TRUE(typeOnServer({0xff1b /* Escape */}));
                EXPECT_TRUE(QTest::qWaitFor([standIn] { return !standIn->isVisible(); }, kWait))
                    << "Escape did not reach the desktop's dialog";
            },
            false);
        QTimer::singleShot(0, w->findChild<QAction*>("MenuFileExport"), &QAction::trigger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return exporting.done(); }, 8 * kWait));
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
        EXPECT_TRUE(keptAsItWas()) << "the file was written";
        if (row.maximised) {
            ASSERT_TRUE(waitForWm([this] { return !wmView(w->winId()).maximized; }, "the window unmaximised", w,
                                  nullptr, [this] { return unmaximize(w); }));
        }
    }
    // No export ran: no notice.
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// Under a window manager with a tray and Qt's GTK theme: the way back goes on looking while the
// desktop's dialog is still out of sight, and stops asking for one that closed meanwhile. The
// dialog, minimised alone behind the program's back (the window manager is told for a moment that
// it stands on no window), is asked back by the tray's click while the window manager is held, so
// that it cannot come: the main window is on screen, and the looks go on. The dialog then closes,
// the window manager still held: the program asks for it no more, and the looks end.
TEST_F(GtkTrayDesktop, TheWayBackLooksForTheDesktopsDialogUntilItIsBackOrClosed)
{
    QTimer* looks = wayBackLooks(w);
    ASSERT_NE(looks, nullptr);
    bool closed = false;
    ModalStep exporting(
        "SaveDialog1",
        [&](QWidget* standIn) {
            const WId desktop = desktopDialogOnScreen(w, {});
            if (!desktop)
                return;
            const auto linkTo = [desktop](std::optional<WId> over) {
                return asAnotherClient([desktop, over](xcb_connection_t* c, xcb_window_t) {
                    const auto id = static_cast<xcb_window_t>(desktop);
                    if (!over) {
                        xcb_delete_property(c, id, XCB_ATOM_WM_TRANSIENT_FOR);
                        return true;
                    }
                    const auto value = static_cast<uint32_t>(*over);
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32,
                                        1, &value);
                    return true;
                });
            };
            ASSERT_TRUE(linkTo(std::nullopt) && windowManagerCaughtUp());
            ASSERT_TRUE(waitForWm([&] { return wmView(desktop).state == "Iconic" && wmView(w->winId()).onScreen(); },
                                  "the dialog minimised alone", w, nullptr, [&] { return iconifyWindow(desktop); }));
            ASSERT_TRUE(linkTo(w->winId()) && windowManagerCaughtUp());
            ASSERT_TRUE(QTest::qWaitFor([looks] { return !looks->isActive(); }, kWait)) << "the way back went on";
            RootRequests requests(w);
            ASSERT_TRUE(requests.ready());
            const HeldWindowManager held(display.x.windowManager());
            ASSERT_TRUE(held.held()) << "the window manager could not be held";

            // ---- Still out of sight: the looks go on ----
            w->tray_iconDblClick();
            ASSERT_TRUE(looks->isActive()) << "the way back does not look";
            lookNow(looks);
            const long long marked = lookMarkOf(w);
            ASSERT_GT(marked, 0) << "the look put no mark on the window";
            ASSERT_TRUE(QTest::qWaitFor([&] { return !looks->isActive() || lookMarkOf(w) >= marked + 2; }, kWait));
            EXPECT_TRUE(looks->isActive()) << "the looks ended with the desktop's dialog out of sight";
            EXPECT_GE(requestAt(requests.take(), "WM_CHANGE_STATE", desktop, 1), 0)
                << "the desktop's dialog was not asked back";

            // ---- Closed meanwhile: no longer asked for ----
            qobject_cast<QDialog*>(standIn)->reject();
            closed = true;
            const long long closedAt = lookMarkOf(w);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !looks->isActive() || lookMarkOf(w) >= closedAt + 3; }, kWait));
            EXPECT_FALSE(looks->isActive()) << "the looks went on after the desktop's dialog closed";
            EXPECT_LT(requestAt(requests.take(), "WM_CHANGE_STATE", desktop, 1), 0)
                << "the desktop's dialog was asked back after it closed";
        },
        false);
    QTimer::singleShot(0, w->findChild<QAction*>("MenuFileExport"), &QAction::trigger);
    ASSERT_TRUE(QTest::qWaitFor([&] { return exporting.done(); }, 8 * kWait));
    ASSERT_TRUE(closed);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
    EXPECT_TRUE(waitForWm([this] { return wmView(w->winId()).onScreen(); }, "the window after the dialog", w));
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

namespace {

const std::string kProgram = std::string(HW_BINARY_DIR) + "/source/app/harrowick";

// The built program in a process of its own, started as the desktop starts it, its standard output
// and error in a file. Ended (SIGTERM, then SIGKILL) should the test leave it running.
class ProgramProcess {
public:
    explicit ProgramProcess(const std::string& output) : m_pid(hwtest::spawnProcess({kProgram}, {}, output)) {}
    ~ProgramProcess()
    {
        if (m_pid > 0)
            hwtest::stopProcess(m_pid, std::chrono::seconds(5));
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // Whether it has ended already, its wait status in *status.
    bool ended(int* status)
    {
        if (m_pid <= 0 || !hwtest::waitForExit(m_pid, std::chrono::milliseconds(0), status))
            return false;
        m_pid = -1;
        return true;
    }
    // Waits for its end, however long it takes (the test's own limit bounds a hang); its wait status.
    int waitForEnd()
    {
        int status = -1;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid;
};

// The process that says it made the X window `id` (its _NET_WM_PID); 0 when it does not say.
pid_t processOf(WId id)
{
    const QRegularExpressionMatch pid = QRegularExpression("= (\\d+)").match(
        runXTool("xprop", {"-id", QString::number(id), "_NET_WM_PID"}));
    return pid.hasMatch() ? static_cast<pid_t>(pid.captured(1).toLong()) : 0;
}

// The active window when it is a window of process `pid`, on screen and transient for `owner` (0:
// for none); else 0.
WId activeWindowOf(pid_t pid, WId owner)
{
    const WId active = activeWindow();
    if (active == 0 || processOf(active) != pid || transientFor(active) != owner || !wmView(active).onScreen())
        return 0;
    return active;
}

// Runs `sql` on the data file; false when it fails.
bool changeDataFile(const std::string& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    const bool changed = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
                         && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return changed;
}

// The first column of the first row that `sql` gives on the data file, read-only; empty when none.
std::string dataFileAnswer(const std::string& file, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::string answer;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW
        && sqlite3_column_text(statement, 0))
        answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return answer;
}

} // namespace

// Under a window manager and Qt's GTK theme, the program in a process of its own as the desktop
// starts it: SIGTERM, as the end of the desktop's session sends it, while File > Export sites has the
// desktop's file dialog open on the name of a file that exists, and while that dialog asks over
// itself whether to replace the file (GTK asks in a loop of its own, beneath which the program's end
// runs and which it cannot leave until the question is gone). Either way the end closes what the
// desktop shows and ends in order, with status 0 and within its own limit: the limit's word is not
// on standard error. No export is written: the file is as it was, byte for byte, with nothing left
// beside it; and the data file is whole.
TEST(EndToEnd, TheEndClosesTheDesktopsQuestionAndItsDialogAndWritesNothing)
{
    TestDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(&error, false, true)) << error;
    const GtkTheme theme;
    static int argc = 1;
    static char name[] = "end_to_end_tests";
    static char* argv[] = {name, nullptr};
    const QCoreApplication app(argc, argv); // the X tools' processes

    platform::setProgramFolder(HW_DATA_DIR); // the template of the build tree
    std::string dataFile;
    ASSERT_TRUE(prepareDataFile(9, &dataFile));
    // The file that an earlier export left, in a folder of its own, which the dialog offers again.
    const QString folder = QDir::home().filePath("exports");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString kept = QDir(folder).filePath("kept-sites.xml");
    const QByteArray keptBytes = "<?xml version=\"1.0\"?>\n<sites><!-- an earlier export --></sites>\n";
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(keptBytes) == keptBytes.size());
    }
    // No splash and no drop window: the main window is the program's only window at the start.
    ASSERT_TRUE(changeDataFile(dataFile, "UPDATE preferences SET show_splash_screen=0, show_drop_target=0, "
                                         "export_last_export_folder='" + kept.toStdString() + "';"));

    const struct {
        const char* name;
        bool question;
    } rows[] = {
        {"the file dialog alone", false},
        {"the question over the file dialog", true},
    };
    int run = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string output = QDir::homePath().toStdString() + "/program-" + std::to_string(++run) + ".txt";
        ProgramProcess program(output);
        ASSERT_GT(program.pid(), 0);
        const pid_t pid = program.pid();
        int status = -1;
        bool endedEarly = false;
        const auto awaited = [&](const char* what, WId owner, WId* found) {
            const bool there = QTest::qWaitFor(
                [&] {
                    endedEarly = endedEarly || program.ended(&status);
                    *found = endedEarly ? 0 : activeWindowOf(pid, owner);
                    return endedEarly || *found != 0;
                },
                3 * kWait);
            if (!there || endedEarly)
                ADD_FAILURE() << what << (endedEarly ? ": the program ended with " + std::to_string(status) : "")
                              << "; active " << activeWindow() << "\n"
                              << hwtest::readFile(output);
            return there && !endedEarly;
        };
        WId window = 0;
        ASSERT_TRUE(awaited("the main window active", 0, &window));
        EXPECT_EQ(xWindowTitle(window), "Harrowick");
        // File > Export sites, by the keyboard.
        ASSERT_TRUE(typeOnServer({0xffe9 /* Alt_L */, 'f'}));
        ASSERT_TRUE(typeOnServer({'e'}));
        WId dialog = 0;
        ASSERT_TRUE(awaited("the desktop's file dialog active over the main window", window, &dialog));
        if (row.question) {
            // The name offered is the file's: Return asks whether to replace it.
            ASSERT_TRUE(typeOnServer({0xff0d /* Return */}));
            WId question = 0;
            ASSERT_TRUE(awaited("the question active over the file dialog", dialog, &question));
        }

        ASSERT_EQ(kill(pid, SIGTERM), 0);
        status = program.waitForEnd();
        const std::string said = hwtest::readFile(output);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << said;
        EXPECT_EQ(WEXITSTATUS(status), 0) << said;
        EXPECT_EQ(said.find("did not finish within"), std::string::npos) << said;
        // No export: the file as it was, and nothing beside it (no temporary file, no backup).
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), keptBytes) << "the file was written";
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"kept-sites.xml"});
        // The data file whole, with its sites.
        EXPECT_EQ(dataFileAnswer(dataFile, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(dataFileAnswer(dataFile, "SELECT count(*) FROM site WHERE url LIKE 'http://127.0.0.1:9/off-%'"), "4");
    }
}

// With no window manager on the display: a window of the program's process that is no window of
// Qt's, transient for the main window but not mapped (a dialog of the other toolkit, hidden and kept
// for its next opening), is no desktop's dialog of the program's: the way back does not put it on
// screen. The other side: one that is mapped is taken along when the program goes, asked to be
// minimised with it.
TEST(EndToEnd, WithoutAWindowManagerOnlyAMappedWindowCountsAsTheDesktopsDialog)
{
    TestDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(&error, true)) << error;
    StartedProgram started;
    ASSERT_TRUE(started.start(&error)) << error;
    TFormMain* w = started.window;
    QTimer* looks = wayBackLooks(w);
    ASSERT_NE(looks, nullptr);
    started.program->configuration()->Pref.minimize_to_tray = false;
    ASSERT_TRUE(QTest::qWaitFor([w] { return windowForGood(w); }, kWait));
    const WindowOutsideQt hidden(w, getpid(), false);
    const WindowOutsideQt shown(w, getpid(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wmView(shown.id()).viewable; }, kWait));
    QDialog standIn(w);
    standIn.setObjectName("StandIn");
    standIn.setAttribute(Qt::WA_DontShowOnScreen);
    ModalStep step(
        "StandIn",
        [&](QWidget* dialog) {
            RootRequests requests(w);
            ASSERT_TRUE(requests.ready());
            w->showMinimized();
            ASSERT_TRUE(QTest::qWaitFor([w] { return w->isMinimized(); }, kWait));
            const std::vector<RootRequests::Request> away = requests.take();
            EXPECT_GE(requestAt(away, "WM_CHANGE_STATE", shown.id(), 3), 0)
                << "the mapped one was not taken along: " << requestsAbout(away, shown.id()) << "; main "
                << requestsAbout(away, w->winId()) << "; " << away.size() << " requests";
            EXPECT_EQ(requestsAbout(away, hidden.id()), "");
            w->tray_iconDblClick();
            EXPECT_TRUE(QTest::qWaitFor([looks] { return !looks->isActive(); }, kWait)) << "the way back went on";
            programRequestsTakenIn();
            EXPECT_FALSE(wmView(hidden.id()).viewable) << "the way back put the hidden window on screen";
            EXPECT_EQ(requestsAbout(requests.take(), hidden.id()), "");
            qobject_cast<QDialog*>(dialog)->reject();
        },
        false);
    QTimer::singleShot(0, &standIn, &QDialog::exec);
    ASSERT_TRUE(QTest::qWaitFor([&] { return step.done(); }, 8 * kWait));
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// The same rule where the desktop's dialog cannot be shown on this machine (a desktop whose own
// dialogs live elsewhere): a modal dialog that Qt keeps off the screen is left alone on every trip,
// never minimised, never put on screen, and the program comes back without it going away again.
TEST_F(TrayDesktop, ADialogKeptOffTheScreenIsLeftAloneOnEveryTrip)
{
    for (const bool toTray : {false, true}) {
        SCOPED_TRACE(toTray ? "\"Hide when minimized\" on" : "\"Hide when minimized\" off");
        config->Pref.minimize_to_tray = toTray;
        QDialog standIn(w);
        standIn.setObjectName("StandIn");
        standIn.setAttribute(Qt::WA_DontShowOnScreen);
        ModalStep step(
            "StandIn",
            [&](QWidget* dialog) {
                KeptOffScreen off(dialog);
                for (int trip = 0; trip < 3; ++trip) {
                    SCOPED_TRACE("trip " + std::to_string(trip + 1));
                    const auto away = [&] {
                        return off.stillOff()
                               && (toTray ? allInTheTray(w, {})
                                          : w->isMinimized() && wmView(w->winId()).state == "Iconic");
                    };
                    if (!waitForWm(away, "the program away", w, nullptr, [this] { return iconify(w); }))
                        break;
                    const bool byTray = toTray || trip % 2 == 0;
                    if (byTray) {
                        EXPECT_TRUE(clickWindow(tray));
                    }
                    const auto back = [&] {
                        return off.stillOff() && !w->isMinimized() && wmView(w->winId()).onScreen()
                               && activeWindow() == w->winId();
                    };
                    if (!waitForWm(back, "the program back", w, nullptr,
                                   byTray ? std::function<bool()>() : [this] { return activateByWm(w); }))
                        break;
                }
                EXPECT_TRUE(off.stillOff()) << "the dialog kept off the screen: " << off.seen();
                qobject_cast<QDialog*>(dialog)->reject();
            },
            false);
        QTimer::singleShot(0, &standIn, &QDialog::exec);
        ASSERT_TRUE(QTest::qWaitFor([&] { return step.done(); }, 8 * kWait));
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
    }
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

namespace {

// Takes `window` off the screen from a client of the test's own, as ICCCM has a client withdraw a
// window (an unmap, and a synthetic UnmapNotify to the root window), behind the program's back: Qt
// still takes it for shown. True once the window manager has let it go.
bool withdrawBehindTheProgramsBack(QWidget* window)
{
    const bool sent = asAnotherClient([window](xcb_connection_t* c, xcb_window_t root) {
        const auto id = static_cast<xcb_window_t>(window->winId());
        xcb_unmap_window(c, id);
        xcb_unmap_notify_event_t event{};
        event.response_type = XCB_UNMAP_NOTIFY;
        event.event = root;
        event.window = id;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        return true;
    });
    return sent && waitForWm(
        [window] {
            const WmView view = wmView(window->winId());
            return !view.viewable && view.state != "Normal" && view.state != "Iconic";
        },
        "the main window let go by the window manager", window);
}

// The way back's looks, as the main window holds them.
QTimer* wayBackLooks(QWidget* window)
{
    return window->findChild<QTimer*>("WayBackLooks");
}

} // namespace

// Under a window manager with a tray: a main window that is off the screen while Qt takes it for
// shown (another client withdrew it, and the window manager let it go) is asked back on screen by
// the tray's click, as the way back asks again for a window that the window manager dropped; with
// "Hide when minimized" off and on.
TEST_F(TrayDesktop, AMainWindowTakenOffTheScreenBehindTheProgramsBackComesBackByTheTraysClick)
{
    QTimer* looks = wayBackLooks(w);
    ASSERT_NE(looks, nullptr);
    for (const bool toTray : {false, true}) {
        SCOPED_TRACE(toTray ? "\"Hide when minimized\" on" : "\"Hide when minimized\" off");
        config->Pref.minimize_to_tray = toTray;
        // Taken away once the program has the window back: until then it would ask for it again.
        ASSERT_TRUE(QTest::qWaitFor([looks] { return !looks->isActive(); }, kWait)) << "the way back went on";
        ASSERT_TRUE(withdrawBehindTheProgramsBack(w));
        ASSERT_TRUE(w->isVisible() && !w->isMinimized()) << "Qt no longer takes the window for shown";
        ASSERT_TRUE(clickWindow(tray));
        EXPECT_TRUE(waitForWm(
            [this] { return !w->isMinimized() && wmView(w->winId()).onScreen() && activeWindow() == w->winId(); },
            "the main window back by the tray's click", w));
    }
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

namespace {

// Changes a property of the test's own on `window` from a client of its own: news of the window
// that the program has nothing to do with.
bool otherNewsOf(QWidget* window)
{
    return asAnotherClient([window](xcb_connection_t* c, xcb_window_t) {
        const char name[] = "_HARROWICK_TEST_NEWS";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        if (!atom)
            return false;
        const uint32_t value = 1;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), atom->atom,
                            XCB_ATOM_CARDINAL, 32, 1, &value);
        std::free(atom);
        return true;
    });
}

// Once armed, runs the program's queued calls at the moment it is about to take in the news that
// `window` was mapped: as if the news before it had come in a read of their own, and the event loop
// had run in between.
class QueuedCallsBeforeTheMap : public QAbstractNativeEventFilter {
public:
    explicit QueuedCallsBeforeTheMap(WId window) : m_window(window) { qApp->installNativeEventFilter(this); }
    ~QueuedCallsBeforeTheMap() override { qApp->removeNativeEventFilter(this); }
    void arm() { m_armed = true; }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) override
    {
        if (!m_armed || eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_MAP_NOTIFY)
            return false;
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (map->window != static_cast<xcb_window_t>(m_window) || map->event != map->window)
            return false;
        m_armed = false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return false;
    }

private:
    WId m_window;
    bool m_armed = false;
};

// The count of the looks' marks on `window`, as the X server has it; 0 before the first.
long long lookMarkOf(QWidget* window)
{
    const QRegularExpressionMatch count = QRegularExpression("= (\\d+)").match(
        runXTool("xprop", {"-id", QString::number(window->winId()), "_HARROWICK_LOOK"}));
    return count.hasMatch() ? count.captured(1).toLongLong() : 0;
}

// The way back looks now, before the program takes in any more news.
void lookNow(QTimer* looks)
{
    QTimerEvent tick(looks->timerId());
    QCoreApplication::sendEvent(looks, &tick);
}

} // namespace

// Under a window manager with a tray: a look of the way back takes in the news that the window
// system sent before it, and none later, before it looks. The window comes back on screen, the
// user minimises it at once, and the way back looks before the program has taken in any of it;
// other news of the window comes first, and the program's queued calls run just before the news of
// the map. The look must take in the map and the minimise first: the minimise is the user's and the
// program goes away again, and is not asked back. With "Hide when minimized" off and on.
TEST_F(TrayDesktop, ALookOfTheWayBackTakesInTheNewsSentBeforeIt)
{
    QTimer* looks = wayBackLooks(w);
    ASSERT_NE(looks, nullptr);
    for (const bool toTray : {false, true}) {
        SCOPED_TRACE(toTray ? "\"Hide when minimized\" on" : "\"Hide when minimized\" off");
        config->Pref.minimize_to_tray = toTray;
        const auto away = [&] {
            const WmView main = wmView(w->winId());
            return toTray ? allInTheTray(w, {}) : w->isMinimized() && main.state == "Iconic" && main.away();
        };
        ASSERT_TRUE(waitForWm(away, "the program away", w, nullptr, [this] { return iconify(w); }));
        QueuedCallsBeforeTheMap split(w->winId());
        bool told = false;
        bool onScreen = false;
        bool minimised = false;
        AfterTheRestore quick(w, [&] {
            ASSERT_TRUE(looks->isActive()) << "the way back does not look";
            told = otherNewsOf(w);
            flushProgramRequests();
            onScreen = whileTheProgramWaits([this] { return wmView(w->winId()).onScreen(); });
            minimised = onScreen && iconify(w)
                        && whileTheProgramWaits([this] { return wmView(w->winId()).state == "Iconic"; });
            split.arm();
            lookNow(looks);
        });
        ASSERT_TRUE(clickWindow(tray));
        ASSERT_TRUE(QTest::qWaitFor([&] { return quick.done(); }, kWait)) << "the program did not bring the window back";
        ASSERT_TRUE(told && onScreen && minimised) << "news " << told << ", on screen " << onScreen << ", minimised "
                                                   << minimised;
        EXPECT_TRUE(waitForWm(away, "the program away again by the user's minimise", w));
        ASSERT_TRUE(clickWindow(tray));
        ASSERT_TRUE(waitForWm(
            [this] { return !w->isMinimized() && wmView(w->winId()).onScreen() && activeWindow() == w->winId(); },
            "the program back by the tray's click", w));
    }
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// Under a window manager with a tray: a window that opens while the way back is still looking (a
// box of a check) is on its own way to the screen and ends no looks: the way back goes on asking for
// a window that is not back yet. The main window, taken off the screen behind the program's back,
// is brought back by the tray's click; a box opens over it before the first look, which finds the
// box not yet mapped. The looks go on until the window is back, and then the box stands in front.
TEST_F(TrayDesktop, AWindowThatOpensWhileTheWayBackLooksEndsNoLooks)
{
    QTimer* looks = wayBackLooks(w);
    ASSERT_NE(looks, nullptr);
    ASSERT_TRUE(withdrawBehindTheProgramsBack(w));
    QMessageBox box(QMessageBox::Information, "Harrowick", "A box of a check", QMessageBox::Ok, w);
    box.setWindowModality(Qt::ApplicationModal);
    {
        // The window manager held meanwhile, so that it carries out nothing the program asks: the
        // box is not mapped when the way back looks, and the window not back.
        const HeldWindowManager held(display.x.windowManager());
        ASSERT_TRUE(held.held()) << "the window manager could not be held";
        // The tray's click, the box opened, and a look; then the looks that follow it.
        w->tray_iconDblClick();
        ASSERT_TRUE(looks->isActive()) << "the way back does not look";
        box.show();
        lookNow(looks);
        const long long marked = lookMarkOf(w);
        ASSERT_GT(marked, 0) << "the look put no mark on the window";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !looks->isActive() || lookMarkOf(w) >= marked + 2; }, kWait));
        EXPECT_FALSE(wmView(box.winId()).viewable) << "the window manager mapped the box";
        EXPECT_TRUE(looks->isActive()) << "the looks ended with the main window out of sight";
    }
    EXPECT_TRUE(waitForWm(
        [&] { return wmView(w->winId()).onScreen() && wmView(box.winId()).onScreen() && activeWindow() == box.winId(); },
        "the main window back, the box in front", w, &box));
    box.accept();
    ASSERT_TRUE(waitForWm([this] { return wmView(w->winId()).onScreen() && activeWindow() == w->winId(); },
                          "the main window active after the box", w));
}

namespace {

// The way back looks now, and the look is over: its mark has come back, and what the program did
// on it has run.
bool oneLookTakenIn(QWidget* window, QTimer* looks)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return false;
    const PropertyNews news(static_cast<xcb_window_t>(window->winId()),
                            internedAtom(x11->connection(), "_HARROWICK_LOOK"));
    lookNow(looks);
    if (!QTest::qWaitFor([&news] { return news.seen(); }, kWait))
        return false;
    // The look runs as soon as the program is back in its loop, before what is posted after it.
    const auto after = std::make_shared<bool>(false);
    QTimer::singleShot(0, [after] { *after = true; });
    return QTest::qWaitFor([after] { return *after; }, kWait);
}

} // namespace

// Under a window manager with a tray: the tray's click comes while the window manager has yet to
// carry out the program's own minimise of Setup (as the program minimises a dialog when Qt passed
// over the window manager's minimise of it) and of the main window that went with it: when the way
// back began, both were still on screen, and the X server had them drawn again since. Those
// minimises are no user's: the program comes back with Setup in front and stays, and once the
// window manager has carried them out the user's minimise is the user's again. Taken for the
// user's, they took the program away again as the window manager carried them out, and the tray's
// click brought nothing back. With "Hide when minimized" off and on.
TEST_F(TrayDesktop, AMinimiseOfTheProgramsOwnStillUnderWayAsTheTraysClickComesIsNoUsers)
{
    QTimer* looks = wayBackLooks(w);
    ASSERT_NE(looks, nullptr);
    for (const bool toTray : {false, true}) {
        SCOPED_TRACE(toTray ? "\"Hide when minimized\" on" : "\"Hide when minimized\" off");
        config->Pref.minimize_to_tray = toTray;
        ModalStep setup("FormPreferences", [&](QWidget* dialog) {
            if (!waitForWm([&] { return allBackInFront(w, {dialog}); }, "Setup on screen", w, dialog))
                return;
            {
                // Held, the window manager carries out nothing the program asks until the hold ends.
                const HeldWindowManager held(display.x.windowManager());
                ASSERT_TRUE(held.held()) << "the window manager could not be held";
                dialog->setWindowState(dialog->windowState() | Qt::WindowMinimized);
                ASSERT_TRUE(toTray ? !w->isVisible() : w->isMinimized()) << "the program did not go away with Setup";
                ASSERT_TRUE(wmView(dialog->winId()).onScreen() && (toTray || wmView(w->winId()).onScreen()))
                    << "the window manager was not held";
                // The tray's click (a click on the icon itself would wait for the window manager,
                // which sees each press on the tray first).
                ASSERT_FALSE(looks->isActive());
                w->tray_iconDblClick();
                ASSERT_TRUE(looks->isActive()) << "the tray's click began no way back";
                // A window over them goes away meanwhile, and the X server has them drawn again;
                // then the way back looks, before the window manager has done anything: it goes on
                // looking, the windows not yet back.
                ASSERT_TRUE(exposeFromAnotherClient(w) && exposeFromAnotherClient(dialog));
                ASSERT_TRUE(oneLookTakenIn(w, looks)) << "the look's mark did not come back";
                EXPECT_TRUE(looks->isActive()) << "the way back took the windows for back";
            }
            // The program takes in all that the window manager did meanwhile in one go, as a busy
            // program does: the news of the minimises, then of the windows on screen again.
            ASSERT_TRUE(windowManagerCaughtUp()) << "the window manager did not answer";
            EXPECT_TRUE(turnsThroughTheWindowManager(2)) << "the window manager did not answer";
            EXPECT_TRUE(waitForWm([&] { return allBackInFront(w, {dialog}); }, "the program back by the tray's click",
                                  w, dialog));
            EXPECT_TRUE(turnsThroughTheWindowManager(2)) << "the window manager did not answer";
            EXPECT_TRUE(allBackInFront(w, {dialog})) << "the program went away again: the main window "
                                                     << wmView(w->winId()).text() << "; Setup "
                                                     << wmView(dialog->winId()).text();
            // Once the window manager has carried them out, the way back is over at its next look,
            // and a minimise is the user's again.
            if (looks->isActive()) {
                ASSERT_TRUE(oneLookTakenIn(w, looks)) << "the look's mark did not come back";
            }
            EXPECT_FALSE(looks->isActive()) << "the way back went on looking with every window back";
            const auto away = [&] { return awayWithDialog(w, dialog, toTray); };
            EXPECT_TRUE(waitForWm(away, "the program away by the user's minimise", w, dialog,
                                  [dialog] { return iconify(dialog); }));
            staysAwayUntilTheTraysClick(w, dialog, tray, away);
            qobject_cast<QDialog*>(dialog)->reject();
        });
        ASSERT_TRUE(throughDialog(w, w->findChild<QAction*>("MenuFileSetup"), setup, 4 * kWait));
    }
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// Under a window manager with a tray: the way back asks for the front dialog's activation as the
// dialog comes on screen, not once the way back has looked its last. The user minimises Setup as
// soon as it is back, and the window manager carries that out only after the way back's last look
// (it is held meanwhile): the program goes away again and stays away, and the tray's click brings
// it back. Asked at the last look, the activation reached the window manager after the minimise and
// brought Setup back alone. With "Hide when minimized" off and on.
TEST_F(TrayDesktop, AMinimiseAsTheWayBackEndsIsNotUndoneByIt)
{
    QTimer* looks = wayBackLooks(w);
    ASSERT_NE(looks, nullptr);
    // The way back looks only when the test says: it is still looking when Setup is back.
    const struct Interval {
        QTimer* looks;
        int ms;
        ~Interval() { looks->setInterval(ms); }
    } interval{looks, looks->interval()};
    for (const bool toTray : {false, true}) {
        SCOPED_TRACE(toTray ? "\"Hide when minimized\" on" : "\"Hide when minimized\" off");
        config->Pref.minimize_to_tray = toTray;
        ModalStep setup("FormPreferences", [&](QWidget* dialog) {
            const auto away = [&] { return awayWithDialog(w, dialog, toTray); };
            if (!waitForWm([&] { return allBackInFront(w, {dialog}); }, "Setup on screen", w, dialog)
                || !waitForWm(away, "the program away", w, dialog, [dialog] { return iconify(dialog); }))
                return;
            looks->setInterval(100 * kWait);
            EXPECT_TRUE(clickWindow(tray));
            if (!waitForWm([&] { return allBackInFront(w, {dialog}) && dialog->windowHandle()->isExposed(); },
                           "the program back with Setup in front", w, dialog))
                return;
            ASSERT_TRUE(looks->isActive()) << "the way back does not look";
            {
                const HeldWindowManager held(display.x.windowManager());
                ASSERT_TRUE(held.held()) << "the window manager could not be held";
                ASSERT_TRUE(iconify(dialog));
                lookNow(looks);
                ASSERT_TRUE(QTest::qWaitFor([looks] { return !looks->isActive(); }, kWait))
                    << "the way back went on looking";
            }
            // Whatever the program asked meanwhile has reached the window manager by now.
            EXPECT_TRUE(turnsThroughTheWindowManager(2)) << "the window manager did not answer";
            EXPECT_TRUE(waitForWm(away, "the program away by the user's minimise", w, dialog));
            EXPECT_TRUE(turnsThroughTheWindowManager(2)) << "the window manager did not answer";
            EXPECT_TRUE(away()) << "Setup came back: " << wmView(dialog->winId()).text() << "; the main window "
                                << wmView(w->winId()).text();
            looks->setInterval(interval.ms);
            EXPECT_TRUE(clickWindow(tray));
            EXPECT_TRUE(waitForWm([&] { return allBackInFront(w, {dialog}); }, "the program back by the tray's click",
                                  w, dialog));
            qobject_cast<QDialog*>(dialog)->reject();
        });
        ASSERT_TRUE(throughDialog(w, w->findChild<QAction*>("MenuFileSetup"), setup, 4 * kWait));
    }
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// Under openbox with a tray and "Hide when minimized" on: the window manager's word that a window
// is minimised (_NET_WM_STATE_HIDDEN) stays on the window it lets go until it takes the withdrawal
// in, and Qt, as it asks for the window again, writes the states it finds there back with its
// own. The tray's way back asks for the window with no such word on it: read by the window manager
// as it takes the window in, the word holds it minimised; written back after that (the program
// slow between the two), it marks a window on screen as hidden for good. Read while the window
// manager is held from its minimise of Setup and the window until after the tray's click, then the
// program comes back whole; the window maximised and not.
TEST_F(TrayDesktop, TheWindowBackFromTheTrayCarriesNoWordOfTheMinimiseItWentBy)
{
    config->Pref.minimize_to_tray = true;
    for (const bool maximised : {false, true}) {
        SCOPED_TRACE(maximised ? "maximised" : "not maximised");
        if (maximised) {
            ASSERT_TRUE(waitForWm([this] { return wmView(w->winId()).maximized && w->isMaximized(); },
                                  "the window maximised", w, nullptr, [this] { return maximize(w); }));
        }
        ModalStep setup("FormPreferences", [&](QWidget* dialog) {
            if (!waitForWm([&] { return allBackInFront(w, {dialog}); }, "Setup on screen", w, dialog))
                return;
            // The window manager minimises Setup and the window with it; the program has not yet
            // taken in the news (nothing here passes it on).
            ASSERT_TRUE(iconify(dialog));
            ASSERT_TRUE(windowManagerCaughtUp()) << "the window manager did not answer";
            ASSERT_TRUE(wmView(w->winId()).hidden)
                << "the window manager did not minimise the window with Setup: " << wmView(w->winId()).text();
            {
                const HeldWindowManager held(display.x.windowManager());
                ASSERT_TRUE(held.held()) << "the window manager could not be held";
                ASSERT_TRUE(QTest::qWaitFor([this] { return !w->isVisible(); }, kWait))
                    << "the program did not go to the tray with Setup";
                // The tray's click (a click on the icon itself would wait for the window manager,
                // which sees each press on the tray first).
                w->tray_iconDblClick();
                programRequestsTakenIn();
                const WmView asked = wmView(w->winId());
                EXPECT_FALSE(asked.hidden) << "the window asked back marked as minimised: " << asked.text();
                EXPECT_EQ(asked.maximized, maximised) << "the window asked back as it was not: " << asked.text();
            }
            EXPECT_TRUE(waitForWm(
                [&] { return allBackInFront(w, {dialog}) && wmView(w->winId()).maximized == maximised; },
                "the program back by the tray's click", w, dialog));
            EXPECT_TRUE(turnsThroughTheWindowManager(2)) << "the window manager did not answer";
            EXPECT_TRUE(allBackInFront(w, {dialog}) && w->isMaximized() == maximised)
                << "the main window " << wmView(w->winId()).text() << "; Setup " << wmView(dialog->winId()).text();
            qobject_cast<QDialog*>(dialog)->reject();
        });
        ASSERT_TRUE(throughDialog(w, w->findChild<QAction*>("MenuFileSetup"), setup, 4 * kWait));
    }
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

namespace {

// Gives `window` the keyboard focus on the X server, as the window manager gives it to a window it
// maps; done by the server before this returns. The program takes the news in only as it next runs.
bool focusOnServer(QWidget* window)
{
    const auto id = static_cast<xcb_window_t>(window->winId());
    return asAnotherClient([id](xcb_connection_t* c, xcb_window_t) {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME);
        return true;
    });
}

} // namespace

// Under openbox with a tray and "Hide when minimized" on: Qt hands the focus that a window blocked
// by a modal dialog gets or loses on to the dialog, by asking the window manager to activate it.
// The focus is on the main window (openbox gives it the focus as it maps it on the way back, and a
// busy program has yet to hand it on) when the user minimises Setup: openbox minimises the main
// window with it, and the program reads the news of the focus before the news that Setup is off
// the screen. Handed on then, the activation reached openbox after its minimise and brought Setup
// back alone, the program in the tray. While Setup is on screen, the focus given to the main
// window still goes on to Setup. Twice, the tray's click between.
TEST_F(TrayDesktop, TheFocusOnTheWindowAsTheUserMinimisesTheDialogDoesNotBringTheDialogBack)
{
    config->Pref.minimize_to_tray = true;
    ModalStep setup("FormPreferences", [&](QWidget* dialog) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("minimised " + std::to_string(round + 1) + " times");
            if (!waitForWm([&] { return allBackInFront(w, {dialog}) && activeWindow() == dialog->winId(); },
                           "Setup on screen and active", w, dialog))
                return;
            ASSERT_TRUE(focusOnServer(w));
            EXPECT_TRUE(waitForWm([&] { return allBackInFront(w, {dialog}) && activeWindow() == dialog->winId(); },
                                  "the main window's focus gone on to Setup", w, dialog));
            // The focus on the main window, then the user's minimise of Setup, both carried out by
            // the window manager before the program takes in any of it.
            ASSERT_TRUE(focusOnServer(w));
            ASSERT_TRUE(iconify(dialog));
            ASSERT_TRUE(windowManagerCaughtUp()) << "the window manager did not answer";
            ASSERT_TRUE(wmView(dialog->winId()).away()) << "Setup not minimised: " << wmView(dialog->winId()).text();
            const auto away = [&] { return awayWithDialog(w, dialog, true); };
            EXPECT_TRUE(waitForWm(away, "the program in the tray", w, dialog));
            staysAwayUntilTheTraysClick(w, dialog, tray, away);
        }
        qobject_cast<QDialog*>(dialog)->reject();
    });
    ASSERT_TRUE(throughDialog(w, w->findChild<QAction*>("MenuFileSetup"), setup, 4 * kWait));
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

namespace {

// Whether what the program paints fills the main window as the X server has it: along the bottom
// edge of its X window, across the X window's whole width, the server shows what the status bar
// paints. Contents laid out for another size leave the status bar higher up or narrower, with
// nothing painted beyond it. *seen says what was found.
bool statusBarAlongTheBottom(QMainWindow* window, std::string* seen)
{
    const QRect area = areaOnServer(window->winId());
    const QImage painted = window->statusBar()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = grabFromServer(window);
    *seen = "the X window " + placeText(area) + ", the status bar painted " + std::to_string(painted.width()) + "x"
            + std::to_string(painted.height()) + ", the program's layout " + placeText(window->geometry());
    if (area.isEmpty() || painted.isNull() || shown.size() != area.size() || painted.width() != area.width()
        || painted.height() >= area.height())
        return false;
    return shown.copy(0, area.height() - painted.height(), area.width(), painted.height()) == painted;
}

// What the page view shows: the object names of its widgets on screen, in the order of its
// children. The browser alone, once the window's browser is made: the hidden OpenGL widget that
// has Qt make the window's native window fit for the browser's drawing stays hidden (shown, it is
// an empty OpenGL child over the page).
std::string pageViewShows(TFormMain* window)
{
    std::string shown;
    const auto* page = window->findChild<QWidget*>("PanelBrowser");
    for (const QWidget* child : page ? page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly) : QList<QWidget*>()) {
        if (child->isVisible())
            shown += (shown.empty() ? "" : " ") + child->objectName().toStdString();
    }
    return shown;
}

// Whether the window's browser has the page view's whole room. *seen says where each is.
bool browserFillsThePageView(TFormMain* window, std::string* seen)
{
    const auto* page = window->findChild<QWidget*>("PanelBrowser");
    const QWidget* browser = window->webBrowser();
    if (!page || !browser)
        return false;
    *seen = "the page view " + placeText(page->rect()) + ", the browser " + placeText(browser->geometry());
    return browser->geometry() == page->rect();
}

// Every paint of the main window while this lives, against the X window it goes to: the size the
// program paints the window at and the size the X server has for its X window at that moment. The
// first paint of a window just shown is the first frame the user sees of it. The server can be a
// step ahead of the program: the window manager may map a window and only then maximise it, and a
// paint for the map, at the size the program was last told, can come while the news of the new
// size waits in the program's queue. Such a paint is a wrong frame only if that news never comes;
// a paint at another size than the one the program was last told is one at once.
class PaintsAgainstTheServer : public QObject {
public:
    explicit PaintsAgainstTheServer(std::function<bool(const QWidget*)> watches =
                                        [](const QWidget* w) { return qobject_cast<const TFormMain*>(w) != nullptr; })
        : m_watches(std::move(watches))
    {
        qApp->installEventFilter(this);
    }
    ~PaintsAgainstTheServer() override { qApp->removeEventFilter(this); }
    PaintsAgainstTheServer(const PaintsAgainstTheServer&) = delete;
    PaintsAgainstTheServer& operator=(const PaintsAgainstTheServer&) = delete;
    int paints() const { return m_paints; }
    // The paints at another size than the X window's, but for those whose window has since been
    // told the X window's size; empty when there were none.
    std::string otherSizes() const
    {
        std::string all = m_otherSizes;
        for (const Unheard& paint : m_unheard)
            all += paint.text;
        return all;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && watched->isWindowType()) {
            const auto* native = static_cast<QWindow*>(watched);
            if (native->handle()) {
                const WId id = native->winId();
                const QSize told = static_cast<QResizeEvent*>(event)->size();
                m_told[id] = told;
                std::erase_if(m_unheard, [id, told](const Unheard& paint) {
                    return paint.window == id && paint.onServer == told;
                });
            }
        }
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            const auto* window = static_cast<QWidget*>(watched);
            if (window->isWindow() && window->windowHandle() && m_watches(window)) {
                ++m_paints;
                const WId id = window->winId();
                const QSize onServer = areaOnServer(id).size();
                if (onServer != window->size()) {
                    const auto told = m_told.find(id);
                    const bool lastTold = told == m_told.end() || told->second == window->size();
                    std::string text = "paint " + std::to_string(m_paints) + " at " + std::to_string(window->width())
                                       + "x" + std::to_string(window->height()) + " in an X window of "
                                       + std::to_string(onServer.width()) + "x" + std::to_string(onServer.height());
                    if (lastTold) {
                        m_unheard.push_back({id, onServer, text + " (never told it); "});
                    } else {
                        m_otherSizes += text + " (told " + std::to_string(told->second.width()) + "x"
                                        + std::to_string(told->second.height()) + "); ";
                    }
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A paint at the size last told while the X window had another, until the window hears of it.
    struct Unheard {
        WId window;
        QSize onServer;
        std::string text;
    };
    std::function<bool(const QWidget*)> m_watches;
    int m_paints = 0;
    std::string m_otherSizes;
    std::map<WId, QSize> m_told; // the size last delivered to each native window
    std::vector<Unheard> m_unheard;
};

} // namespace

// The paint check above, on a plain window of a display without a window manager that another
// client makes larger: a paint the program makes before it hears of the new size is no wrong
// frame once it hears of it; a paint at the old size once the window was told the new one is.
TEST(EndToEnd, APaintIsAWrongFrameOnlyAtAnotherSizeThanTheProgramWasLastTold)
{
    TestDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(&error, false)) << error;
    const std::unique_ptr<HarrowickApplication> app = programApplication();
    const QSize before(400, 300), after(500, 350);
    for (const bool toldFirst : {false, true}) {
        SCOPED_TRACE(toldFirst ? "painted at the old size once told the new" : "painted before the new size came");
        QWidget window;
        window.resize(before);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kWait));
        ASSERT_TRUE(QTest::qWaitFor([&] { return areaOnServer(window.winId()).size() == before; }, kWait));
        const PaintsAgainstTheServer paints([&window](const QWidget* w) { return w == &window; });
        ASSERT_TRUE(asAnotherClient([&window, after](xcb_connection_t* c, xcb_window_t) {
            const uint32_t size[] = {static_cast<uint32_t>(after.width()), static_cast<uint32_t>(after.height())};
            xcb_configure_window(c, static_cast<xcb_window_t>(window.winId()),
                                 XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
            return true;
        }));
        ASSERT_EQ(areaOnServer(window.winId()).size(), after);
        if (toldFirst) {
            // What Qt would deliver had the widget not followed its native window.
            QResizeEvent told(after, before);
            QCoreApplication::sendEvent(window.windowHandle(), &told);
        }
        window.repaint();
        ASSERT_EQ(paints.paints(), 1);
        ASSERT_EQ(window.size(), before) << "the paint was not made at the old size";
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == after; }, kWait)) << "the new size never came";
        if (toldFirst)
            EXPECT_EQ(paints.otherSizes(), "paint 1 at 400x300 in an X window of 500x350 (told 500x350); ");
        else
            EXPECT_EQ(paints.otherSizes(), "");
    }
}

// Under openbox with a tray: started again as it was left, at a size of its own or maximised, the
// window is filled by what it shows from its first frame on: every paint is at the size of its X
// window (or, while the news of the X window's new size is on its way, at the size the program was
// last told), and once Qt has given it the native window it keeps for the page view the X server shows
// the status bar along the bottom edge of the X window, and the page view shows the browser alone,
// filling it (the hidden OpenGL widget kept for the browser's drawing stays hidden). Un-maximised,
// it has its own size back and is filled again. (Qt made the native window anew for the page view's
// browser, and the new one, maximised again, kept contents of the normal size in its upper left
// corner.)
TEST(EndToEnd, AWindowStartedAgainIsFilledByItsContents)
{
    TestDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(&error, true, true)) << error;
    StartedProgram started;
    ASSERT_TRUE(started.start(&error)) << error;
    TFormMain* w = started.window;
    ASSERT_TRUE(waitForWm([w] { return wmView(w->winId()).onScreen(); }, "the window at the start", w));
    ASSERT_NE(hwtest::waitForBrowser(w->webBrowser(), kWait), nullptr);
    const QSize normalSize(767, 620);
    w->resize(normalSize);
    ASSERT_TRUE(waitForWm([w, normalSize] { return w->size() == normalSize && wmView(w->winId()).onScreen(); },
                          "the window at its own size", w));

    std::string seen;
    for (const bool maximised : {false, true}) {
        SCOPED_TRACE(maximised ? "ended maximised" : "ended at its own size");
        if (maximised) {
            ASSERT_TRUE(waitForWm([w] { return wmView(w->winId()).maximized && w->isMaximized(); },
                                  "the window maximised", w, nullptr, [w] { return maximize(w); }));
        }
        ASSERT_TRUE(exitByMenu(started)) << "the program did not end";
        const PaintsAgainstTheServer paints;
        ASSERT_TRUE(started.restart(&error)) << error;
        w = started.window;
        ASSERT_TRUE(waitForWm(
            [w, maximised] {
                const WmView view = wmView(w->winId());
                return windowForGood(w) && view.onScreen() && view.maximized == maximised;
            },
            maximised ? "the window maximised after the restart" : "the window after the restart", w));
        ASSERT_NE(hwtest::waitForBrowser(w->webBrowser(), kWait), nullptr);
        ASSERT_TRUE(windowManagerCaughtUp()) << "the window manager did not answer";
        EXPECT_TRUE(QTest::qWaitFor([&] { return statusBarAlongTheBottom(w, &seen); }, kWait)) << seen;
        EXPECT_TRUE(QTest::qWaitFor([&] { return browserFillsThePageView(w, &seen); }, kWait)) << seen;
        EXPECT_EQ(pageViewShows(w), "WebBrowserPanel");
        // Kept wherever OpenGL is to be had.
        const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        EXPECT_EQ(w->findChild<QWidget*>("BrowserSurface") != nullptr, shared && shared->isValid());
        EXPECT_GT(paints.paints(), 0) << "the window was not painted";
        EXPECT_EQ(paints.otherSizes(), "") << "painted at another size than its X window's";
        const QSize onServer = areaOnServer(w->winId()).size();
        if (maximised)
            EXPECT_TRUE(onServer.width() > normalSize.width() && onServer.height() > normalSize.height()) << seen;
        else
            EXPECT_EQ(onServer, normalSize) << seen;
        EXPECT_TRUE(savePicture(grabWholeScreen(), maximised ? "filled-maximised.png" : "filled-own-size.png"));
    }

    // Un-maximised: its own size back, filled.
    ASSERT_TRUE(waitForWm([w] { return !wmView(w->winId()).maximized && !w->isMaximized(); },
                          "the window un-maximised", w, nullptr, [w] { return unmaximize(w); }));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return areaOnServer(w->winId()).size() == normalSize && statusBarAlongTheBottom(w, &seen); }, kWait))
        << seen;
    EXPECT_TRUE(QTest::qWaitFor([&] { return browserFillsThePageView(w, &seen); }, kWait)) << seen;
    EXPECT_EQ(pageViewShows(w), "WebBrowserPanel");
    EXPECT_TRUE(savePicture(grabWholeScreen(), "filled-unmaximised.png"));
    ASSERT_TRUE(exitByMenu(started)) << "the program did not end";
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

namespace {

// The ways a user takes the window out of sight without minimising it, as a pager or the frame's
// menu asks the window manager: another workspace shown (openbox holds the windows of the one left
// iconic, without the hidden state), or the window rolled up to its title bar (iconic and shaded).
enum class OutOfSight { OtherWorkspace, RolledUp };

WId rootWindow()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? xcb_setup_roots_iterator(xcb_get_setup(x11->connection())).data->root : 0;
}

int currentWorkspace()
{
    const QRegularExpressionMatch number =
        QRegularExpression("= (\\d+)").match(runXTool("xprop", {"-root", "_NET_CURRENT_DESKTOP"}));
    return number.hasMatch() ? number.captured(1).toInt() : -1;
}

// Asks the window manager to take `window` out of sight (`away`) or to bring it back, the way
// `how` says, and waits until it has: out of sight, the window manager holds it iconic (not
// hidden, not withdrawn); back, it is on screen. Then the program has taken in that news, and
// what it asked of the window manager as it did has been carried out (two turns).
bool outOfSight(QWidget* window, OutOfSight how, bool away)
{
    const auto ask = [window, how, away] {
        if (how == OutOfSight::OtherWorkspace)
            return askWindowManager(rootWindow(), "_NET_CURRENT_DESKTOP", {uint32_t{away ? 1u : 0u}, uint32_t{0}});
        return askWindowManager(window->winId(), "_NET_WM_STATE",
                                {uint32_t{away ? 1u : 0u}, "_NET_WM_STATE_SHADED", uint32_t{0}, uint32_t{2}});
    };
    const auto there = [window, how, away] {
        const WmView view = wmView(window->winId());
        if (!away)
            return view.onScreen() && !view.shaded && currentWorkspace() == 0 && window->isVisible();
        const bool asked = how == OutOfSight::OtherWorkspace ? currentWorkspace() == 1 : view.shaded;
        return asked && view.state == "Iconic";
    };
    return waitForWm(there, away ? "the window out of sight" : "the window back in sight", window, nullptr, ask)
           && turnsThroughTheWindowManager(2);
}

// The tray's panel: the window the window manager lists whose class is trayer's; 0 when none is.
WId trayPanel()
{
    QRegularExpressionMatchIterator it =
        QRegularExpression("0x[0-9a-f]+").globalMatch(runXTool("xprop", {"-root", "_NET_CLIENT_LIST"}));
    while (it.hasNext()) {
        const WId id = static_cast<WId>(it.next().captured(0).toULongLong(nullptr, 16));
        if (runXTool("xprop", {"-id", QString::number(id), "WM_CLASS"}).contains("\"trayer\""))
            return id;
    }
    return 0;
}

const char* outOfSightName(OutOfSight how)
{
    return how == OutOfSight::OtherWorkspace ? "another workspace" : "rolled up";
}

} // namespace

// Under openbox with a tray: a switch to another workspace and a roll-up take the window out of
// sight, which is no minimise. With "Hide when minimized" on or off, and with Setup open or not,
// the window stays the window manager's (never withdrawn into the tray, never marked hidden, still
// on the task bar), Setup is left as it is, the scheduler that runs only while the window is
// minimised stays at rest, and back on the workspace, or rolled down, the window and Setup are on
// screen again as they were, Setup in front; Setup closed while the window is rolled up leaves it
// rolled up. The other side: the user's minimise, of the window on
// screen or of one already out of sight, still sends the window to the tray with the setting on, or
// down to the task bar without, and starts the scheduler.
TEST_F(TrayDesktop, AWorkspaceSwitchOrARollUpIsNoMinimise)
{
    ASSERT_TRUE(config->Pref.schedule_only_when_minimized);
    auto* scheduler = w->findChild<QTimer*>("BackgroundTimer");
    ASSERT_NE(scheduler, nullptr);
    const struct {
        const char* name;
        OutOfSight how;
        bool toTray; // "Hide when minimized"
        bool withSetup;
    } rows[] = {
        {"another workspace, to the tray", OutOfSight::OtherWorkspace, true, false},
        {"another workspace, to the tray, Setup open", OutOfSight::OtherWorkspace, true, true},
        {"another workspace, Setup open", OutOfSight::OtherWorkspace, false, true},
        {"rolled up, to the tray", OutOfSight::RolledUp, true, false},
        {"rolled up, to the tray, Setup open", OutOfSight::RolledUp, true, true},
        {"rolled up, Setup open", OutOfSight::RolledUp, false, true},
    };
    int shot = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        config->Pref.minimize_to_tray = row.toTray;
        const auto trip = [&](QWidget* dialog) {
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE("out of sight " + std::to_string(round + 1) + " times");
                ASSERT_FALSE(scheduler->isActive()) << "the scheduler runs while the window is on screen";
                ASSERT_TRUE(outOfSight(w, row.how, true)) << outOfSightName(row.how);
                // What the program asks of the window manager as it takes the news in is carried
                // out by the end of the second turn.
                ASSERT_TRUE(turnsThroughTheWindowManager(2));
                const WmView main = wmView(w->winId());
                EXPECT_TRUE(w->isVisible()) << "the window went into the tray";
                EXPECT_EQ(main.state, "Iconic") << main.text();
                EXPECT_FALSE(main.hidden) << "the window was minimised: " << main.text();
                EXPECT_FALSE(main.skipTaskBar) << "the window left the task bar: " << main.text();
                EXPECT_FALSE(scheduler->isActive()) << "the scheduler took the window for minimised";
                if (dialog) {
                    const WmView view = wmView(dialog->winId());
                    EXPECT_FALSE(view.hidden) << "Setup was minimised: " << view.text();
                    EXPECT_FALSE(view.skipTaskBar) << "Setup left the task bar: " << view.text();
                }
                ASSERT_TRUE(outOfSight(w, row.how, false)) << outOfSightName(row.how);
                if (dialog) {
                    ASSERT_TRUE(waitForWm([&] { return dialogInFront(dialog, w); }, "Setup back in front", w, dialog));
                }
                ASSERT_TRUE(turnsThroughTheWindowManager(2));
                EXPECT_TRUE(wmView(w->winId()).onScreen()) << "the window went away again: " << wmView(w->winId()).text();
                EXPECT_FALSE(scheduler->isActive()) << "the scheduler runs while the window is on screen";
                EXPECT_TRUE(savePicture(grabWholeScreen(), "out-of-sight-back-" + std::to_string(++shot) + ".png"));
            }
        };
        if (!row.withSetup) {
            trip(nullptr);
            continue;
        }
        ModalStep setup("FormPreferences", [&](QWidget* dialog) {
            if (!waitForWm([&] { return dialogInFront(dialog, w); }, "Setup on screen", w, dialog))
                return;
            trip(dialog);
            qobject_cast<QDialog*>(dialog)->reject();
        });
        ASSERT_TRUE(throughDialog(w, w->findChild<QAction*>("MenuFileSetup"), setup, 4 * kWait));
        // What the program does as the dialog closes (it activates the window beneath) is carried
        // out before the next row takes the window away: a user's roll-up comes later than that.
        ASSERT_TRUE(turnsThroughTheWindowManager(2));
    }

    // Setup closed by the user while the window beneath is rolled up (Setup stays on screen, in
    // front and active): the window stays rolled up. The activation of the window beneath a
    // dialog that closes would roll it down.
    {
        SCOPED_TRACE("Setup closed with the window rolled up");
        bool closed = false;
        ModalStep setup("FormPreferences", [&](QWidget* dialog) {
            if (!waitForWm([&] { return dialogInFront(dialog, w); }, "Setup on screen", w, dialog))
                return;
            if (!outOfSight(w, OutOfSight::RolledUp, true)) {
                ADD_FAILURE() << "the window was not rolled up";
                return;
            }
            if (!waitForWm([dialog] { return activeWindow() == dialog->winId(); }, "Setup active", w, dialog,
                           [dialog] { return activateByWm(dialog); }))
                return;
            closed = typeOnServer({0xff1b /* Escape */})
                     && QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, kWait);
        });
        QTimer::singleShot(0, w->findChild<QAction*>("MenuFileSetup"), &QAction::trigger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return setup.done(); }, 4 * kWait));
        ASSERT_TRUE(closed) << "Escape did not close Setup";
        ASSERT_TRUE(turnsThroughTheWindowManager(2));
        const WmView view = wmView(w->winId());
        EXPECT_TRUE(view.shaded && view.state == "Iconic") << "the window beneath was rolled down: " << view.text();
        ASSERT_TRUE(outOfSight(w, OutOfSight::RolledUp, false));
    }

    // Out of sight, the tray's click brings the window back on screen: rolled down, or shown on the
    // workspace it is on. The tray is on every workspace, as a desktop's panel is.
    const WId panel = trayPanel();
    ASSERT_NE(panel, WId(0));
    ASSERT_TRUE(waitForWm(
        [panel] {
            return runXTool("xprop", {"-id", QString::number(panel), "_NET_WM_DESKTOP"}).contains("4294967295");
        },
        "the tray on every workspace", w, nullptr,
        [panel] { return askWindowManager(panel, "_NET_WM_DESKTOP", {uint32_t{0xFFFFFFFF}, uint32_t{2}}); }));
    for (const OutOfSight how : {OutOfSight::RolledUp, OutOfSight::OtherWorkspace}) {
        SCOPED_TRACE(std::string("the tray's click, ") + outOfSightName(how));
        ASSERT_TRUE(outOfSight(w, how, true));
        ASSERT_TRUE(clickWindow(tray));
        ASSERT_TRUE(waitForWm(
            [this] {
                const WmView view = wmView(w->winId());
                return view.onScreen() && !view.shaded && w->isVisible() && !w->isMinimized();
            },
            "the window back by the tray's click", w));
        ASSERT_TRUE(turnsThroughTheWindowManager(2));
        EXPECT_TRUE(wmView(w->winId()).onScreen()) << wmView(w->winId()).text();
        if (currentWorkspace() != 0) {
            ASSERT_TRUE(askWindowManager(rootWindow(), "_NET_CURRENT_DESKTOP", {uint32_t{0}, uint32_t{0}}));
        }
        ASSERT_TRUE(waitForWm([this] { return currentWorkspace() == 0 && wmView(w->winId()).onScreen(); },
                              "the window on the first workspace", w));
    }

    // The other side: the user's minimise (the frame's button, a task bar's or a pager's), of the
    // window on screen and of one out of sight already, which Qt may have taken for minimised as it
    // went: to the tray with the setting on, down to the task bar without; either way the scheduler
    // starts, and the tray's click brings the window back.
    const struct {
        const char* name;
        std::optional<OutOfSight> before; // out of sight as the user minimises it
        bool toTray;
    } minimises[] = {
        {"on screen, to the tray", std::nullopt, true},
        {"rolled up, to the tray", OutOfSight::RolledUp, true},
        {"on another workspace, to the tray", OutOfSight::OtherWorkspace, true},
        {"rolled up, to the task bar", OutOfSight::RolledUp, false},
        {"on another workspace, to the task bar", OutOfSight::OtherWorkspace, false},
    };
    for (const auto& row : minimises) {
        SCOPED_TRACE(row.name);
        config->Pref.minimize_to_tray = row.toTray;
        if (row.before) {
            ASSERT_TRUE(outOfSight(w, *row.before, true));
            ASSERT_FALSE(scheduler->isActive()) << "the scheduler took the window out of sight for minimised";
        }
        // Out of sight, openbox takes no iconify request, but a pager's request for the hidden state.
        const auto minimise = [this, &row] {
            return row.before ? askWindowManager(w->winId(), "_NET_WM_STATE",
                                                 {uint32_t{1}, "_NET_WM_STATE_HIDDEN", uint32_t{0}, uint32_t{2}})
                              : iconify(w);
        };
        if (row.toTray) {
            ASSERT_TRUE(waitForWm([this] { return !w->isVisible() && wmView(w->winId()).state != "Normal"; },
                                  "the minimised window in the tray", w, nullptr, minimise));
        } else {
            ASSERT_TRUE(waitForWm([this] { return wmView(w->winId()).hidden; }, "the window minimised", w, nullptr,
                                  minimise));
            EXPECT_TRUE(QTest::qWaitFor([this] { return w->isMinimized(); }, kWait)) << "Qt took no minimise";
        }
        EXPECT_TRUE(QTest::qWaitFor([scheduler] { return scheduler->isActive(); }, kWait))
            << "the scheduler rests while the window is minimised";
        ASSERT_TRUE(clickWindow(tray));
        // On screen where the user is: openbox puts a window that comes back from the tray on the
        // workspace shown.
        ASSERT_TRUE(waitForWm(
            [this] {
                const WmView view = wmView(w->winId());
                return view.onScreen() && !view.shaded && w->isVisible() && !w->isMinimized();
            },
            "the window back by the tray's click", w));
        ASSERT_TRUE(turnsThroughTheWindowManager(2));
        EXPECT_TRUE(wmView(w->winId()).onScreen()) << wmView(w->winId()).text();
        EXPECT_FALSE(scheduler->isActive()) << "the scheduler runs while the window is on screen";
        ASSERT_TRUE(waitForWm([this] { return currentWorkspace() == 0 && wmView(w->winId()).onScreen(); },
                              "the window on the first workspace", w, nullptr, [this] {
                                  return askWindowManager(w->winId(), "_NET_WM_DESKTOP", {uint32_t{0}, uint32_t{2}})
                                         && askWindowManager(rootWindow(), "_NET_CURRENT_DESKTOP",
                                                             {uint32_t{0}, uint32_t{0}});
                              }));
    }
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// Under openbox with a tray, "Hide when minimized" off: the site on view is read once the window is
// back on screen from another workspace, or rolled down, past the mark-as-read delay (a delay of 0
// too). Its page was on view as the window went out of sight within the delay, or its check found a
// change and showed it again while the window was out of sight: meanwhile it stays unread.
TEST_F(TrayDesktop, TheSiteOnViewIsReadOnceTheWindowIsBackInSight)
{
    config->Pref.minimize_to_tray = false;
    hwtest::HttpTestServer http;
    auto* grid = w->findChild<NewGridView*>("NewGridView");
    auto* viewTimer = w->findChild<QTimer*>("ViewTimer");
    WebBrowserPanel* panel = w->webBrowser();
    ASSERT_TRUE(grid && viewTimer && panel);
    ASSERT_NE(hwtest::waitForBrowser(panel, kWait), nullptr);
    QSignalSpy viewed(panel, &WebBrowserPanel::viewFinished);
    const std::string file = config->dataFilePath;
    // Until the site has been checked `checks` times in all, and the queue is idle.
    const auto checkedTimes = [&](TrackedSite* site, int checks) {
        return QTest::qWaitFor(
            [&] {
                return site->num_checks == checks && site->status_text.empty()
                       && w->downloadQueue->queuedCount() == 0 && site->grid_icon == -1;
            },
            kWait);
    };
    const auto checkAll = [&](TrackedSite* site) {
        const int before = site->num_checks;
        w->findChild<QAction*>("MenuCheckAllSites")->trigger();
        return checkedTimes(site, before + 1);
    };
    const auto page = [](const std::string& words) {
        return "<html><head><title>Harbour</title></head><body><p>The ferry leaves at nine.</p>" + words
               + "</body></html>";
    };
    const struct {
        const char* name;
        OutOfSight how;
        bool changeWhileAway; // else the page was on view as the window went away within the delay
        int delay;            // the mark-as-read delay as the window comes back, in seconds
    } rows[] = {
        {"another workspace within the delay", OutOfSight::OtherWorkspace, false, 1},
        {"another workspace within the delay, no delay", OutOfSight::OtherWorkspace, false, 0},
        {"rolled up within the delay", OutOfSight::RolledUp, false, 1},
        {"rolled up within the delay, no delay", OutOfSight::RolledUp, false, 0},
        {"a change found while on another workspace", OutOfSight::OtherWorkspace, true, 1},
        {"a change found while rolled up", OutOfSight::RolledUp, true, 0},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "harbour-" + std::to_string(++n);
        http.setSwitch(name, page(""));
        TrackedSite* site = addDroppedSite(grid, *config, http.switchUrl(name), started.sink);
        ASSERT_NE(site, nullptr);
        ASSERT_TRUE(config->Pref.download_new_sites_immediately);
        ASSERT_TRUE(checkedTimes(site, 1)) << "the new site was not checked";
        http.setSwitch(name, page("<p>Storm warning for the afternoon.</p>"));
        ASSERT_TRUE(checkAll(site));
        ASSERT_TRUE(site->unread);
        const std::string id = site->id;
        auto unread = [&] { return storedState(file, id).unread; };
        ASSERT_TRUE(QTest::qWaitFor([&] { return unread() == 1; }, kWait));

        // On view: read at once (no delay), or the delay running (one far off, for the window to go
        // away within it).
        config->Pref.mark_as_read_delay = row.changeWhileAway ? 0 : 600;
        const int views = static_cast<int>(viewed.count());
        w->ViewSite(site, false, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewed.count() > views; }, kWait));
        if (row.changeWhileAway) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return unread() == 0; }, kWait)) << "the page on view was not read";
        } else {
            ASSERT_TRUE(viewTimer->isActive()) << "the delay did not start";
        }

        ASSERT_TRUE(outOfSight(w, row.how, true));
        // A delay left running would read the site out of sight: the row ends there.
        ASSERT_FALSE(viewTimer->isActive()) << "the delay runs out of sight";
        if (row.changeWhileAway) {
            http.setSwitch(name, page("<p>Storm warning for the afternoon.</p><p>The ferry is cancelled.</p>"));
            const int shown = static_cast<int>(viewed.count());
            ASSERT_TRUE(checkAll(site));
            ASSERT_TRUE(QTest::qWaitFor([&] { return viewed.count() > shown; }, kWait))
                << "the page was not shown again after its check";
            ASSERT_TRUE(QTest::qWaitFor([&] { return unread() == 1; }, kWait));
            EXPECT_FALSE(viewTimer->isActive()) << "a delay runs out of sight";
        }
        ASSERT_TRUE(turnsThroughTheWindowManager(2));
        EXPECT_EQ(unread(), 1) << "the change was read out of sight";
        EXPECT_TRUE(site->unread);

        config->Pref.mark_as_read_delay = row.delay;
        ASSERT_TRUE(outOfSight(w, row.how, false));
        EXPECT_TRUE(QTest::qWaitFor([&] { return unread() == 0; }, kWait))
            << "the page back on screen was not read";
        EXPECT_FALSE(site->unread);
    }
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// Under openbox with a tray and Qt's GTK theme, "Hide when minimized" on: with the desktop's export
// dialog open, a switch to another workspace and a roll-up of the main window take neither window
// into the tray nor minimise the dialog; back on the workspace, or rolled down, the dialog is in
// front of the window, listed on the task bar, and Escape still ends it, writing nothing.
TEST_F(GtkTrayDesktop, TheDesktopsFileDialogStaysAsItWasOnAWorkspaceSwitchOrARollUp)
{
    config->Pref.minimize_to_tray = true;
    bool escaped = false;
    ModalStep exporting(
        "SaveDialog1",
        [&](QWidget* standIn) {
            KeptOffScreen off(standIn);
            const WId desktop = desktopDialogOnScreen(w, {}, &off);
            ASSERT_NE(desktop, WId(0));
            for (const OutOfSight how : {OutOfSight::OtherWorkspace, OutOfSight::RolledUp}) {
                SCOPED_TRACE(outOfSightName(how));
                ASSERT_TRUE(outOfSight(w, how, true));
                EXPECT_TRUE(w->isVisible()) << "the window went into the tray";
                const WmView dialog = wmView(desktop);
                EXPECT_FALSE(dialog.hidden) << "the desktop's dialog was minimised: " << dialog.text();
                EXPECT_FALSE(dialog.skipTaskBar) << "the desktop's dialog left the task bar: " << dialog.text();
                ASSERT_TRUE(outOfSight(w, how, false));
                ASSERT_TRUE(waitForWm([&] { return off.stillOff() && desktopDialogBackInFront(w, {}, desktop); },
                                      "the desktop's dialog back in front", w));
                EXPECT_TRUE(savePicture(grabWholeScreen(), std::string("desktop-dialog-") + outOfSightName(how)
                                                                + "-back.png"));
            }
            EXPECT_TRUE(off.stillOff()) << "Qt's own dialog: " << off.seen();
            ASSERT_TRUE(typeOnServer({0xff1b /* Escape */}));
            escaped = QTest::qWaitFor([standIn] { return !standIn->isVisible(); }, kWait);
        },
        false);
    QTimer::singleShot(0, w->findChild<QAction*>("MenuFileExport"), &QAction::trigger);
    ASSERT_TRUE(QTest::qWaitFor([&] { return exporting.done(); }, 8 * kWait));
    EXPECT_TRUE(escaped) << "Escape did not end the desktop's dialog";
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

namespace {

// Where the program is while the user works on the second workspace, the one shown.
enum class ProgramAway {
    OpenElsewhere,      // the window left open on the first workspace
    MinimisedElsewhere, // minimised to the task bar on the first workspace ("Hide when minimized" off)
    InTheTray,          // hidden in the tray ("Hide when minimized" on)
    RolledUp,           // rolled up on the workspace shown
    OnScreen,           // on screen on the workspace shown
};

const char* programAwayName(ProgramAway away)
{
    switch (away) {
    case ProgramAway::OpenElsewhere:
        return "the window open on another workspace";
    case ProgramAway::MinimisedElsewhere:
        return "the window minimised on another workspace";
    case ProgramAway::InTheTray:
        return "the window in the tray";
    case ProgramAway::RolledUp:
        return "the window rolled up";
    case ProgramAway::OnScreen:
        return "the window on screen";
    }
    return "";
}

// The workspace the window manager has `id` on (_NET_WM_DESKTOP; 4294967295 is every workspace);
// -1 when it does not say.
long long workspaceOf(WId id)
{
    const QRegularExpressionMatch number =
        QRegularExpression("= (\\d+)").match(runXTool("xprop", {"-id", QString::number(id), "_NET_WM_DESKTOP"}));
    return number.hasMatch() ? number.captured(1).toLongLong() : -1;
}

constexpr long long kEveryWorkspace = 0xFFFFFFFFLL;

// Whether the user sees `id`: on screen, on the workspace shown or on all.
bool whereTheUserIs(WId id)
{
    const long long on = workspaceOf(id);
    return wmView(id).onScreen() && (on == kEveryWorkspace || on == currentWorkspace());
}

std::string whereItIs(WId id)
{
    return wmView(id).text() + ", on workspace " + std::to_string(workspaceOf(id)) + " while "
           + std::to_string(currentWorkspace()) + " is shown";
}

// Shows workspace `number` as a pager asks, and waits until it is shown.
bool showWorkspace(QWidget* window, int number)
{
    return waitForWm([number] { return currentWorkspace() == number; }, "workspace " + std::to_string(number),
                     window, nullptr, [number] {
                         return askWindowManager(rootWindow(), "_NET_CURRENT_DESKTOP",
                                                 {static_cast<uint32_t>(number), uint32_t{0}});
                     });
}

// Takes the program `away` as the user does, from the window on screen on the first workspace.
bool sendAway(TFormMain* w, Configuration* config, ProgramAway away)
{
    switch (away) {
    case ProgramAway::OpenElsewhere:
        return showWorkspace(w, 1) && turnsThroughTheWindowManager(2);
    case ProgramAway::MinimisedElsewhere:
        config->Pref.minimize_to_tray = false;
        return waitForWm([w] { return wmView(w->winId()).hidden; }, "the window minimised", w, nullptr,
                         [w] { return iconify(w); })
               && showWorkspace(w, 1) && turnsThroughTheWindowManager(2);
    case ProgramAway::InTheTray:
        config->Pref.minimize_to_tray = true;
        return waitForWm([w] { return !w->isVisible() && wmView(w->winId()).state != "Normal"; },
                         "the window in the tray", w, nullptr, [w] { return iconify(w); })
               && showWorkspace(w, 1) && turnsThroughTheWindowManager(2);
    case ProgramAway::RolledUp:
        return outOfSight(w, OutOfSight::RolledUp, true);
    case ProgramAway::OnScreen:
        return true;
    }
    return false;
}

// Brings the program back as the test started: the window on screen, rolled down, on the first
// workspace, which is shown.
bool backAtTheStart(TFormMain* w, QWidget* tray)
{
    if (currentWorkspace() != 0 && !showWorkspace(w, 0))
        return false;
    if (wmView(w->winId()).shaded
        && !waitForWm([w] { return !wmView(w->winId()).shaded; }, "the window rolled down", w, nullptr, [w] {
               return askWindowManager(w->winId(), "_NET_WM_STATE",
                                       {uint32_t{0}, "_NET_WM_STATE_SHADED", uint32_t{0}, uint32_t{2}});
           }))
        return false;
    if (!wmView(w->winId()).onScreen() && !clickWindow(tray))
        return false;
    // Brought where the user was, to the second workspace.
    if (!waitForWm([w] { return wmView(w->winId()).onScreen(); }, "the window back", w))
        return false;
    if (workspaceOf(w->winId()) != 0
        && !waitForWm([w] { return workspaceOf(w->winId()) == 0; }, "the window on the first workspace", w, nullptr,
                      [w] { return askWindowManager(w->winId(), "_NET_WM_DESKTOP", {uint32_t{0}, uint32_t{2}}); }))
        return false;
    if (currentWorkspace() != 0 && !showWorkspace(w, 0))
        return false;
    return waitForWm(
               [w] {
                   return wmView(w->winId()).onScreen() && !wmView(w->winId()).shaded && currentWorkspace() == 0
                          && w->isVisible() && !w->isMinimized();
               },
               "the window back at the start", w)
           && turnsThroughTheWindowManager(2);
}

} // namespace

// Under openbox with a tray, the user working on the second workspace: the alert of a check round
// that finds a change ("Changes detected:"), the e-mail and the save-to-disk alerts come on the
// workspace shown (on every workspace), wherever the program is: open on the first workspace,
// minimised there, or in the tray. The e-mail alert's "Click to read details" opens its details
// where the user is, and the change alert's double-click brings the program where the user is. The
// main window itself stays on its own workspace until then.
TEST_F(TrayDesktop, TheAlertsAndTheirDetailsComeWhereTheUserIs)
{
    hwtest::HttpTestServer http;
    auto* grid = w->findChild<NewGridView*>("NewGridView");
    auto* changes = qobject_cast<AlertWindow*>(w->findChild<QWidget*>("AlertView"));
    auto* mail = qobject_cast<AlertWindow*>(w->findChild<QWidget*>("AlertEmailQueue"));
    auto* save = qobject_cast<AlertWindow*>(w->findChild<QWidget*>("AlertDownloadThread"));
    auto* details = w->findChild<LinkLabel*>("LabelEmailStatusDetails");
    ASSERT_TRUE(grid && changes && mail && save && details);
    config->Pref.notify_popup = true;
    // The change alert stays until the test closes it: at load it may take longer than its delay
    // to look at it.
    changes->setCloseDelay(0);
    const auto page = [](int round) {
        return "<html><head><title>Tides</title></head><body><p>High water at " + std::to_string(round)
               + " o'clock.</p></body></html>";
    };
    int round = 0;
    for (const ProgramAway away : {ProgramAway::OpenElsewhere, ProgramAway::MinimisedElsewhere, ProgramAway::InTheTray}) {
        SCOPED_TRACE(programAwayName(away));
        // A site of its own, which the round's change leaves newly unread.
        const std::string name = "tides-" + std::to_string(round);
        http.setSwitch(name, page(round));
        TrackedSite* site = addDroppedSite(grid, *config, http.switchUrl(name), started.sink);
        ASSERT_NE(site, nullptr);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return site->num_checks == 1 && w->downloadQueue->queuedCount() == 0; }, kWait));
        ASSERT_TRUE(sendAway(w, config, away));
        const long long mainOn = workspaceOf(w->winId());

        // A check round finds a change.
        http.setSwitch(name, page(++round));
        const int checks = site->num_checks;
        w->findChild<QAction*>("MenuCheckAllSites")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return site->num_checks == checks + 1 && site->unread; }, kWait))
            << "the check found no change";
        EXPECT_TRUE(waitForWm([&] { return whereTheUserIs(changes->winId()); }, "the change alert where the user is", w))
            << whereItIs(changes->winId());
        EXPECT_EQ(workspaceOf(changes->winId()), kEveryWorkspace);

        // The status alerts.
        for (AlertWindow* alert : {mail, save}) {
            SCOPED_TRACE(alert->objectName().toStdString());
            alert->popup();
            EXPECT_TRUE(waitForWm([&] { return whereTheUserIs(alert->winId()); }, "the alert where the user is", w))
                << whereItIs(alert->winId());
        }
        EXPECT_TRUE(savePicture(grabWholeScreen(), "alerts-where-the-user-is-" + std::to_string(round) + ".png"));
        save->close();
        if (away != ProgramAway::InTheTray) {
            EXPECT_EQ(workspaceOf(w->winId()), mainOn) << "an alert moved the main window";
        }

        // The e-mail alert's details.
        const auto openMemo = [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == "FormMemo" && widget->isVisible())
                    return widget;
            }
            return static_cast<QWidget*>(nullptr);
        };
        ASSERT_EQ(openMemo(), nullptr);
        emit details->clicked();
        QPointer<QWidget> memo = openMemo();
        ASSERT_NE(memo, nullptr) << "no details window opened";
        EXPECT_TRUE(waitForWm([&] { return whereTheUserIs(memo->winId()); }, "the details where the user is", w))
            << whereItIs(memo->winId());
        memo->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return openMemo() == nullptr; }, kWait));
        ASSERT_TRUE(backAtTheStart(w, tray));
        ASSERT_TRUE(sendAway(w, config, away));

        // The change alert's double-click.
        ASSERT_TRUE(changes->isVisible());
        ASSERT_TRUE(waitForWm([&] { return whereTheUserIs(changes->winId()); }, "the change alert", w));
        ASSERT_TRUE(doubleClickWindow(changes));
        EXPECT_TRUE(waitForWm(
            [&] { return whereTheUserIs(w->winId()) && w->isVisible() && !w->isMinimized(); },
            "the program where the user is after the alert's double-click", w))
            << whereItIs(w->winId());
        changes->close();
        ASSERT_TRUE(backAtTheStart(w, tray));
    }
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// Under openbox with a tray: the tray menu's "Add new site" and "About" open their dialog where the
// user works, wherever the program is (open on another workspace, minimised there, in the tray, or
// rolled up): the program comes to the user first, as "Open Harrowick" brings it, unless it is in the
// tray, where it stays (a dialog of a window in the tray opens on the workspace shown). With the
// window on screen the dialog opens over it, as before. The drop window is on every workspace: on
// the second one a link can be dropped on it, and its double-click brings the program there.
TEST_F(TrayDesktop, TheTrayMenusDialogsAndTheDropWindowAreWhereTheUserIs)
{
    const struct {
        const char* item;
        const char* dialog;
    } items[] = {{"TrayPopUpAddNewSite", "FormEditSite"}, {"TrayPopUpAbout", "FormAbout"}};
    for (const ProgramAway away : {ProgramAway::OpenElsewhere, ProgramAway::MinimisedElsewhere, ProgramAway::InTheTray,
                                   ProgramAway::RolledUp, ProgramAway::OnScreen}) {
        for (const auto& item : items) {
            SCOPED_TRACE(std::string(programAwayName(away)) + ", " + item.item);
            ASSERT_TRUE(sendAway(w, config, away));
            QAction* action = w->findChild<QAction*>(item.item);
            ASSERT_TRUE(action && action->isEnabled());
            bool seen = false;
            std::string where;
            bool mainInTray = false;
            ModalStep step(
                item.dialog,
                [&](QWidget* dialog) {
                    seen = waitForWm([&] { return whereTheUserIs(dialog->winId()); }, "the dialog where the user is", w,
                                     dialog);
                    where = whereItIs(dialog->winId());
                    mainInTray = !w->isVisible();
                    if (seen && away == ProgramAway::OnScreen) {
                        EXPECT_TRUE(waitForWm([&] { return dialogInFront(dialog, w); }, "the dialog over the window", w,
                                              dialog));
                    }
                    qobject_cast<QDialog*>(dialog)->reject();
                },
                false);
            QTimer::singleShot(0, action, &QAction::trigger);
            ASSERT_TRUE(QTest::qWaitFor([&] { return step.done(); }, 4 * kWait)) << "the dialog did not open";
            EXPECT_TRUE(seen) << where;
            EXPECT_EQ(mainInTray, away == ProgramAway::InTheTray) << "the tray's item moved the window in or out of the tray";
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWait));
            ASSERT_TRUE(backAtTheStart(w, tray));
        }
    }

    QWidget* drop = shownDropWindow(*w, *config);
    ASSERT_NE(drop, nullptr);
    EXPECT_TRUE(waitForWm([&] { return workspaceOf(drop->winId()) == kEveryWorkspace; }, "the drop window on every workspace", w))
        << whereItIs(drop->winId());
    ASSERT_TRUE(sendAway(w, config, ProgramAway::OpenElsewhere));
    EXPECT_TRUE(waitForWm([&] { return whereTheUserIs(drop->winId()); }, "the drop window where the user is", w))
        << whereItIs(drop->winId());
    EXPECT_EQ(workspaceOf(w->winId()), 0) << "the main window is not on its own workspace";
    ASSERT_TRUE(doubleClickWindow(drop));
    EXPECT_TRUE(waitForWm([&] { return whereTheUserIs(w->winId()) && !w->isMinimized(); },
                          "the program where the user is after the drop window's double-click", w))
        << whereItIs(w->winId());
    ASSERT_TRUE(backAtTheStart(w, tray));
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}

// Under openbox with a tray, "Minimize on close" on: the close box of a rolled-up window minimises
// it (to the task bar, or to the tray with "Hide when minimized" on), and after the window is back
// and rolled down the close box minimises it again: the program never holds it minimised on screen.
TEST_F(TrayDesktop, TheCloseBoxOfARolledUpWindowMinimisesIt)
{
    ASSERT_TRUE(config->Pref.minimize_on_close);
    const auto closeBox = [this] { return askWindowManager(w->winId(), "_NET_CLOSE_WINDOW", {uint32_t{0}, uint32_t{2}}); };
    for (const bool toTray : {false, true}) {
        SCOPED_TRACE(toTray ? "to the tray" : "to the task bar");
        config->Pref.minimize_to_tray = toTray;
        const auto minimised = [this, toTray] {
            const WmView view = wmView(w->winId());
            return toTray ? !w->isVisible() && view.state != "Normal" : view.hidden && view.state == "Iconic";
        };
        for (const bool rolledUp : {true, false}) {
            SCOPED_TRACE(rolledUp ? "rolled up" : "on screen");
            if (rolledUp) {
                ASSERT_TRUE(outOfSight(w, OutOfSight::RolledUp, true));
            }
            ASSERT_TRUE(closeBox());
            EXPECT_TRUE(waitForWm(minimised, "the window minimised by its close box", w)) << whereItIs(w->winId());
            ASSERT_TRUE(turnsThroughTheWindowManager(2));
            EXPECT_TRUE(w->isMinimized() || !w->isVisible());
            ASSERT_TRUE(backAtTheStart(w, tray));
            EXPECT_FALSE(w->isMinimized()) << "the window on screen is held minimised";
        }
    }
    EXPECT_TRUE(started.sink.boxes().empty()) << boxTexts(started.sink);
}
