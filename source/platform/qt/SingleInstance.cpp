#include "platform/qt/SingleInstance.h"

#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace platform {

namespace {

constexpr int CONNECT_TIMEOUT_MS = 1000;
constexpr int ANSWER_TIMEOUT_MS = 2000;
const char ACTIVATE_REQUEST[] = "activate\n";
const char ACTIVATE_ANSWER[] = "ok\n";

} // namespace

SingleInstance::SingleInstance(const QString& identifier, QObject* parent)
    : QObject(parent)
    , m_serverName(identifier + "-" + QString::number(getuid()))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    // Two starts at the same moment must not both find no one and then remove each other's
    // socket: the probe and the listen happen under a lock file. Without the lock (it could not
    // be taken in time) the start goes on as before.
    QLockFile guard(QDir::tempPath() + "/" + m_serverName + ".lock");
    guard.tryLock(5000);
    m_otherSilent = false;
    auto holder = std::make_unique<QLockFile>(QDir::tempPath() + "/" + m_serverName + ".instance");
    holder->setStaleLockTime(0); // only a dead holder makes it stale, never its age
    if (!holder->tryLock(0)) {
        // A live instance holds it: ask it to come forward.
        QLocalSocket probe;
        probe.connectToServer(m_serverName);
        if (probe.waitForConnected(CONNECT_TIMEOUT_MS)) {
            probe.write(ACTIVATE_REQUEST);
            probe.waitForBytesWritten(CONNECT_TIMEOUT_MS);
            // The running instance answers once its event loop has taken the request.
            if (probe.waitForReadyRead(ANSWER_TIMEOUT_MS)) {
                probe.disconnectFromServer();
                return false;
            }
            probe.disconnectFromServer();
        }
        qWarning("SingleInstance: the running instance did not answer");
        m_otherSilent = true;
        return false;
    }
    // No instance holds it: whatever is on the socket name is not one of ours, so it is replaced.
    m_holder = std::move(holder);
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

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
            if (socket->readAll().contains("activate")) {
                emit activationRequested();
                socket->write(ACTIVATE_ANSWER);
                socket->flush();
            }
        });
    }
}

} // namespace platform
