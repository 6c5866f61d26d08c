#pragma once

#include "CommandLine.h"
#include "HeadlessSelection.h"

#include "engine/RoutingEngine.h"
#include "engine/RoutingSettings.h"
#include "platform/DeviceWatcher.h"
#include "portmidi/PortMidiSession.h"
#include "prefs/PrefsFile.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zonvira {

// A run without a window: finds the chosen devices (waiting for them if asked), opens them
// through the routing engine, prints the open lines and then one event line per message, and
// ends as Stop does. PortMidi is initialised by the run itself, once per look at the devices,
// and terminated once no stream is left.
//
// Status lines go to `out`, one call per line; what went wrong goes to `err`, possibly several
// lines in one call. Nothing is ever written to the preferences file.
class HeadlessRun : public QObject
{
    Q_OBJECT

public:
    using LineSink = std::function<void(const QString &)>;

    static constexpr int kPumpIntervalMs = 25; // how often the event lines are printed
    static constexpr int kLookIntervalMs = 1000; // how often --wait looks for the devices
    // Where no device watcher runs: how often a run looks for a device of it that is absent.
    static constexpr int kMissingLookIntervalMs = RoutingEngine::kMissingLookIntervalMs;

    // `threaded` false: the engine's pump runs in pump(), on the caller's thread.
    HeadlessRun(CommandLine commandLine, const StoredPrefs &saved, LineSink out, LineSink err,
                bool threaded = true, QObject *parent = nullptr);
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
    // Prints the event lines that arrived since the last call (a pass of the engine's pump
    // first, when it is not threaded). Called every kPumpIntervalMs while routing.
    void pump();
    // During a run, reads the devices anew (PortMidi terminated and initialised again, every
    // stream reopened by name) and says what came and went: an input gone (what it held down
    // released), an input back, the output gone (nothing sent until it is back) or back.
    // Called by the device watcher, or by lookByTheClock().
    void rescan();
    // Where no device watcher runs, every kMissingLookIntervalMs during a run: rescans while a
    // device of the run is absent, or when the output has refused every write for a while (a
    // synth unplugged, which nobody tells).
    void lookByTheClock();
    // Ends the run as Stop does: an unfinished SysEx closed, sounding notes released, every
    // stream closed, then PortMidi terminated. Finishes with exit code 0. Does nothing once
    // finished.
    void end();

    bool isWaiting() const { return m_lookTimer.isActive(); }
    bool isRouting() const { return m_engine.isRunning(); }
    // The exit code, once finished.
    std::optional<int> exitCode() const { return m_exitCode; }

signals:
    void finished(int exitCode);

private:
    void open(const DeviceInventory &devices);
    void printLogRows();
    void finish(int exitCode);

    CommandLine m_commandLine;
    HeadlessSelection m_selection;
    RoutingSettings m_settings;
    LineSink m_out;
    LineSink m_err;
    bool m_threaded;
    bool m_toldWaiting = false;
    std::uint64_t m_hiddenClockLines = 0; // with --hide-clock
    QDeadlineTimer m_deadline;
    QTimer m_pumpTimer;
    QTimer m_lookTimer;
    QTimer m_missingTimer;
    std::unique_ptr<DeviceWatcher> m_watcher; // none where the platform has none
    std::optional<int> m_exitCode;
    // The session outlives the engine's streams: declared first, destroyed last.
    std::optional<PortMidiSession> m_session;
    RoutingEngine m_engine;
};

} // namespace zonvira
