/*
 * Carries one MIDI run from start to stop and turns what the engine did into signals. A socket
 * notifier or a timer leads to deliver(), which drains the engine into event rows and status lines
 * and arms the timer again while more may come. Device changes take another path: the watcher or
 * the look timer leads to rescan(). The label lists go by position and belong to what is routed
 * now, so rescan() and switchTo() deliver the rows already routed before they change anything.
 */
#include "RunSession.h"

#include "SetupFinder.h"

#include "engine/EventLine.h"
#include "engine/RescanResult.h"
#include "platform/DeviceWatcher.h"
#include "platform/VirtualPorts.h"

#include <algorithm>
#include <utility>

namespace zonvira {

RunSession::RunSession(PumpDriver::Factory driver, Watch watch, QObject *parent)
    : QObject(parent)
    , m_watch(watch)
    , m_virtualPorts(VirtualPorts::make())
    , m_engine(std::move(driver), m_virtualPorts.get())
    , m_findSetup(setupFinder(SetupStore()))
{
    m_takeTimer.setTimerType(Qt::PreciseTimer);
    m_takeTimer.setSingleShot(true);
    m_takeTimer.setInterval(kTakePeriod);
    connect(&m_takeTimer, &QTimer::timeout, this, &RunSession::deliver);
    if (const int waiting = m_engine.waitingDescriptor(); waiting >= 0) {
        m_waitingNotifier = std::make_unique<QSocketNotifier>(waiting, QSocketNotifier::Read);
        connect(m_waitingNotifier.get(), &QSocketNotifier::activated, this,
                &RunSession::somethingWaits);
    } else {
        // Starts the polling: the timer is single-shot, and without a notifier deliver() arms it
        // again after each take.
        m_takeTimer.start();
    }
    m_lookTimer.setInterval(kLookPeriod);
    connect(&m_lookTimer, &QTimer::timeout, this, &RunSession::lookByTheClock);
    if (m_watch == Watch::Always)
        watchDevices();
}

RunSession::~RunSession()
{
    // The watcher goes first, so that its callback cannot start a rescan during the teardown. The
    // engine stops before PortMidi ends, because its streams need the session.
    m_watcher.reset();
    m_engine.stop();
    m_portMidi.reset();
}

void RunSession::watchDevices()
{
    // An existing watcher is kept, so start() may call this again under Watch::Always. If none
    // could be made, the next start tries once more.
    if (!m_watcher)
        m_watcher
            = DeviceWatcher::make([this](const PortChanges &changes) { portsChanged(changes); });
}

RunSession::DeviceLook RunSession::lookAtDevices()
{
    if (!m_portMidi)
        m_portMidi.emplace();
    DeviceLook look;
    look.portMidiResult = m_portMidi->result();
    if (look.portMidiResult != 0) {
        // A session that failed to start is dropped; kept, it would give the next look the same
        // old result instead of a new try.
        m_portMidi.reset();
        return look;
    }
    look.devices = readDeviceInventory(m_virtualPorts.get());
    return look;
}

void RunSession::endPortMidi()
{
    if (!isRunning())
        m_portMidi.reset();
}

std::vector<StreamOpen> RunSession::start(const DeviceInventory &devices,
                                          const RoutingSettings &settings)
{
    if (!m_portMidi)
        m_portMidi.emplace();
    std::vector<StreamOpen> opens = m_engine.start(devices, settings);
    m_devices = devices;
    m_settings = settings;
    m_labels = m_engine.inputLabels();
    m_routeLabels = m_engine.routeLabels();
    // The clocks seen in an earlier run must not count towards this one.
    m_clockWatch.reset();
    for (const StreamOpen &open : opens)
        say(openLine(open));
    sayShapes();
    // Devices that come and go during the run: told by the watcher, or looked for by the clock.
    watchDevices();
    if (!m_watcher)
        m_lookTimer.start();
    return opens;
}

void RunSession::stop()
{
    if (!isRunning())
        return;
    m_lookTimer.stop();
    if (m_watch == Watch::DuringRuns)
        m_watcher.reset();
    m_engine.stop();
    deliver(); // what the run forwarded up to the stop is still shown
    // The flag is cleared in either mode, but only Watch::Always reads the devices now.
    if (std::exchange(m_devicesReadBeforeChanges, false) && m_watch == Watch::Always)
        rescan();
}

void RunSession::portsChanged(const PortChanges &changes)
{
    const auto concernsTheRun = [&] {
        return changes.unknown
            || std::any_of(changes.names.cbegin(), changes.names.cend(),
                           [this](const QString &name) { return m_engine.namesDevice(name); });
    };
    // For example, with only "Keys" routed, plugging in "Pad" just sets the flag, and stop() does
    // the reading later.
    if (isRunning() && !concernsTheRun()) {
        m_devicesReadBeforeChanges = true;
        return;
    }
    rescan();
}

void RunSession::rescan()
{
    const bool running = isRunning();
    if (running)
        deliver(); // what was routed before is said first
    // The session may have been ended by endPortMidi() or a failed look, and the engine is handed
    // the object itself, so one must exist here.
    if (!m_portMidi)
        m_portMidi.emplace();
    const RescanResult result = m_engine.rescan(*m_portMidi);
    // This reading covers every change noted so far, so stop() need not repeat it.
    m_devicesReadBeforeChanges = false;
    if (result.initializeResult != 0)
        say(restartFailedLine(result.initializeResult), LineKind::Failure);
    if (running) {
        for (const QString &line : rescanLines(result))
            say(line);
    }
    m_devices = result.devices;
    emit devicesChanged(result.devices);
}

void RunSession::lookByTheClock()
{
    if (m_engine.wantsRescanByTheClock())
        rescan();
}

QList<int> RunSession::routesOfDevice(const QString &device, int ordinal) const
{
    for (qsizetype entry = 0; entry < m_settings.inputNames.size(); ++entry) {
        // The ordinal counts down only on a matching name. With entries A, B, A and ordinal 1 for
        // A, entry 0 lowers it to 0 and entry 2 is the answer; too high an ordinal gives an empty
        // list.
        if (m_settings.inputNames[entry] == device && ordinal-- == 0)
            return m_engine.routesOfEntry(static_cast<int>(entry));
    }
    return {};
}

bool RunSession::switchTo(const SetupChoice &setup)
{
    if (!isRunning())
        return false;
    // This may itself find a Program Change and switch setups, so m_settings is read only
    // afterwards.
    deliver(); // what was routed before is said first
    RoutingSettings settings = setup.settings;
    settings.switchFrom = m_settings.switchFrom; // the footswitch stays the run's
    const SwitchResult result = m_engine.switchTo(m_devices, settings);
    m_settings = settings;
    // These rows come with their own labels and go out before the lists below are replaced.
    if (!result.rowsBefore.empty())
        emit eventRows(result.rowsBefore, result.labelsBefore);
    m_labels = m_engine.inputLabels();
    m_routeLabels = m_engine.routeLabels();
    say(setupSwitchedLine(setup.name));
    for (const RescanResult::GoneInput &dropped : result.dropped)
        say(inputLetGoLine(dropped.name, dropped.notes, dropped.pedals));
    for (const StreamOpen &open : result.opens)
        say(openLine(open));
    sayShapes();
    emit setupSwitched(setup.name);
    return true;
}

void RunSession::sayShapes()
{
    const std::vector<RouteShape> shapes = m_engine.routeShapes();
    for (std::size_t r = 0; r < shapes.size(); ++r) {
        if (!shapes[r].isPlain())
            say(shapedRouteLine(m_routeLabels.value(static_cast<qsizetype>(r)), shapes[r]));
    }
}

void RunSession::sendKeyEvent(const PortMidiEvent &event)
{
    m_engine.sendKeyEvent(event);
}

bool RunSession::setShape(int route, const RouteShape &shape)
{
    return m_engine.setShape(route, shape);
}

void RunSession::panic()
{
    m_engine.panic();
}

void RunSession::somethingWaits()
{
    // The notifier fires as long as the descriptor is readable, so it is cleared even when a take
    // is already due.
    m_engine.clearWaitingDescriptor();
    if (m_takeTimer.isActive())
        return;
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_lastTake);
    // With a period of 25 ms and the last take 10 ms ago, this waits 15 ms; after a longer rest it
    // waits 0.
    m_takeTimer.start(std::max(std::chrono::milliseconds{ 0 }, m_takePeriod - since));
}

void RunSession::deliver()
{
    m_lastTake = std::chrono::steady_clock::now();
    m_rows.clear();
    bool handedOut = false;
    const auto sayTaken = [&](const QString &line, LineKind kind = LineKind::Said) {
        say(line, kind);
        handedOut = true;
    };
    const std::uint64_t lost
        = m_engine.takeLogRows([this](const LogRow &row) { m_rows.push_back(row); });
    // 19 rows keep the 25 ms period, 20 rows lengthen it to 100 ms.
    m_takePeriod = m_rows.size() >= kFloodRows ? kFloodTakePeriod : kTakePeriod;
    if (!m_rows.empty()) {
        emit eventRows(m_rows, m_routeLabels);
        handedOut = true;
    }
    if (lost > 0)
        sayTaken(lostLinesLine(lost), LineKind::LinesNotShown);
    if (const std::uint64_t unsent = m_engine.takeUnsentCount(); unsent > 0)
        sayTaken(notSentLine(unsent));
    if (const std::uint64_t missed = m_engine.takeMissedByAReaderCount(); missed > 0)
        sayTaken(missedByAReaderLine(missed));
    if (const std::uint64_t bytes = m_engine.takeUnsentSysexBytes(); bytes > 0)
        sayTaken(unsentSysexLine(bytes));
    for (const int k : m_engine.takeLoopingInputs())
        sayTaken(loopLine(k, inputStreamName(m_labels, k)));
    for (const int k : m_engine.takeOverflowedInputs())
        sayTaken(overflowLine(k, inputStreamName(m_labels, k)));
    m_engine.takePanics([&](const PanicReport &report) { sayTaken(panicLine(report)); });
    if (const std::optional<int> asked = m_engine.takeAskedProgram()) {
        // The engine counts programs from 0 and setups count from 1, so 4 looks for setup 5.
        const int program = *asked + 1;
        const std::optional<SetupChoice> setup = m_findSetup ? m_findSetup(program) : std::nullopt;
        // switchTo() calls deliver() again, which clears m_rows; this take's rows have been
        // emitted by now.
        if (setup)
            switchTo(*setup);
        else
            sayTaken(noSetupForProgramLine(program));
    }
    const std::vector<int> together
        = m_clockWatch.seen(m_engine.takeClockInputs(), ClockWatch::Clock::now());
    if (!together.empty()) {
        QStringList names;
        for (const int k : together)
            names.append(inputStreamName(m_labels, k));
        sayTaken(clockSourcesLine(names));
    }
    // While the run is busy (this take handed something out, or something still waits, such as
    // a count held back), the next take comes a turn later; after a take that found nothing,
    // the next thing to come is told.
    const bool more = handedOut || m_engine.stillWaits();
    // A timer already running, perhaps armed by the nested deliver() of a switch, is left alone,
    // since starting it again would put the take off.
    if ((more || takesByTheClock()) && !m_takeTimer.isActive())
        m_takeTimer.start(m_takePeriod);
}

void RunSession::say(const QString &line, LineKind kind)
{
    emit statusLine(line, kind);
}

} // namespace zonvira
