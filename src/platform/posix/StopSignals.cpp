// The stop signals on POSIX systems: the handler only writes the signal's number into a pipe
// that the event loop watches (the self-pipe).

#include "platform/StopSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace zonvira {

namespace {

// The pipe's write end, for the handler. -1 while no StopSignals exists.
volatile std::sig_atomic_t s_writeEnd = -1;
// A panic's byte is in the pipe and not yet read. A flood of panics (a stuck footswitch, a
// script) thus puts one byte at a time into the pipe, which can never fill with them and hold
// a stop's byte out. Lock-free, so that the handler may touch it on any thread.
std::atomic<bool> s_panicInPipe{ false };
static_assert(std::atomic<bool>::is_always_lock_free);

// Whether the signal's byte went into the pipe.
bool writeSignal(int signalNumber)
{
    const int fd = s_writeEnd;
    if (fd < 0)
        return false;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Non-blocking: with the pipe full, a stop is already on its way.
    return ::write(fd, &byte, 1) == 1;
}

extern "C" void onStopSignal(int signalNumber)
{
    const int savedErrno = errno;
    [[maybe_unused]] const bool written = writeSignal(signalNumber);
    errno = savedErrno;
}

extern "C" void onPanicSignal(int signalNumber)
{
    const int savedErrno = errno;
    // A byte that did not go in is no panic on its way: the next signal tries again.
    if (!s_panicInPipe.exchange(true) && !writeSignal(signalNumber))
        s_panicInPipe.store(false);
    errno = savedErrno;
}

// Closed on exec: a program started from this process does not inherit the pipe. POSIX's pipe()
// takes no flags, so a fork and exec on another thread between it and this would still take the
// pipe along; the program starts no other programs of its own.
bool keepFromChildren(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    return flags != -1 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != -1;
}

// Reads and writes that would wait return at once instead: the handler must never block, and
// the event loop reads only what is there.
bool neverWait(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags != -1 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != -1;
}

bool install(int signalNumber, void (*handler)(int), struct sigaction *previous)
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets many system calls the handler interrupts carry on instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(signalNumber, &action, previous) == 0;
}

} // namespace

struct StopSignals::Catcher
{
    Catcher() = default;
    Catcher(const Catcher &) = delete;
    Catcher &operator=(const Catcher &) = delete;
    ~Catcher()
    {
        if (pipe[1] < 0)
            return;
        ::sigaction(SIGINT, &previousInt, nullptr);
        ::sigaction(SIGTERM, &previousTerm, nullptr);
        ::sigaction(SIGHUP, &previousHup, nullptr);
        ::sigaction(SIGPIPE, &previousPipe, nullptr);
        ::sigaction(SIGUSR1, &previousUsr1, nullptr);
        s_writeEnd = -1;
        s_panicInPipe = false;
        notifier.reset();
        ::close(pipe[0]);
        ::close(pipe[1]);
    }

    int pipe[2] = { -1, -1 };
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previousInt
    {
    };
    struct sigaction previousTerm
    {
    };
    struct sigaction previousHup
    {
    };
    struct sigaction previousPipe
    {
    };
    struct sigaction previousUsr1
    {
    };
};

StopSignals::StopSignals(HangUp hangUp, QObject *parent)
    : QObject(parent)
{
    if (s_writeEnd >= 0) {
        m_errorText = QStringLiteral("stop signals are watched already");
        return;
    }
    auto catcher = std::make_unique<Catcher>();
    if (::pipe(catcher->pipe) != 0) {
        m_errorText = QStringLiteral("no pipe for the stop signals: ")
            + QString::fromLocal8Bit(std::strerror(errno));
        catcher->pipe[0] = catcher->pipe[1] = -1;
        return;
    }
    if (!keepFromChildren(catcher->pipe[0]) || !keepFromChildren(catcher->pipe[1])
        || !neverWait(catcher->pipe[0]) || !neverWait(catcher->pipe[1])) {
        m_errorText = QStringLiteral("cannot set up the pipe for the stop signals: ")
            + QString::fromLocal8Bit(std::strerror(errno));
        ::close(catcher->pipe[0]);
        ::close(catcher->pipe[1]);
        catcher->pipe[0] = catcher->pipe[1] = -1;
        return;
    }
    const int readEnd = catcher->pipe[0];
    catcher->notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    connect(catcher->notifier.get(), &QSocketNotifier::activated, this, [this, readEnd] {
        unsigned char bytes[16];
        const ssize_t count = ::read(readEnd, bytes, sizeof bytes);
        for (ssize_t i = 0; i < count; ++i) {
            // Read: the next panic may write its byte (one that came meanwhile is this one).
            if (bytes[i] == SIGUSR1)
                s_panicInPipe = false;
            deliver(bytes[i]);
        }
    });
    s_writeEnd = catcher->pipe[1];
    if (!install(SIGINT, onStopSignal, &catcher->previousInt)
        || !install(SIGTERM, onStopSignal, &catcher->previousTerm)
        || !install(SIGHUP, hangUp == HangUp::Stop ? onStopSignal : SIG_IGN, &catcher->previousHup)
        || !install(SIGPIPE, SIG_IGN, &catcher->previousPipe)
        || !install(SIGUSR1, onPanicSignal, &catcher->previousUsr1))
        m_errorText = QStringLiteral("cannot handle the stop signals: ")
            + QString::fromLocal8Bit(std::strerror(errno));
    m_catcher = std::move(catcher);
}

StopSignals::~StopSignals() = default;

} // namespace zonvira
