// The view of a big page's changes in the embedded browser: the time from the command (the page
// view of the site) to its first change in view, and where it goes.
//
//   QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 build/bench/hw_pageview_bench
//       [--mb 5] [--runs 3] [--images 20] [--image-delay 1000]
//
// A documentation page of about `mb` MB and a copy with 250 blocks edited are generated and
// compared as a check compares them (timed on its own: the check does this, not the view); the
// highlighted page is stored as the site's difference page in a fresh data file. The page shows
// `images` images spread through it, which a server of this process on 127.0.0.1 answers after
// `image-delay` ms each, as a site far away would. Then the site is viewed `runs` times in a page
// view of 1000 by 700 pixels. Printed per run, in milliseconds from the command: the command's
// own steps done (texts loaded, styles filled in, page file written), the change marks known
// (Next usable), the first change in view (the page scrolled to it) and the page loaded whole
// (its images included).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "../BenchHome.h"
#include "app/messages/MainWindowLocks.h"
#include "app/forms/HelpScheme.h"
#include "app/forms/WebBrowserPanel.h"
#include "app/page/PageComparison.h"
#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"
#include "platform/MessageSink.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Answers every request with a small GIF image, `delayMs` after the request came.
class SlowImageServer : public QTcpServer {
public:
    explicit SlowImageServer(int delayMs) : m_delayMs(delayMs)
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection())
                QTimer::singleShot(m_delayMs, socket, [socket] { answer(socket); });
        });
    }

private:
    static void answer(QTcpSocket* socket)
    {
        static const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(gif.size()) + "\r\n\r\n" + gif);
        socket->disconnectFromHost();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
    int m_delayMs;
};

// A manual page of about `bytes` bytes (headings, paragraphs, code, tables, link lists, and
// `images` images from `imageBase`) and the same page with `edits` of its blocks edited.
std::pair<std::string, std::string> documentation(size_t bytes, int edits, int images, const std::string& imageBase)
{
    static const char* const words[] = {"the", "of", "and", "to", "in", "is", "that", "for", "it", "as",
                                        "with", "be", "by", "on", "not", "this", "function", "parameter",
                                        "returns", "value", "object", "string", "index", "buffer", "option"};
    std::mt19937 rnd(52);
    auto text = [&](int n) {
        std::string t;
        for (int i = 0; i < n; ++i)
            t += std::string(i ? " " : "") + words[rnd() % std::size(words)];
        return t;
    };
    std::vector<std::string> blocks;
    size_t total = 0;
    for (int i = 0; total < bytes; ++i) {
        const std::string t = text(5 + static_cast<int>(rnd() % 36));
        const std::string n = std::to_string(i);
        std::string b;
        switch (rnd() % 4) {
        case 0: b = "<h2 id=\"s" + n + "\">Section " + n + ": " + t.substr(0, 40) + "</h2>\n"; break;
        case 1: b = "<pre class=\"programlisting\">if (a &lt; b)\n" + t + "</pre>\n"; break;
        case 2: b = "<ul><li><a href=\"ch" + n + ".html\">" + t.substr(0, 30) + "</a></li><li>" + t + "</li></ul>\n"; break;
        default: b = "<p class=\"para\">" + t + " <code>" + words[rnd() % std::size(words)] + "</code>.</p>\n"; break;
        }
        total += b.size();
        blocks.push_back(std::move(b));
    }
    for (int k = 0; k < images; ++k)
        blocks[blocks.size() * k / images] += "<p><img src=\"" + imageBase + std::to_string(k) +
                                               ".gif\" alt=\"figure\"></p>\n";
    std::vector<std::string> edited = blocks;
    for (int k = 0; k < edits; ++k) {
        std::string& b = edited[rnd() % edited.size()];
        b.replace(b.find("</"), 0, " an edited word");
    }
    const std::string head = "<!DOCTYPE html><html><head><title>Manual</title></head><body>\n";
    const std::string tail = "</body></html>\n";
    std::string oldPage = head, newPage = head;
    for (size_t i = 0; i < blocks.size(); ++i) {
        oldPage += blocks[i];
        newPage += edited[i];
    }
    return {oldPage + tail, newPage + tail};
}

// Runs the event loop until `done` holds or `ms` have passed; false on the time-out.
template <typename Done>
bool waitFor(Done done, int ms = 120000)
{
    const Clock::time_point start = Clock::now();
    while (!done()) {
        if (msSince(start) > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

int scrollY(QWebEnginePage* page)
{
    int y = -1;
    bool done = false;
    page->runJavaScript("window.scrollY", [&](const QVariant& v) {
        y = v.toInt();
        done = true;
    });
    waitFor([&] { return done; });
    return y;
}

struct Run {
    double command = 0, marks = 0, inView = 0, loaded = 0;
};

bool viewOnce(WebBrowserPanel& panel, TrackedSite* site, Run& run)
{
    QWebEnginePage* page = panel.web()->page();
    auto* next = panel.findChild<QToolButton*>("ButtonNextChange");
    bool loaded = false, finished = false;
    auto onLoad = QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    auto onEnd = QObject::connect(&panel, &WebBrowserPanel::viewFinished, [&](int, bool) { finished = true; });
    const Clock::time_point start = Clock::now();
    panel.ViewSite(site, false, false);
    run.command = msSince(start);
    auto note = [&] {
        if (loaded && run.loaded == 0)
            run.loaded = msSince(start);
        if (next->isEnabled() && run.marks == 0)
            run.marks = msSince(start);
    };
    bool ok = waitFor([&] {
        note();
        return finished && run.marks > 0;
    });
    ok = ok && waitFor([&] {
        note();
        return scrollY(page) > 0;
    });
    run.inView = msSince(start);
    ok = ok && waitFor([&] {
        note();
        return loaded;
    });
    QObject::disconnect(onLoad);
    QObject::disconnect(onEnd);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    int mb = 5, runs = 3, images = 20, imageDelay = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const int value = std::max(0, std::atoi(argv[i + 1]));
        if (arg == "--mb")
            mb = std::max(1, value);
        else if (arg == "--runs")
            runs = std::max(1, value);
        else if (arg == "--images")
            images = value;
        else if (arg == "--image-delay")
            imageDelay = value;
    }
    const std::optional<BenchHome> home = makeBenchHome(fs::temp_directory_path(), "hw-pageview", HW_TEMPLATE_FILE);
    if (!home)
        return 1;
    platform::RecordingMessageSink sink;
    platform::setMessageSink(&sink);

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    registerHelpScheme();
    QApplication app(argc, argv);
    SlowImageServer imageServer(imageDelay);
    const std::string imageBase = "http://127.0.0.1:" + std::to_string(imageServer.serverPort()) + "/figure";
    auto [oldPage, newPage] = documentation(static_cast<size_t>(mb) * 1000 * 1000, 250, images, imageBase);
    PageComparisonResult compared;
    std::string error;
    const Clock::time_point compareStart = Clock::now();
    PageRevision newRevision{std::move(newPage), "utf-8"};
    PageRevision oldRevision{std::move(oldPage), "utf-8"};
    if (!comparePageRevisions("http://127.0.0.1:9/manual.html", std::move(newRevision), std::move(oldRevision),
                              PageAnalysisOptions{}, compared, &error)) {
        std::fprintf(stderr, "comparison failed: %s\n", error.c_str());
        return 1;
    }
    const double compareMs = msSince(compareStart);
    int status = 0;
    {
        Configuration config(home->folders);
        if (config.startUp() != 0 || !config.loadPreferences() || !config.loadSites())
            return 1;
        config.Pref.mark_as_read_delay = 600;
        config.Pref.scroll_to_first_change = true;
        auto site = std::make_unique<TrackedSite>();
        config.setNewSiteDefaults(site.get());
        site->name = "Manual";
        site->url = "http://127.0.0.1:9/manual.html";
        {
            DbLockGuard lock(config, __FILE__, __LINE__);
            site->last_downloaded = compared.newContent;
            site->last_diff = compared.page;
            if (!config.DB_insertSite(site.get()) || !config.DB_updateSiteLastDownloaded(site.get()))
                return 1;
        }
        site->clearPageTexts();
        std::printf("difference page %.1f MB with %d changes and %d images (%d ms each); comparison and markup "
                    "(done by the check) %.0f ms\n",
                    compared.page.size() / 1e6, compared.changeCount, images, imageDelay, compareMs);

        MainWindowLocks locks(config);
        WebBrowserPanel panel(config, locks, WebBrowserHooks{}, nullptr);
        panel.resize(1000, 700);
        panel.show();
        panel.createBrowser();
        std::printf("run | command done | marks known (Next usable) | first change in view | page loaded whole  (ms)\n");
        for (int r = 1; r <= runs; ++r) {
            Run run;
            if (!viewOnce(panel, site.get(), run)) {
                std::fprintf(stderr, "run %d: the view did not reach its first change\n", r);
                status = 1;
                break;
            }
            std::printf("%3d | %12.0f | %25.0f | %20.0f | %17.0f\n", r, run.command, run.marks, run.inView, run.loaded);
        }
    }
    std::error_code ignored;
    fs::remove_all(home->dir, ignored);
    return status;
}
