/*
 * Stop signals leave the handler as single bytes in a non-blocking pipe; the notifier on its read
 * end then has readPipe() emit one stopRequested per byte on the event loop. The file-wide write
 * end links handler and object, and also shows a second object that the signals are taken.
 */
#include "StopSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zonvira {

namespace {

// The pipe's write end, for the handler. -1 while no StopSignals exists.
volatile std::sig_atomic_t s_writeEnd = -1;

extern "C" void onStopSignal(int signalNumber)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const int fd = s_writeEnd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // Non-blocking: with the pipe full, a stop is already on its way.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

bool install(int signalNumber, void (*handler)(int), struct sigaction *previous)
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(signalNumber, &action, previous) == 0;
}

} // namespace

StopSignals::StopSignals(HangUp hangUp, QObject *parent)
    : QObject(parent)
{
    // The refused object keeps its pipe at -1, so its destructor leaves the first one's handlers
    // alone.
    if (s_writeEnd >= 0) {
        m_errorText = QStringLiteral("stop signals are watched already");
        return;
    }
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_errorText = QStringLiteral("no pipe for the stop signals: ")
            + QString::fromLocal8Bit(std::strerror(errno));
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readPipe);
    // Set before the handlers go in, so that a signal arriving at once finds the pipe.
    s_writeEnd = m_pipe[1];
    if (!install(SIGINT, onStopSignal, &m_previousInt)
        || !install(SIGTERM, onStopSignal, &m_previousTerm)
        || !install(SIGHUP, hangUp == HangUp::Stop ? onStopSignal : SIG_IGN, &m_previousHup)
        || !install(SIGPIPE, SIG_IGN, &m_previousPipe))
        m_errorText = QStringLiteral("cannot handle the stop signals: ")
            + QString::fromLocal8Bit(std::strerror(errno));
}

StopSignals::~StopSignals()
{
    if (m_pipe[1] < 0)
        return;
    ::sigaction(SIGINT, &m_previousInt, nullptr);
    ::sigaction(SIGTERM, &m_previousTerm, nullptr);
    ::sigaction(SIGHUP, &m_previousHup, nullptr);
    ::sigaction(SIGPIPE, &m_previousPipe, nullptr);
    // Cleared before the pipe closes, since its number could soon belong to another file.
    s_writeEnd = -1;
    delete m_notifier;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void StopSignals::readPipe()
{
    unsigned char bytes[16];
    // An empty pipe gives -1 and the loop is skipped; of 20 waiting bytes, 4 stay readable and
    // activate the notifier again.
    const ssize_t count = ::read(m_pipe[0], bytes, sizeof bytes);
    for (ssize_t i = 0; i < count; ++i) {
        m_requested = true;
        emit stopRequested(bytes[i]);
    }
}

} // namespace zonvira
