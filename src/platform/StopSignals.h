#pragma once

#include <QObject>

#include <memory>

namespace zonvira {

// The stop signals (Ctrl+C, kill, and where there is one a closed terminal) turned into a Qt
// signal on the event loop's thread, and a closed standard output (SIGPIPE, where it exists)
// ignored, so that none of them ends a run with its notes still sounding. A hang-up is ignored
// where the run is to go on without its terminal, and is one more stop request where it is not.
// SIGUSR1, where the system has it, asks for a panic instead: the run goes on. However many
// come before the event loop looks, they are one panic, and never cost a stop its way through.
// One object at a time; the previous handlers come back with its destruction.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    enum class HangUp { Ignore, Stop };

    explicit StopSignals(HangUp hangUp = HangUp::Ignore, QObject *parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // False when the handlers could not be installed (see errorText()).
    bool isValid() const { return m_errorText.isEmpty(); }
    const QString &errorText() const { return m_errorText; }
    // Whether stopRequested has been emitted.
    bool requested() const { return m_requested; }

signals:
    void stopRequested(int signalNumber);
    void panicRequested();

private:
    // What the platform needs to catch the signals and bring them to the event loop.
    struct Catcher;

    // A stop signal's number, or the panic signal's.
    void deliver(int signalNumber);

    std::unique_ptr<Catcher> m_catcher;
    QString m_errorText;
    bool m_requested = false;
};

} // namespace zonvira
