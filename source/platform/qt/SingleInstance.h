#pragma once
// One running program per user. The first start listens on a local socket named after the
// identifier and the user id; a later start connects to it, asks the first to come forward and
// ends. The first answers "ok" as soon as it reads the request, before anything handles it: the
// handling may wait for the user (a dialog it closes asks "Save changes?"), and the later start
// must not wait with it; an answer to a start that has gone does no harm. The instance also
// holds a lock file for its lifetime: when no live process holds it, the socket (left behind by a
// program that died, or held by something that is not an instance) is taken over. GUI thread only.
//
// The first answers only from its event loop, which mostly runs once its start is over; a start can
// take long (a loaded machine, a big data file, a schema upgrade). So the instance holds a second
// lock file from its claim until markStarted(), and a later start waits for the answer as long as
// the first is still starting (up to the starting limit), then up to the running limit. When the
// first ends meanwhile, the later start becomes the instance. A request answered before
// markStarted() (the loop turns during a box or the upgrade notice of the start) is held and
// delivered by markStarted(), once the window it brings forward is up.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace platform {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // How long a later start waits for the answer while the first is still starting (a schema
    // upgrade of a big file can take minutes), and once it runs (a busy but healthy window
    // answers well within it).
    static constexpr std::chrono::milliseconds STARTING_WAIT = std::chrono::minutes(3);
    static constexpr std::chrono::milliseconds RUNNING_WAIT = std::chrono::seconds(20);

    // `identifier` is "lintwell" in the program; tests use their own.
    explicit SingleInstance(const QString& identifier, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The per-user socket name: identifier + "-" + the user id.
    QString serverName() const { return m_serverName; }

    // The limits of claim()'s wait for a running instance's answer.
    void setWaitLimits(std::chrono::milliseconds starting, std::chrono::milliseconds running)
    {
        m_startingWait = starting;
        m_runningWait = running;
    }

    // True when this process is now the one instance (listening). False when another instance
    // answered: it has been asked to come forward and this process should end. A failure to
    // listen for another reason is logged and counts as the one instance, so the program still
    // starts. Waits for the answer within the limits above, or until `stopWaiting` (asked a few
    // times a second) says that the process is to end (a SIGTERM, say): then false as well, with
    // waitStopped().
    bool claim(const std::function<bool()>& stopWaiting = {});

    // The instance's start is over and its event loop runs: a later start need no longer wait
    // long for the answer, and requests are delivered from now on, a held one at once.
    void markStarted();

    // After a claim() that returned false: the running instance did not answer in time (it may
    // hang), so it was probably not brought forward and the user should be told.
    bool otherInstanceSilent() const { return m_otherSilent; }
    // With otherInstanceSilent(): the silent instance had not finished its start.
    bool otherInstanceWasStarting() const { return m_otherWasStarting; }
    // After a claim() that returned false: `stopWaiting` ended the wait for the answer.
    bool waitStopped() const { return m_waitStopped; }

signals:
    // A later start asked this instance to come forward; never before markStarted(). Emitted
    // from the event loop once the answer has gone.
    void activationRequested();

private:
    // Under the guard lock: takes the instance lock and the socket when no live process holds
    // the lock. True when this process is now the instance.
    bool takeOver();
    void acceptConnections();
    // Whether a live process holds the lock file `path`; its content is only read.
    static bool heldByLiveProcess(const QString& path);

    QString m_serverName;
    QString m_lockBase; // the lock files' path without their endings
    QLocalServer* m_server = nullptr;
    // Held for as long as this process is the instance: whether anyone holds it tells a running
    // instance from a socket that merely exists (left behind, or taken by something else).
    std::unique_ptr<QLockFile> m_holder;
    // Held from the claim until markStarted(): a later start waits longer meanwhile.
    std::unique_ptr<QLockFile> m_starting;
    std::chrono::milliseconds m_startingWait = STARTING_WAIT;
    std::chrono::milliseconds m_runningWait = RUNNING_WAIT;
    bool m_started = false;         // markStarted() ran
    bool m_activationHeld = false;  // a request came before it
    bool m_otherSilent = false;
    bool m_otherWasStarting = false;
    bool m_waitStopped = false;
};

} // namespace platform
