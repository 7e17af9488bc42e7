#pragma once
// One running program per user. The first start listens on a local socket named after the
// identifier and the user id; a later start connects to it, asks the first to come forward and
// ends. The first answers "ok" once it has handled the request. A socket left behind by a
// program that died is found (nobody answers) and removed. GUI thread only.

#include <QObject>
#include <QString>

class QLocalServer;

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

signals:
    // A later start asked this instance to come forward.
    void activationRequested();

private:
    void acceptConnections();

    QString m_serverName;
    QLocalServer* m_server = nullptr;
};

} // namespace platform
