#pragma once
// SIGTERM, SIGINT and SIGHUP turned into a Qt signal on the GUI thread, through a self-pipe: the
// signal handler only writes the signal number to a pipe, and a QSocketNotifier reads it in the
// event loop, where the program may shut down in order. SIGINT or SIGHUP that the program was
// started with ignored (a background job, nohup) stays ignored; SIGTERM is always taken. One
// instance per process; GUI thread.

#include <QObject>

class QSocketNotifier;

namespace platform {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    // Gives each end signal back the action it had before (ignored, default or another handler),
    // then closes the pipe.
    ~TerminationSignals() override;

    // False when the pipe or the handlers could not be installed (nothing is left installed then),
    // or when another instance is there.
    bool installed() const { return m_installed; }

    // For a wait that does not run the event loop: the last signal number that came since the
    // last look, 0 when none did. A signal taken here is not emitted.
    int takePending();

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
    bool m_ownsPipe = false;
};

} // namespace platform
