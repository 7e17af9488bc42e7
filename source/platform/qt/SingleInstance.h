#pragma once
// One running program per user. The first start listens on a local socket named after the
// identifier and the user id; a later start connects to it, asks the first to come forward and
// ends. The first answers "ok" once it has handled the request. The instance also holds a lock file
// for its lifetime: when no live process holds it, the socket (left behind by a program that died,
// or held by something that is not an instance) is taken over. GUI thread only.

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace platform {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `identifier` is "lintwell" in the program; tests use their own.
    explicit SingleInstance(const QString& identifier, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The per-user socket name: identifier + "-" + the user id.
    QString serverName() const { return m_serverName; }

    // True when this process is now the one instance (listening). False when another instance
    // answered: it has been asked to come forward and this process should end. A failure to
    // listen for another reason is logged and counts as the one instance, so the program still
    // starts.
    bool claim();

    // After a claim() that returned false: the running instance did not answer in time (it may
    // hang), so it was probably not brought forward and the user should be told.
    bool otherInstanceSilent() const { return m_otherSilent; }

signals:
    // A later start asked this instance to come forward.
    void activationRequested();

private:
    void acceptConnections();

    QString m_serverName;
    QLocalServer* m_server = nullptr;
    // Held for as long as this process is the instance: whether anyone holds it tells a running
    // instance from a socket that merely exists (left behind, or taken by something else).
    std::unique_ptr<QLockFile> m_holder;
    bool m_otherSilent = false;
};

} // namespace platform
