#pragma once

#include "CommandLine.h"
#include "HeadlessSelection.h"

#include "engine/PumpDriver.h"
#include "engine/RoutingSettings.h"
#include "prefs/PrefsFile.h"
#include "session/RunSession.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

namespace zonvira {

// A run without a window: finds the chosen devices (waiting for them if asked), starts the run
// session on them, prints what the session says (the open lines, then one event line per
// message), and ends as Stop does. PortMidi is started for each look at the devices, and ended
// once no stream is left.
//
// Status lines go to `out`, one call per line; what went wrong goes to `err`, possibly several
// lines in one call. Nothing is ever written to the preferences file.
class HeadlessRun : public QObject
{
    Q_OBJECT

public:
    using LineSink = std::function<void(const QString &)>;

    static constexpr int kLookIntervalMs = 1000; // how often --wait looks for the devices

    // `driver` drives the run's pump: the MIDI thread in the program. `savedClockFrom`: the
    // window's saved Clock from choice, which the saved inputs take.
    HeadlessRun(CommandLine commandLine, const SavedChoice &saved, LineSink out, LineSink err,
                PumpDriver::Factory driver, QObject *parent = nullptr);
    ~HeadlessRun() override;
    HeadlessRun(const HeadlessRun &) = delete;
    HeadlessRun &operator=(const HeadlessRun &) = delete;

    // Checks the choice, then looks for the devices. Ends at once (finished) when the choice
    // cannot be routed, when a device is missing and there is no time left to wait, or when an
    // open fails; otherwise routes until end().
    void begin();
    // One look at the devices: PortMidi initialised afresh, every chosen name looked up. While
    // one is missing and the wait has time left, PortMidi is terminated again and the next
    // look comes kLookIntervalMs later. Called by begin() and the wait's timer.
    void lookForDevices();
    // Silences the output at once as the window's Panic does, the run going on; the line
    // that says what it sent is printed. Nothing unless routing.
    void panic();
    // Ends the run as Stop does: an unfinished SysEx closed, sounding notes released, every
    // stream closed, then PortMidi terminated. Finishes with exit code 0. Does nothing once
    // finished.
    void end();

    bool isWaiting() const { return m_lookTimer.isActive(); }
    bool isRouting() const { return m_session.isRunning(); }
    // The run this face prints.
    RunSession &session() { return m_session; }
    // The exit code, once finished.
    std::optional<int> exitCode() const { return m_exitCode; }

signals:
    void finished(int exitCode);

private:
    void open(const DeviceInventory &devices);
    void printEvents(const std::vector<LogRow> &rows, const QStringList &labels);
    void printStatusLine(const QString &line, RunSession::LineKind kind);
    void finish(int exitCode);

    CommandLine m_commandLine;
    HeadlessSelection m_selection;
    RoutingSettings m_settings;
    LineSink m_out;
    LineSink m_err;
    bool m_toldWaiting = false;
    std::uint64_t m_hiddenClockLines = 0; // with --hide-clock
    QDeadlineTimer m_deadline;
    QTimer m_lookTimer;
    std::optional<int> m_exitCode;
    RunSession m_session;
};

} // namespace zonvira
