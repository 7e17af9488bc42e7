/*
 * Runs one command of the window from start to finish in a process of its own and prints one
 * result line. It prepares a separate home folder and data file, starts the program offscreen,
 * lets the window settle, has the command planned and then times it. Time is kept by the
 * application object, which records the window's activity, while a 10 ms timer that does not count
 * as activity looks for the end. The environment has to be set before the application object
 * exists, and the data file written before the program starts.
 */
#include "CommandRun.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <QEventLoop>
#include <QInputDialog>
#include <QTimer>

#include "../BenchHome.h"
#include "CommandData.h"
#include "CommandPlans.h"
#include "LocalPageServer.h"
#include "WindowTurns.h"
#include "app/ProgramStart.h"
#include "app/forms/FormMainSrc.h"
#include "platform/Folders.h"
#include "platform/MessageSink.h"
#include "platform/OnlineState.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Gives the sites the state in which the command has something to change. Keys not named here keep
// the default, every 7th site unread, and no follow-up marks.
SiteMarks marksFor(const std::string& key)
{
    SiteMarks marks;
    if (key == "read-list" || key == "read-tree" || key == "read-listed")
        marks.unread = SiteMarks::AllUnread; // every site has to change
    else if (key == "unread-list" || key == "unread-tree")
        marks.unread = SiteMarks::NoneUnread;
    marks.followUp = key == "followup-off";
    return marks;
}

// windowMs runs to the window's last activity, commandMs to the return of `give`, and gapMs is the
// longest single event. `idle` stays false when the cap ended the run.
struct Timing {
    double windowMs = 0;
    double commandMs = 0;
    double gapMs = 0;
    bool idle = false;
};

// Answers the text box the command opens with `answer`; the account of the window's time starts
// at its OK.
class TextBoxAnswer {
public:
    // The box is looked for every 5 ms because it appears only while the command is already
    // running. The timer's lambda holds `this`, the application and the window, so they must stay
    // in place while it polls.
    TextBoxAnswer(WindowTurns& app, TFormMain& window, QString answer)
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this, &app, &window, answer] {
            auto* box = window.findChild<QInputDialog*>("AskTextDialog");
            if (!box || !box->isVisible())
                return;
            // Stopped first, so that the box is answered once even if accepting it lets further
            // events run.
            m_poll.stop();
            box->setTextValue(answer);
            // Taken before accept(), so that the work the OK sets off is part of the measured
            // time.
            m_acceptedAt = Clock::now();
            app.restart(*m_acceptedAt);
            box->accept();
        });
        m_poll.start();
    }
    std::optional<Clock::time_point> acceptedAt() const { return m_acceptedAt; }

private:
    QTimer m_poll;
    std::optional<Clock::time_point> m_acceptedAt;
};

// Gives the command as one event of the loop and runs the loop until the window is idle (or,
// during a round, until it turned and two seconds more passed), at most `cap`.
Timing measure(const CommandScene& scene, const CommandPlan& plan, std::chrono::seconds cap)
{
    Timing timing;
    QEventLoop loop;
    QObject runner;
    std::optional<TextBoxAnswer> answer;
    Clock::time_point start = Clock::now();
    Clock::time_point returned = start;
    bool ran = false;
    scene.app.restart(start);
    // Started from the loop rather than called directly, so that the command is one event like a
    // user's click. `runner` ties the call to this function's lifetime.
    QTimer::singleShot(0, &runner, [&] {
        start = Clock::now();
        scene.app.restart(start);
        if (plan.answer)
            answer.emplace(scene.app, scene.window, *plan.answer);
        plan.give();
        returned = Clock::now();
        // With a text box, the time before its OK is opening and typing, not the command's work,
        // and is left out of both times.
        if (answer && answer->acceptedAt())
            start = *answer->acceptedAt();
        scene.app.markTurn(returned);
        ran = true;
    });
    const QMetaObject::Connection tick = QObject::connect(&scene.watch, &QTimer::timeout, [&] {
        // The command may run an event loop of its own, in which these ticks arrive too; they must
        // not end the measurement before `give` has returned.
        if (!ran)
            return;
        const Clock::time_point now = Clock::now();
        // The 300 ms of quiet only detect the end and are not part of the result: with a return
        // after 40 ms and a last activity at 180 ms, commandMs is 40 and windowMs 180.
        if (plan.duringRound ? scene.app.turned() && now - returned >= 2s : now - scene.app.lastActivity() >= 300ms) {
            timing.idle = true;
            loop.quit();
        } else if (now - start >= cap) {
            loop.quit();
        }
    });
    loop.exec();
    QObject::disconnect(tick);
    timing.commandMs = msBetween(start, returned);
    // The maximum covers a window that did nothing after the command returned, so windowMs is not
    // below commandMs.
    timing.windowMs = plan.duringRound ? msBetween(start, scene.app.turnedAt())
                                       : msBetween(start, std::max(returned, scene.app.lastActivity()));
    timing.gapMs = std::chrono::duration<double, std::milli>(scene.app.longestEvent()).count();
    return timing;
}

// Everything talks to 127.0.0.1 directly, and the window paints into memory.
void prepareEnvironment(const std::string& tmp)
{
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1); // the drag's platform part ends at once there
    // The final 0 keeps a value the caller has set; the other settings replace theirs.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("TMPDIR", tmp.c_str(), 1); // the single-instance socket stays apart
}

} // namespace

const std::vector<BenchCommand>& benchCommands()
{
    static const std::vector<BenchCommand> commands = {
        {"drag-all", "drag of all rows of \"Tracked sites\" onto a group"},
        {"drag-group", "drag of one group's rows (\"Big B\", 20 %) onto another"},
        {"read-list", "mark as read, all rows selected"},
        {"unread-list", "mark as unread, all rows selected"},
        {"read-tree", "mark as read from the tree (\"Tracked sites\")"},
        {"unread-tree", "mark as unread from the tree (\"Tracked sites\")"},
        {"read-listed", "Ctrl+Shift+A under \"Unread sites\", one row chosen"},
        {"followup-on", "follow-up on, all rows selected"},
        {"followup-off", "follow-up off, all rows under \"Follow-up\""},
        {"schedule", "change schedule, all rows selected"},
        {"check", "Check of all rows (queued, no answer)"},
        {"rename", "rename of a group (\"Big A\", 30 %)"},
        {"merge", "merge of two groups (\"Big B\" renamed \"Big A\")"},
        {"drag-round", "drag of all rows during a round"},
    };
    return commands;
}

// Comes back only on failure, with 1; a finished run leaves through _exit().
int runBenchCommand(int argc, char** argv, const std::string& key, int sites, const std::string& dir,
                    int capSeconds)
{
    std::optional<BenchHome> home = makeBenchHome(dir, "home", HW_DATA_DIR "/hrwick.def");
    if (!home) {
        std::fprintf(stderr, "could not make the benchmark's home in %s\n", dir.c_str());
        return 1;
    }
    prepareEnvironment(home->dir.string());
    platform::setProgramFolder(HW_DATA_DIR);
    platform::RecordingMessageSink sink; // every question is answered Yes
    sink.setAnswer(true);
    platform::setMessageSink(&sink);
    LocalPageServer server;
    const StoreFolders folders{home->folders.appDataFolder, std::string(HW_DATA_DIR) + "/"};
    // listen() comes first because the sites' addresses contain the port it obtained.
    if (!server.listen() || !generateBenchData(folders, sites, server.port(), marksFor(key))) {
        std::fprintf(stderr, "could not listen on 127.0.0.1 or generate the data file\n");
        return 1;
    }

    WindowTurns app(argc, argv);
    platform::ManualOnlineState online; // online, whatever the machine's reachability reports say
    online.setOnline(true);
    ProgramStart program;
    StartOptions options;
    options.instanceName.clear();
    options.catchSignals = false;
    options.online = &online;
    options.unattendedEndLimit = std::chrono::milliseconds(0);
    if (program.start(options)) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    TFormMain& window = *program.window();
    window.setSchedulerInterval(24 * 3600 * 1000); // nothing is queued but by the commands
    window.resize(1200, 800);
    window.show();
    QTimer watch;
    watch.setInterval(10);
    // Without this the watch's own ticks would count as activity and the window would not become
    // quiet.
    app.ignore(&watch);
    watch.start();
    // The tray icon's animation turns every 700 ms while unread sites exist: no part of a command.
    app.ignoreTimersOf("QtTrayIcon");
    const CommandScene scene{app, watch, program, window, server, sites};
    // The window shown and its browser made before anything is measured.
    if (!settle(scene, 500ms, 3s, 120s))
        std::fprintf(stderr, "the window did not settle after its start\n");
    std::optional<CommandPlan> plan = planCommand(scene, key);
    if (!plan)
        return 1;
    // A running round keeps the window busy, so waiting for quiet would only use up the 60
    // seconds.
    if (!plan->duringRound)
        settle(scene, 300ms, 0ms, 60s);
    // Flushed at once, so that whoever reads the output can tell the set-up from the measured
    // part.
    std::printf("ready\n");
    std::fflush(stdout);
    const Timing timing = measure(scene, *plan, std::chrono::seconds(capSeconds));
    // Asked for after the timing, so the counting and the queries do not add to it.
    std::string outcome = plan->outcome();
    if (plan->roundNote)
        outcome += "; " + plan->roundNote();
    // Questions were answered Yes without being shown; adding their texts tells which ones the
    // command asked.
    for (const auto& box : sink.boxes())
        outcome += "; box \"" + box.text + "\"";
    // In order: window, command and gap in milliseconds, 1 for idle or 0 for the cap, the rows,
    // then the outcome after the bar.
    std::printf("result %.1f %.1f %.1f %d %d | %s\n", timing.windowMs, timing.commandMs, timing.gapMs,
                timing.idle ? 1 : 0, plan->rows, outcome.c_str());
    // _exit() does not flush the standard streams, so the result would be lost in a pipe without
    // this.
    std::fflush(stdout);
    std::fflush(stderr);
    // Ends the process without running destructors or exit handlers, so closing the program is not
    // part of the run.
    _exit(0);
}
