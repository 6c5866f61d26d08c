#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace zonvira {

// SIGINT and SIGTERM turned into a Qt signal on the event loop's thread, and SIGPIPE (a closed
// standard output) ignored, so that neither ends a run with its notes still sounding. SIGHUP (a
// closed terminal or ssh session, a logout) is ignored where the run is to go on without its
// terminal, and is one more stop request where it is not. The handler only writes the signal's
// number into a pipe that the event loop watches. One object at a time; the previous handlers
// come back with its destruction.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    enum class HangUp { Ignore, Stop };

    explicit StopSignals(HangUp hangUp = HangUp::Ignore, QObject *parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // False when the pipe could not be made or the handlers not installed (see errorText()).
    bool isValid() const { return m_errorText.isEmpty(); }
    const QString &errorText() const { return m_errorText; }
    // Whether stopRequested has been emitted.
    bool requested() const { return m_requested; }

signals:
    void stopRequested(int signalNumber);

private:
    void readPipe();

    int m_pipe[2] = { -1, -1 };
    QSocketNotifier *m_notifier = nullptr;
    QString m_errorText;
    bool m_requested = false;
    struct sigaction m_previousInt
    {
    };
    struct sigaction m_previousTerm
    {
    };
    struct sigaction m_previousHup
    {
    };
    struct sigaction m_previousPipe
    {
    };
};

} // namespace zonvira
