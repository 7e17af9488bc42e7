#include "platform/qt/TerminationSignals.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace platform {

namespace {

int g_pipe[2] = {-1, -1};

// The requests to end: the service manager's or kill's (SIGTERM), Ctrl+C (SIGINT) and the
// terminal that started the program closing (SIGHUP), whose default action would end the
// program without saving anything.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

void restoreDefaultActions()
{
    for (int signalNumber : kEndSignals)
        std::signal(signalNumber, SIG_DFL);
}

void onSignal(int signalNumber)
{
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a pending request; nothing more to say.
    [[maybe_unused]] ssize_t written = write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // one instance per process
    m_ownsPipe = true;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kEndSignals) {
        if (sigaction(signalNumber, &action, nullptr) != 0) {
            restoreDefaultActions();
            return;
        }
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    m_installed = true;
}

TerminationSignals::~TerminationSignals()
{
    if (m_installed)
        restoreDefaultActions();
    delete m_notifier;
    if (m_ownsPipe) {
        close(g_pipe[0]);
        close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    }
}

int TerminationSignals::takePending()
{
    if (!m_installed)
        return 0;
    unsigned char byte = 0;
    int last = 0;
    while (read(g_pipe[0], &byte, 1) == 1)
        last = byte;
    return last;
}

void TerminationSignals::readSignal()
{
    if (const int last = takePending(); last != 0)
        emit terminationRequested(last);
}

} // namespace platform
