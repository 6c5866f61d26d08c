#pragma once

#include "engine/ClockWatch.h"
#include "engine/DeviceInventory.h"
#include "engine/LogRow.h"
#include "engine/PumpDriver.h"
#include "engine/RoutingEngine.h"
#include "engine/RoutingSettings.h"
#include "engine/StreamOpen.h"
#include "platform/PortChanges.h"
#include "portmidi/PortMidiEvent.h"
#include "portmidi/PortMidiSession.h"

#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zonvira {

class DeviceWatcher;
class VirtualPorts;

// One run of Zonvira as both faces show it: PortMidi's life, Zonvira's own ports (made with the
// session, there as long as it is), the routing engine, who tells of
// devices coming and going (the platform's watcher, or a look by the clock during a run), and
// the cadence at which what the run did is handed out. The window and the headless run only
// connect to what it emits: event rows already labelled, status lines (every status text is
// made here), and the devices whenever they were read anew. Neither face takes anything from
// the engine itself.
//
// Controlling thread only; the engine's driver (the MIDI thread in the program) does the
// routing.
class RunSession : public QObject
{
    Q_OBJECT

public:
    // How often at most what the run did is handed out. The run tells when something waits;
    // at rest nothing is taken and nothing wakes (where the platform cannot tell, it is looked
    // for every kTakePeriod).
    static constexpr std::chrono::milliseconds kTakePeriod{ 25 };
    // Under a flood (a take that handed out kFloodRows rows or more), the next comes this much
    // later: the window takes a flood in 10 times a second, as often as its list shows new
    // rows, so the newest line is still on screen within about this long of its message.
    static constexpr std::chrono::milliseconds kFloodTakePeriod{ 100 };
    static constexpr std::size_t kFloodRows = 20;
    // Where no device watcher runs: how often a run looks whether to read the devices anew.
    static constexpr std::chrono::milliseconds kLookPeriod{ 3000 };

    // Whether the devices are followed while no run is going (the window's lists follow them),
    // or only during a run.
    enum class Watch { Always, DuringRuns };
    // What a status line is about: what the run did, event lines that could not be shown, or
    // a failure (which a face without a window says as an error).
    enum class LineKind { Said, LinesNotShown, Failure };

    // What a look at the devices found: PortMidi's answer to its start (0: started), and the
    // devices, in ascending id (none when PortMidi did not start).
    struct DeviceLook
    {
        int portMidiResult = 0;
        DeviceInventory devices;
    };

    RunSession(PumpDriver::Factory driver, Watch watch, QObject *parent = nullptr);
    ~RunSession() override; // ends a run still going, then PortMidi
    RunSession(const RunSession &) = delete;
    RunSession &operator=(const RunSession &) = delete;

    // The devices PortMidi sees, PortMidi started first when it is not.
    DeviceLook lookAtDevices();
    // PortMidi terminated, so that the next look starts it afresh and sees what has come and
    // gone meanwhile. Nothing while a run is going.
    void endPortMidi();

    // Starts a run of `settings` over `devices` (read by the last look or rescan), says what
    // became of each stream and answers it.
    std::vector<StreamOpen> start(const DeviceInventory &devices, const RoutingSettings &settings);
    // Ends the run as Stop does (an unfinished SysEx closed, sounding notes released, every
    // stream closed), then hands out what it did up to there. Nothing when no run is going.
    void stop();
    // Reads the devices anew and emits them; during a run, what the run had routed is handed
    // out first, then what came and went is said. The look by the clock and the faces' own
    // Rescan command call it.
    void rescan();
    // The watcher's notice of ports that came or went. Outside a run the devices are read anew.
    // During one, only a change that concerns the run (a port carrying a name it routes, or a
    // watcher that lost track) interrupts it with a rescan; any other leaves its streams alone,
    // and the devices are read anew once it stops, for the lists that follow them.
    void portsChanged(const zonvira::PortChanges &changes);
    // A setup a Program Change selects: its name and what it routes.
    struct SetupChoice
    {
        QString name;
        RoutingSettings settings;
    };
    // Finds the setup with a program number (1..128), if there is one.
    using SetupFinder = std::function<std::optional<SetupChoice>(int program)>;
    // Where the run's Program Changes on its switching input (RoutingSettings::switchFrom)
    // look for their setups: the setups folder (SetupStore) unless another is given; none:
    // such a Program Change only says so.
    void setSetupFinder(SetupFinder finder) { m_findSetup = std::move(finder); }
    // Routes the setup from now on, the run going on (RoutingEngine::switchTo), and says what
    // changed; the input that switches setups stays the run's. Answers false outside a run.
    bool switchTo(const SetupChoice &setup);
    // A key or Send message for the run's output; nothing outside a run.
    void sendKeyEvent(const PortMidiEvent &event);
    // Gives a route of the run a new shape at once (RoutingEngine::setShape): false when it
    // could not.
    bool setShape(int route, const RouteShape &shape);
    // The routes of the `ordinal`-th entry (0 for the first) that names `device` among the
    // settings the run routes now, those of its start or of the setup it switched to last: what
    // a face that lists the entries in another order reshapes.
    QList<int> routesOfDevice(const QString &device, int ordinal) const;
    // Silences the run's output at once and goes on routing (RoutingEngine::panic); what the
    // panic sent is said once it has gone. Nothing outside a run.
    void panic();
    // Hands out what the run did since the last time: event rows, lines not shown, messages not
    // sent, loops, overflowed inputs, panics, and inputs that send clock at once while every
    // input's is routed. The cadence calls it kTakePeriod after the last time at the earliest
    // (kFloodTakePeriod after a take of a flood), once the run tells that something waits, and
    // again a turn later as long as the last time handed anything out.
    void deliver();
    // Where no device watcher runs, every kLookPeriod during a run: rescans while a device of
    // the run is absent, or when the output has refused every write for a while (a synth
    // unplugged, which nobody tells).
    void lookByTheClock();

    bool isRunning() const { return m_engine.isRunning(); }
    const RoutingEngine &engine() const { return m_engine; }
    // The cadence of deliver(): single-shot, started when something waits.
    QTimer *takeTimer() { return &m_takeTimer; }
    // Whether the platform cannot tell that something waits, so deliver() comes every
    // kTakePeriod, at rest too.
    bool takesByTheClock() const { return !m_waitingNotifier; }

signals:
    // Routed messages as they arrived, oldest first; row k's input is labels[row.streamIndex].
    void eventRows(const std::vector<zonvira::LogRow> &rows, const QStringList &labels);
    void statusLine(const QString &line, zonvira::RunSession::LineKind kind);
    // The devices were read anew; every device id may have changed.
    void devicesChanged(const zonvira::DeviceInventory &devices);
    // The run routes the setup of this name from now on.
    void setupSwitched(const QString &name);

private:
    void watchDevices();
    // One line for each shaped route of the run.
    void sayShapes();
    // The run told that something waits: it is taken at the next turn.
    void somethingWaits();
    void say(const QString &line, LineKind kind = LineKind::Said);

    Watch m_watch;
    bool m_devicesReadBeforeChanges = false; // ports changed during the run, not yet read
    // Zonvira's own ports (none where the platform has none) and PortMidi outlive the engine's
    // streams: declared first, ended last.
    std::unique_ptr<VirtualPorts> m_virtualPorts;
    std::optional<PortMidiSession> m_portMidi;
    RoutingEngine m_engine;
    // The devices as last read (at the start or a rescan): a switch of setups opens from them.
    DeviceInventory m_devices;
    RoutingSettings m_settings; // what the run routes now
    SetupFinder m_findSetup;
    QStringList m_labels; // the run's inputs by position
    QStringList m_routeLabels; // the run's routes by position: what its event rows name
    ClockWatch m_clockWatch;
    std::vector<LogRow> m_rows; // reused from one delivery to the next
    QTimer m_takeTimer;
    std::chrono::steady_clock::time_point m_lastTake;
    std::chrono::milliseconds m_takePeriod = kTakePeriod; // from the last take to the next
    std::unique_ptr<QSocketNotifier> m_waitingNotifier; // none where the run cannot tell
    QTimer m_lookTimer;
    std::unique_ptr<DeviceWatcher> m_watcher; // none where the platform offers none
};

} // namespace zonvira
