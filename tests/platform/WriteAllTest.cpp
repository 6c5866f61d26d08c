// writeAll through a pipe, against the world a standard output meets: a reader that takes the
// bytes in small pieces, signals that cut a waiting write short, a descriptor someone put in
// non-blocking mode, a reader that is gone. The pipes, the signals and the reader are made with
// POSIX calls here, whichever platform parts are built.
#include "platform/WriteAll.h"

#include <QTest>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

using namespace zonvira;
using namespace std::chrono_literals;

namespace {

// What stands at the pipe's other end while writeAll writes.
enum class World {
    Reader, // a reader taking the bytes in pieces
    Signals, // the same, and signals hitting the writing thread all the while
    NonBlocking, // the write end in non-blocking mode and the pipe full when the write starts
    ReaderGone, // the read end closed before the write
};

// What writeAll must give.
enum class Outcome {
    All, // true, and the reader got every byte in order
    StopsShortAndSaysSo, // the bytes the reader got are the buffer's first; true only if all
    Refused, // false
};

// A buffer in which a byte lost, doubled or moved shows.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return bytes;
}

// A pipe whose ends close with it, or earlier.
class Pipe
{
public:
    Pipe() { m_valid = ::pipe(m_fds) == 0; }
    ~Pipe()
    {
        closeReadEnd();
        closeWriteEnd();
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    bool isValid() const { return m_valid; }
    int readEnd() const { return m_fds[0]; }
    int writeEnd() const { return m_fds[1]; }
    void closeReadEnd() { closeEnd(0); }
    void closeWriteEnd() { closeEnd(1); }

private:
    void closeEnd(int end)
    {
        if (m_fds[end] >= 0)
            ::close(m_fds[end]);
        m_fds[end] = -1;
    }

    int m_fds[2] = { -1, -1 };
    bool m_valid = false;
};

// Reads the pipe in pieces of at most `piece` bytes, pausing after each, until its write end
// closes; starts only after `delay`. The write end is closed at the latest when the reader goes,
// so that a test ending early does not wait for it for ever.
class Reader
{
public:
    Reader(Pipe &pipe, std::size_t piece, std::chrono::microseconds delay)
        : m_pipe(pipe)
        , m_thread([this, fd = pipe.readEnd(), piece, delay] {
            std::this_thread::sleep_for(delay);
            QByteArray chunk(static_cast<qsizetype>(piece), '\0');
            for (;;) {
                const ssize_t got = ::read(fd, chunk.data(), piece);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    return;
                m_got.append(chunk.constData(), got);
                std::this_thread::sleep_for(50us);
            }
        })
    {
    }
    ~Reader()
    {
        m_pipe.closeWriteEnd();
        if (m_thread.joinable())
            m_thread.join();
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // Closes the write end and gives everything read.
    QByteArray all()
    {
        m_pipe.closeWriteEnd();
        m_thread.join();
        return m_got;
    }

private:
    Pipe &m_pipe;
    QByteArray m_got;
    std::thread m_thread;
};

std::atomic<int> s_interruptions{ 0 };

extern "C" void onInterruption(int /*signalNumber*/)
{
    s_interruptions.fetch_add(1, std::memory_order_relaxed);
}

// Sends SIGUSR1 to one thread every 200 µs while it lives. The handler is installed without
// SA_RESTART, so that each signal cuts a write that waits short: write() then gives the bytes it
// took so far, or fails with EINTR when it took none.
class Interrupter
{
public:
    explicit Interrupter(pthread_t target)
    {
        s_interruptions = 0;
        struct sigaction action
        {
        };
        action.sa_handler = onInterruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &m_previous);
        m_thread = std::thread([this, target] {
            while (!m_stop.load()) {
                ::pthread_kill(target, SIGUSR1);
                std::this_thread::sleep_for(200us);
            }
        });
    }
    ~Interrupter()
    {
        m_stop = true;
        m_thread.join();
        ::sigaction(SIGUSR1, &m_previous, nullptr);
    }
    Interrupter(const Interrupter &) = delete;
    Interrupter &operator=(const Interrupter &) = delete;

    static int count() { return s_interruptions.load(); }

private:
    struct sigaction m_previous
    {
    };
    std::atomic<bool> m_stop{ false };
    std::thread m_thread;
};

// SIGPIPE ignored for one scope, as StopSignals has it during a run: a write to a pipe without
// a reader then fails with EPIPE instead of ending the process.
class SigPipeIgnored
{
public:
    SigPipeIgnored() { m_previous = std::signal(SIGPIPE, SIG_IGN); }
    ~SigPipeIgnored() { std::signal(SIGPIPE, m_previous); }
    SigPipeIgnored(const SigPipeIgnored &) = delete;
    SigPipeIgnored &operator=(const SigPipeIgnored &) = delete;

private:
    void (*m_previous)(int) = SIG_DFL;
};

// Fills the pipe to the brim through its non-blocking write end; the number of bytes it took.
qsizetype fill(int writeEnd)
{
    const QByteArray filler(4096, 'x');
    qsizetype filled = 0;
    for (;;) {
        const ssize_t written = ::write(writeEnd, filler.constData(), filler.size());
        if (written <= 0)
            return filled;
        filled += written;
    }
}

} // namespace

Q_DECLARE_METATYPE(World)
Q_DECLARE_METATYPE(Outcome)

class WriteAllTest : public QObject
{
    Q_OBJECT

private slots:
    void throughAPipe_data()
    {
        QTest::addColumn<World>("world");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("piece"); // the most the reader takes at a time
        QTest::addColumn<Outcome>("outcome");

        // Bigger than a pipe holds (64 KiB on Linux): the write waits for the reader again and
        // again.
        constexpr int kBig = 1024 * 1024;
        QTest::newRow("a line") << World::Reader << 60 << 4096 << Outcome::All;
        QTest::newRow("more than the pipe holds, read in small pieces")
            << World::Reader << kBig << 1000 << Outcome::All;
        QTest::newRow("cut short by signals again and again")
            << World::Signals << kBig << 1000 << Outcome::All;
#ifdef ZONVIRA_PLATFORM_LINUX
        // POSIX waits until the descriptor takes more.
        QTest::newRow("non-blocking and full")
            << World::NonBlocking << kBig << 4096 << Outcome::All;
#else
        // Standard C++ and Qt cannot wait on a descriptor.
        QTest::newRow("non-blocking and full")
            << World::NonBlocking << kBig << 4096 << Outcome::StopsShortAndSaysSo;
#endif
        QTest::newRow("reader gone") << World::ReaderGone << 60 << 4096 << Outcome::Refused;
        QTest::newRow("reader gone, nothing to write")
            << World::ReaderGone << 0 << 4096 << Outcome::All;
    }

    void throughAPipe()
    {
        QFETCH(World, world);
        QFETCH(int, size);
        QFETCH(int, piece);
        QFETCH(Outcome, outcome);

        const SigPipeIgnored sigPipeIgnored;
        const QByteArray bytes = pattern(size);
        Pipe pipe;
        QVERIFY(pipe.isValid());
        qsizetype filled = 0;
        if (world == World::NonBlocking) {
            const int flags = ::fcntl(pipe.writeEnd(), F_GETFL);
            QVERIFY(flags != -1);
            QVERIFY(::fcntl(pipe.writeEnd(), F_SETFL, flags | O_NONBLOCK) != -1);
            filled = fill(pipe.writeEnd());
            QVERIFY(filled > 0);
        }
        if (world == World::ReaderGone)
            pipe.closeReadEnd();

        bool written = false;
        QByteArray got;
        if (world == World::ReaderGone) {
            written = writeAll(pipe.writeEnd(), bytes);
        } else {
            // The reader comes late to a full pipe: the write finds it full from its start.
            Reader reader(pipe, static_cast<std::size_t>(piece),
                          world == World::NonBlocking ? 20ms : 0ms);
            if (world == World::Signals) {
                const Interrupter interrupter(::pthread_self());
                written = writeAll(pipe.writeEnd(), bytes);
                QVERIFY(Interrupter::count() > 0);
            } else {
                written = writeAll(pipe.writeEnd(), bytes);
            }
            got = reader.all();
            QCOMPARE(got.left(filled), QByteArray(filled, 'x'));
            got.remove(0, filled);
        }

        switch (outcome) {
        case Outcome::All:
            QVERIFY(written);
            QCOMPARE(got.size(), bytes.size());
            QVERIFY(got == bytes);
            break;
        case Outcome::StopsShortAndSaysSo:
            QVERIFY(bytes.startsWith(got));
            QCOMPARE(written, got == bytes);
            break;
        case Outcome::Refused:
            QVERIFY(!written);
            break;
        }
    }
};

QTEST_GUILESS_MAIN(WriteAllTest)
#include "WriteAllTest.moc"
