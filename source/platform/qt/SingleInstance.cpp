#include "platform/qt/SingleInstance.h"

#include <cerrno>
#include <csignal>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace platform {

namespace {

constexpr int CONNECT_TIMEOUT_MS = 1000;
constexpr int GUARD_TIMEOUT_MS = 5000;
// A later start looks again this often whether the answer came, the instance is still starting
// or it has ended.
constexpr std::chrono::milliseconds WAIT_SLICE{200};
const char ACTIVATE_REQUEST[] = "activate\n";
const char ACTIVATE_ANSWER[] = "ok\n";

} // namespace

SingleInstance::SingleInstance(const QString& identifier, QObject* parent)
    : QObject(parent)
    , m_serverName(identifier + "-" + QString::number(getuid()))
    , m_lockBase(QDir::tempPath() + "/" + m_serverName)
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim(const std::function<bool()>& stopWaiting)
{
    using Clock = std::chrono::steady_clock;
    m_otherSilent = false;
    m_otherWasStarting = false;
    m_waitStopped = false;
    // Two starts at the same moment must not both find no one and then remove each other's
    // socket: the probe and the listen happen under a lock file. Without the lock (it could not
    // be taken in time) the start goes on as before. The wait for an answer holds no such lock.
    const auto takeOverGuarded = [this] {
        QLockFile guard(m_lockBase + ".lock");
        guard.tryLock(GUARD_TIMEOUT_MS);
        return takeOver();
    };
    if (takeOverGuarded())
        return true;

    // A live instance holds the lock: ask it to come forward. It answers once its event loop has
    // taken the request, which may be long after it began to listen.
    const Clock::time_point begun = Clock::now();
    // Since when the instance has been seen running, its start over (false: still starting).
    bool running = false;
    Clock::time_point runningSince = begun;
    QLocalSocket probe;
    bool asked = false;
    for (;;) {
        if (stopWaiting && stopWaiting()) {
            probe.abort();
            m_waitStopped = true;
            return false;
        }
        if (!asked) {
            probe.connectToServer(m_serverName);
            if (probe.waitForConnected(CONNECT_TIMEOUT_MS)) {
                probe.write(ACTIVATE_REQUEST);
                probe.waitForBytesWritten(CONNECT_TIMEOUT_MS);
                asked = true;
            } else {
                probe.abort();
            }
        }
        if (asked) {
            if (probe.waitForReadyRead(static_cast<int>(WAIT_SLICE.count()))) {
                probe.disconnectFromServer();
                return false;
            }
            if (probe.state() != QLocalSocket::ConnectedState) {
                // Closed without an answer: the instance may have ended.
                probe.abort();
                asked = false;
            }
        }
        if (!asked) {
            // Nobody listens (yet, or any more). When the instance has ended, this start is the
            // instance now.
            if (takeOverGuarded())
                return true;
            std::this_thread::sleep_for(WAIT_SLICE);
        }
        const Clock::time_point now = Clock::now();
        if (heldByLiveProcess(m_lockBase + ".starting")) {
            running = false;
            if (now - begun >= m_startingWait) {
                m_otherWasStarting = true;
                break;
            }
        } else {
            if (!running) {
                running = true;
                runningSince = now;
            }
            if (now - runningSince >= m_runningWait)
                break;
        }
    }
    probe.abort();
    qWarning("SingleInstance: the running instance did not answer (%s)",
             m_otherWasStarting ? "its start is not over" : "it has started");
    m_otherSilent = true;
    return false;
}

bool SingleInstance::takeOver()
{
    auto holder = std::make_unique<QLockFile>(m_lockBase + ".instance");
    holder->setStaleLockTime(0); // only a dead holder makes it stale, never its age
    if (!holder->tryLock(0))
        return false;
    // No instance holds it: whatever is on the socket name is not one of ours, so it is replaced.
    m_holder = std::move(holder);
    auto starting = std::make_unique<QLockFile>(m_lockBase + ".starting");
    starting->setStaleLockTime(0);
    if (starting->tryLock(0))
        m_starting = std::move(starting);
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        qWarning("SingleInstance: cannot listen on %s: %s", qPrintable(m_serverName),
                 qPrintable(m_server->errorString()));
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::markStarted()
{
    m_starting.reset();
    m_started = true;
    if (m_activationHeld) {
        m_activationHeld = false;
        emit activationRequested();
    }
}

bool SingleInstance::heldByLiveProcess(const QString& path)
{
    QLockFile file(path);
    qint64 pid = 0;
    QString hostName;
    QString appName;
    if (!file.getLockInfo(&pid, &hostName, &appName) || pid <= 0)
        return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
            if (!socket->readAll().contains("activate"))
                return;
            // The answer first, so that the later start ends whatever the request leads to. That
            // start may have gone already (it gave up, or was ended): the write must not raise
            // SIGPIPE, whatever the process does with that signal.
            const qintptr descriptor = socket->socketDescriptor();
            if (descriptor >= 0) {
                [[maybe_unused]] ssize_t sent =
                    ::send(static_cast<int>(descriptor), ACTIVATE_ANSWER, sizeof ACTIVATE_ANSWER - 1, MSG_NOSIGNAL);
            }
            socket->disconnectFromServer();
            // Before the start is over nothing would take the request yet, so it waits for
            // markStarted(). Otherwise it is handled from the event loop, never inside this
            // socket's handler: the handling may run a loop of its own (a question), in which
            // this connection ends.
            if (m_started)
                QMetaObject::invokeMethod(this, [this] { emit activationRequested(); }, Qt::QueuedConnection);
            else
                m_activationHeld = true;
        });
    }
}

} // namespace platform
