#pragma once
// Doubles and a fixture for the main window's tests: a tray icon whose looks the test reads, a
// details viewer that records what it is handed, a message sink that watches the list locks, and
// a start of the real program in-process (temporary HOME, recording message sink, no
// single-instance guard, no signal handlers).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLocalSocket>
#include <QMenu>
#include <QTimer>
#include <QtTest/QTest>

#include "GuiTestApp.h"
#include "app/ProgramStart.h"
#include "app/forms/StatusDetailsViewer.h"
#include "app/forms/TrayIcon.h"
#include "app/messages/MainWindowLocks.h"
#include "common/ScopedEnv.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"
#include "platform/OnlineState.h"

class FilePicker;
class TCheckThread;
class ThreadInfo;

class FakeTrayIcon : public TrayIcon {
public:
    bool available = true;
    bool visible = false;
    bool enabled = true;
    TrayLook current;
    QMenu* menu = nullptr;

    bool isAvailable() const override { return available; }
    // Called with every setVisible (the window's end hides the icon).
    std::function<void(bool)> onSetVisible;
    void setVisible(bool v) override
    {
        visible = v;
        if (onSetVisible)
            onSetVisible(v);
    }
    bool isVisible() const override { return visible; }
    void setEnabled(bool e) override { enabled = e; }
    bool isEnabled() const override { return enabled; }
    void setLook(const TrayLook& look) override { current = look; }
    TrayLook look() const override { return current; }
    void setToolTip(const QString&) override {}
    void setMenu(QMenu* m) override { menu = m; }
    // The user clicks the icon.
    void click() { notifyActivated(); }
};

class RecordingDetailsViewer : public StatusDetailsViewer {
public:
    struct Shown {
        QString caption;
        QString text;
    };
    std::vector<Shown> shown;
    void showDetails(QWidget*, const QString& caption, const QString& text) override
    {
        shown.push_back({caption, text});
    }
};

// Records each box with the holders of the window's list locks at the moment it comes, runs
// `whileAsked` while it is open (as the loop of a real box would run what comes meanwhile) and
// answers questions "Yes".
class LockWatchingSink : public platform::MessageSink {
public:
    explicit LockWatchingSink(MainWindowLocks& locks) : m_locks(locks) {}
    struct Box {
        platform::MessageKind kind;
        std::string text;
        std::string sitesHolder;
        std::string gridHolder;
    };
    bool show(platform::MessageKind kind, const std::string&, const std::string& text) override
    {
        boxes.push_back({kind, text, m_locks.sitesHolder(), m_locks.gridHolder()});
        if (whileAsked)
            whileAsked();
        return true;
    }
    std::vector<Box> boxes;
    std::function<void()> whileAsked; // runs while a box is open

private:
    MainWindowLocks& m_locks;
};

class Configuration;
class TrackedSite;

// Stores a new enabled site with the configuration's defaults in `group` (named `name`) and puts
// it at the head of the site list; the test fails when the insert does.
TrackedSite* addStoredSite(Configuration& cfg, const std::string& url, const std::string& group = "News",
                           const std::string& name = "");

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program with `arguments`; the window has run init() and INIT_APPLICATION is
    // posted but not yet handled. Fails the test when the start does not reach the event loop.
    ProgramStart* start(const QStringList& arguments = {});
    // Handles what is posted so far (INIT_APPLICATION first).
    void spin();
    // Rebuilds the group tree of the current window and shows the node at the top-level `row`,
    // or the group `path`; then handles what that posted.
    void showTopNode(int row);
    void showGroup(const std::string& path);
    // Ends the current program object (window and configuration).
    void stop() { m_program.reset(); }
    // Ends the current program and gives the next start a data file and local sockets of its own
    // (a new temporary HOME and TMPDIR), with no box recorded yet.
    void freshHome();

    std::unique_ptr<hwtest::TempHome> m_home;
    std::unique_ptr<hwtest::ScopedEnv> m_tmp; // local sockets go under TMPDIR
    platform::RecordingMessageSink m_sink;
    std::unique_ptr<platform::ScopedMessageSink> m_scopedSink;
    FakeTrayIcon m_tray;
    platform::ManualOnlineState m_online;
    RecordingDetailsViewer m_viewer;
    // Set before start(): the program's own details window instead of m_viewer.
    bool m_programDetailsViewer = false;
    // Set before start(): the check each worker runs, and whether SIGTERM/SIGINT end the window.
    std::function<void(TCheckThread&, ThreadInfo&)> m_checkBody;
    bool m_catchSignals = false;
    // Set before start(): the single-instance guard's name; empty, none.
    QString m_instanceName;
    FilePicker* m_importPicker = nullptr; // the import wizard's dialogs; null: the desktop's own
    std::unique_ptr<ProgramStart> m_program;
};

// Waits until the window has drawn what waited for its next redraw (the queue's counts in the
// status bar, the rows of checked sites); false when its RedrawTimer still runs after the guard.
inline bool waitForRedraw(const QObject& window)
{
    auto* timer = window.findChild<QTimer*>("RedrawTimer");
    return timer && QTest::qWaitFor([timer] { return !timer->isActive(); }, EVENT_WAIT_MS);
}

// Ends from outside the window, as the desktop sends them. The application is told to quit and
// its loop runs until it ends; false when a minute passed without an end (the quit was refused).
inline bool quitApplicationAndWait()
{
    bool gaveUp = false;
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QTimer ceiling;
    ceiling.setSingleShot(true);
    QObject::connect(&ceiling, &QTimer::timeout, [&gaveUp] {
        gaveUp = true;
        QCoreApplication::exit(1);
    });
    ceiling.start(60000);
    QCoreApplication::exec();
    return !gaveUp;
}

// The session manager's request to save before the user logs out. Its object cannot be made
// outside Qt; the window's end does not read it, so any storage stands in for it.
inline bool requestSessionSave()
{
    alignas(std::max_align_t) static char manager[256];
    return QMetaObject::invokeMethod(QCoreApplication::instance(), "commitDataRequest", Qt::DirectConnection,
                                     QGenericArgument("QSessionManager&", manager));
}

// Asks the instance listening on `serverName` to come forward, as a later start does, and returns
// its answer; the event loop runs meanwhile, so an instance of this process answers too.
inline QByteArray askToComeForward(const QString& serverName)
{
    QLocalSocket later;
    later.connectToServer(serverName);
    if (!later.waitForConnected(EVENT_WAIT_MS))
        return {};
    later.write("activate\n");
    later.flush();
    QByteArray answer;
    // No answer within the limit returns what came, empty: the caller's check then fails.
    (void)QTest::qWaitFor([&] { return !(answer += later.readAll()).isEmpty(); }, EVENT_WAIT_MS);
    return answer;
}

// Runs `step` on the first modal dialog named `name` that comes up, then stops looking.
class WhenModal {
public:
    WhenModal(const char* name, std::function<void(QWidget*)> step) : m_name(name), m_step(std::move(step))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->objectName() != m_name)
                return;
            m_timer.stop();
            m_step(modal);
        });
        m_timer.start();
    }
    bool ran() const { return !m_timer.isActive(); }

private:
    QString m_name;
    std::function<void(QWidget*)> m_step;
    QTimer m_timer;
};
