#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <cstdint>
#include <memory>
#include <thread>

namespace zonvira {

// Lines to standard output and standard error, written by a thread of their own, so that a
// reader who does not read (a pipe nobody empties, a stalled journal) holds up only that thread
// and never the one that handles a stop. Status lines wait in a queue of at most `capacity`
// lines; when it is full a new one is dropped and counted, and once there is room again one line
// says how many were not shown. Error lines are few and never dropped.
class LinePrinter
{
public:
    static constexpr std::size_t kCapacity = 4096;
    static constexpr int kStandardOutput = 1;
    static constexpr int kStandardError = 2;

    explicit LinePrinter(int outFd = kStandardOutput, int errFd = kStandardError,
                         std::size_t capacity = kCapacity);
    // Waits for what is queued for at most a moment (see finish()).
    ~LinePrinter();
    LinePrinter(const LinePrinter &) = delete;
    LinePrinter &operator=(const LinePrinter &) = delete;

    // Queues one status line (a newline is added). Never waits for the writing.
    void print(const QString &line);
    // Queues one line of an error (a newline is added). Never waits for the writing.
    void printError(const QString &line);
    // Waits until every queued line is written or the deadline passes. False when lines are left:
    // the thread is then left to itself, still writing, and the process may end without it.
    bool finish(QDeadlineTimer deadline);

    // Status lines dropped so far because the queue was full.
    std::uint64_t dropped() const;

private:
    struct Shared;
    void queue(int fd, const QString &line, bool droppable);

    int m_outFd;
    int m_errFd;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

} // namespace zonvira
