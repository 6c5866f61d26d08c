#include "LinePrinter.h"

#include "engine/EventLine.h"
#include "platform/WriteAll.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace zonvira {

namespace {

// How long the destructor gives the writing before it leaves the thread to itself.
constexpr int kFinishMs = 2000;

struct Line
{
    int fd;
    QByteArray bytes;
    bool droppable;
};

} // namespace

struct LinePrinter::Shared
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Line> lines; // queued, oldest first
    std::size_t droppableQueued = 0;
    std::size_t capacity = 0;
    std::uint64_t dropped = 0; // all dropped so far
    std::uint64_t droppedUntold = 0; // dropped and not yet said
    int droppedFd = -1;
    bool writing = false; // the thread holds lines it took from the queue
    bool closing = false;

    // The thread: takes what is queued and writes it, the lock let go while it writes.
    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return closing || !lines.empty() || droppedUntold > 0; });
            if (lines.empty() && droppedUntold == 0)
                return; // closing, and nothing left
            std::deque<Line> batch;
            batch.swap(lines);
            droppableQueued = 0;
            const std::uint64_t untold = std::exchange(droppedUntold, 0);
            writing = true;
            lock.unlock();
            for (const Line &line : batch)
                writeAll(line.fd, line.bytes);
            if (untold > 0)
                writeAll(droppedFd, (lostLinesLine(untold) + u'\n').toUtf8());
            lock.lock();
            writing = false;
            changed.notify_all();
        }
    }
};

LinePrinter::LinePrinter(int outFd, int errFd, std::size_t capacity)
    : m_outFd(outFd)
    , m_errFd(errFd)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->capacity = capacity;
    m_shared->droppedFd = outFd;
    // The thread keeps the shared state alive should it outlive this object.
    m_thread = std::thread([shared = m_shared] { shared->run(); });
}

LinePrinter::~LinePrinter()
{
    if (m_thread.joinable())
        finish(QDeadlineTimer(kFinishMs));
}

void LinePrinter::print(const QString &line)
{
    queue(m_outFd, line, true);
}

void LinePrinter::printError(const QString &line)
{
    queue(m_errFd, line, false);
}

void LinePrinter::queue(int fd, const QString &line, bool droppable)
{
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    const std::lock_guard lock(m_shared->mutex);
    if (droppable) {
        if (m_shared->droppableQueued >= m_shared->capacity) {
            ++m_shared->dropped;
            ++m_shared->droppedUntold;
            return;
        }
        ++m_shared->droppableQueued;
    }
    m_shared->lines.push_back({ fd, std::move(bytes), droppable });
    m_shared->changed.notify_all();
}

bool LinePrinter::finish(QDeadlineTimer deadline)
{
    if (!m_thread.joinable())
        return true;
    std::unique_lock lock(m_shared->mutex);
    m_shared->closing = true;
    m_shared->changed.notify_all();
    const bool done = m_shared->changed.wait_until(
        lock, deadline.deadline<std::chrono::steady_clock>(), [this] {
            return m_shared->lines.empty() && m_shared->droppedUntold == 0 && !m_shared->writing;
        });
    lock.unlock();
    if (done)
        m_thread.join();
    else
        m_thread.detach();
    return done;
}

std::uint64_t LinePrinter::dropped() const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->dropped;
}

} // namespace zonvira
