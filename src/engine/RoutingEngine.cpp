#include "RoutingEngine.h"

#include "EventLine.h"
#include "Pump.h"
#include "platform/MidiInputRoom.h"
#include "platform/VirtualPorts.h"
#include "portmidi/PortMidiSequencer.h"
#include "portmidi/PortMidiSession.h"
#include "portmidi/PortMidiStream.h"

#include <QSet>

#include <algorithm>
#include <optional>

namespace zonvira {

namespace {

constexpr std::int32_t kOutputBufferSize = 100;
constexpr std::int32_t kOutputLatency = 0; // every message leaves at once, timestamps ignored
// Each input's PortMidi queue holds a burst: a song's closing reset of every controller on
// every channel, or a SysEx dump that arrived at once, waits whole until the next pass. 16384
// events hold 64 KB of SysEx (all the sequencer's largest pool can bring at once), and what
// another player sends during a 64 KB dump at MIDI cable speed (20 s) up to 800 messages a
// second; 128 KB an input.
constexpr std::int32_t kInputBufferSize = 16384;
// A program sends a SysEx dump as one sequencer event, which must fit whole into the buffer the
// events are read into, or no input reads anything again: room for the largest event the
// kernel's input pool holds (2000 cells of 28 bytes).
constexpr std::size_t kLargestInputEventBytes = std::size_t{ 64 } * 1024;
// How often, at most, a run says how many messages the output did not take.
constexpr std::chrono::seconds kUnsentReportPeriod{ 1 };
// Room for about 20 s of a busy input (3000 messages a second) while the window is busy
// elsewhere; 8 bytes a row.
constexpr std::size_t kLogRowCapacity = std::size_t{ 1 } << 16;
// During a run one take hands over at most this many rows (80,000 a second at the window's and
// the headless run's 25 ms), so that the controlling thread always gets back to its events (a
// Stop, a signal) soon, however fast rows come and however little of the processor it gets; a
// burst beyond it waits in the ring for the next takes.
constexpr std::size_t kRowsPerTake = 2048;

} // namespace

RoutingEngine::RoutingEngine(PumpDriver::Factory driver, VirtualPorts *virtualPorts)
    : m_makeDriver(std::move(driver))
    , m_virtualPorts(virtualPorts)
    , m_report(kLogRowCapacity)
{
}

RoutingEngine::~RoutingEngine()
{
    stop();
}

std::unique_ptr<MidiStream> RoutingEngine::openOutput(const DeviceInventory &devices,
                                                      const QString &name,
                                                      std::vector<StreamOpen> &opens) const
{
    // Every output device carrying the output name is opened in turn, each open closing the
    // previous one: the last match is the run's output.
    std::unique_ptr<MidiStream> output = std::make_unique<PortMidiStream>();
    for (int d = 0; d < devices.count(); ++d) {
        if (devices.names[d] != name || !devices.hasOutput[d])
            continue;
        output->Close();
        if (devices.isVirtualPort(d) && m_virtualPorts) {
            VirtualPorts::Opened opened = m_virtualPorts->openOutput();
            output = opened.stream ? std::move(opened.stream) : std::make_unique<PortMidiStream>();
            opens.push_back(StreamOpen::virtualPort(StreamOpen::Direction::Output, devices.names[d],
                                                    opened.error));
            continue;
        }
        auto stream = std::make_unique<PortMidiStream>();
        const int result
            = stream->OpenOutput(devices.portMidiId(d), kOutputBufferSize, kOutputLatency);
        output = std::move(stream);
        opens.push_back(StreamOpen::tried(StreamOpen::Direction::Output, devices.names[d], result));
    }
    return output;
}

std::unique_ptr<MidiStream> RoutingEngine::openInput(const DeviceInventory &devices, int device,
                                                     const QString &label, bool isOutputsPort,
                                                     std::vector<StreamOpen> &opens) const
{
    if (device < 0) {
        opens.push_back(StreamOpen::absent(StreamOpen::Direction::Input, label));
        return std::make_unique<PortMidiStream>();
    }
    // The output's own port as an input (a saved choice or command line naming Midi Through on
    // both sides) would feed every message back in for ever.
    if (isOutputsPort) {
        opens.push_back(StreamOpen::sameAsOutput(label));
        return std::make_unique<PortMidiStream>();
    }
    if (devices.isVirtualPort(device) && m_virtualPorts) {
        VirtualPorts::Opened opened = m_virtualPorts->openInput();
        opens.push_back(StreamOpen::virtualPort(StreamOpen::Direction::Input, label, opened.error));
        return opened.stream ? std::move(opened.stream) : std::make_unique<PortMidiStream>();
    }
    auto stream = std::make_unique<PortMidiStream>();
    const int result = stream->OpenInput(devices.portMidiId(device), kInputBufferSize);
    opens.push_back(StreamOpen::tried(StreamOpen::Direction::Input, label, result));
    return stream;
}

std::vector<int> RoutingEngine::placeDevices(const DeviceInventory &devices,
                                             const std::vector<char> &stillThere) const
{
    std::vector<int> chosen(m_inputPlaces.size(), -1);
    std::vector<char> done(m_inputPlaces.size(), 0);
    for (std::size_t first = 0; first < m_inputPlaces.size(); ++first) {
        if (done[first])
            continue;
        // Every place of this name, in order, and every input device carrying it, in id order.
        const QString &name = m_inputPlaces[first].name;
        std::vector<std::size_t> places;
        std::vector<std::size_t> kept;
        for (std::size_t k = first; k < m_inputPlaces.size(); ++k) {
            if (m_inputPlaces[k].name != name)
                continue;
            done[k] = 1;
            places.push_back(k);
            if (k < stillThere.size() && stillThere[k])
                kept.push_back(k);
        }
        std::vector<int> ids;
        for (int d = 0; d < devices.count(); ++d) {
            if (devices.names[d] == name && devices.hasInput[d])
                ids.push_back(d);
        }
        // Devices keep their order on the system, so when only some went, those still there
        // are the devices now carrying the name, in the same order. When one came, nothing
        // tells which: the places take the devices in id order, as at the start.
        if (!kept.empty() && kept.size() == ids.size()) {
            for (std::size_t j = 0; j < kept.size(); ++j)
                chosen[kept[j]] = ids[j];
            continue;
        }
        for (const std::size_t k : places) {
            const auto occurrence = static_cast<std::size_t>(m_inputPlaces[k].occurrence);
            if (occurrence < ids.size())
                chosen[k] = ids[occurrence];
        }
    }
    return chosen;
}

RoutingEngine::Streams RoutingEngine::openStreams(const DeviceInventory &devices,
                                                  const std::vector<char> &stillThere,
                                                  std::vector<StreamOpen> &opens) const
{
    Streams streams;
    RunOutput output = openRunOutput(devices, opens);
    streams.output = std::move(output.stream);
    streams.outputAway = output.away;
    // After a restart PortMidi's client is a new one, which asks for the room again. No input
    // is open yet.
    if (!m_inputPlaces.empty())
        makeInputRoom();
    // A stream whose open fails keeps its place, holding no stream, so later streams stay
    // paired with their places; so does a place no device is there for now, which a rescan
    // opens once its device is back.
    const std::vector<int> ids = placeDevices(devices, stillThere);
    const bool outputOpen = streams.output->isOpen();
    for (std::size_t k = 0; k < m_inputPlaces.size(); ++k) {
        const InputPlace &place = m_inputPlaces[k];
        streams.inputs.push_back(openInput(devices, ids[k], m_inputLabels[qsizetype(k)],
                                           outputOpen && place.name == m_outputName, opens));
    }
    return streams;
}

RoutingEngine::RunOutput RoutingEngine::openRunOutput(const DeviceInventory &devices,
                                                      std::vector<StreamOpen> &opens) const
{
    RunOutput output;
    const std::size_t before = opens.size();
    output.stream = openOutput(devices, m_outputName, opens);
    output.away = opens.size() == before && !m_outputName.isEmpty();
    if (output.away)
        opens.push_back(StreamOpen::absent(StreamOpen::Direction::Output, m_outputName));
    return output;
}

void RoutingEngine::makeInputRoom()
{
    // What arrives for the inputs waits in the system until the MIDI thread reads it; a dump
    // sent all at once needs all the room there is, and a dump sent as one event a read buffer
    // it fits into.
    enlargeMidiInputRoom();
    portmidi_sequencer::enlargeReadBuffer(kLargestInputEventBytes);
}

std::vector<ShapedRoute> RoutingEngine::shapedRoutes() const
{
    std::vector<ShapedRoute> routes;
    routes.reserve(m_routes.size());
    for (const Route &route : m_routes)
        routes.emplace_back(route.place, route.channelNum, route.shape);
    return routes;
}

void RoutingEngine::noteWhatIsOpen(const Streams &streams, const std::vector<StreamOpen> &opens)
{
    m_outputOpen = streams.output->isOpen();
    m_outputRefusedAtLastLook = false;
    m_runMissesDevice = runMissesDevice(opens);
    m_inputOpen.clear();
    for (const auto &input : streams.inputs)
        m_inputOpen.push_back(input->isOpen() ? 1 : 0);
}

void RoutingEngine::placeRoutes(const DeviceInventory &devices, const RoutingSettings &settings,
                                bool keepPlaces)
{
    // Which device each entry names: a name (every device carrying it), or one device of a
    // name by its label.
    struct Named
    {
        QString name;
        int occurrence = -1; // -1: every device carrying the name
    };
    const auto carries = [&devices](const QString &name) {
        for (int d = 0; d < devices.count(); ++d) {
            if (devices.names[d] == name && devices.hasInput[d])
                return true;
        }
        return false;
    };
    std::vector<Named> named;
    QSet<QString> namedByLabel;
    for (const QString &entry : settings.inputNames) {
        const std::optional<LabelledDevice> labelled = labelledDevice(entry);
        if (labelled && !carries(entry)) {
            named.push_back({ labelled->name, labelled->occurrence });
            namedByLabel.insert(labelled->name);
        } else {
            named.push_back({ entry, -1 });
        }
    }
    for (Named &entry : named) {
        if (entry.occurrence < 0 && namedByLabel.contains(entry.name))
            entry.occurrence = 0;
    }
    // One place per device named, in the order the entries first name them; a name no device
    // carries now keeps a place.
    const auto placeOf = [this](const QString &name, int occurrence) {
        for (std::size_t k = 0; k < m_inputPlaces.size(); ++k) {
            if (m_inputPlaces[k].name == name && m_inputPlaces[k].occurrence == occurrence)
                return k;
        }
        m_inputPlaces.push_back({ name, occurrence });
        return m_inputPlaces.size() - 1;
    };
    if (!keepPlaces)
        m_inputPlaces.clear();
    m_routes.clear();
    for (std::size_t e = 0; e < named.size(); ++e) {
        const auto entry = static_cast<qsizetype>(e);
        // A shape out of range (none of this program's making) routes plain.
        const RouteShape shape = settings.inputShapes.value(entry);
        const Route route{ 0, settings.inputChannelNums.value(entry, -1),
                           shape.isValid() ? shape : RouteShape{}, static_cast<int>(entry) };
        const auto add = [&](int occurrence) {
            Route placed = route;
            placed.place = placeOf(named[e].name, occurrence);
            m_routes.push_back(placed);
        };
        if (named[e].occurrence >= 0) {
            add(named[e].occurrence);
            continue;
        }
        int occurrence = 0;
        for (int d = 0; d < devices.count(); ++d) {
            if (devices.names[d] == named[e].name && devices.hasInput[d])
                add(occurrence++);
        }
        if (occurrence == 0)
            add(0);
    }
    // The input that switches setups has a place whether a route takes it or not.
    m_switchFromPlace = -1;
    if (!settings.switchFrom.isEmpty()) {
        const std::optional<LabelledDevice> labelled = labelledDevice(settings.switchFrom);
        m_switchFromPlace = static_cast<int>(labelled && !carries(settings.switchFrom)
                                                 ? placeOf(labelled->name, labelled->occurrence)
                                                 : placeOf(settings.switchFrom, 0));
    }
    m_inputLabels.clear();
    for (const InputPlace &place : m_inputPlaces)
        m_inputLabels.append(deviceLabel(place.name, place.occurrence));
    // A device with several routes numbers them: "Keys (1)", "Keys (2)".
    m_routeLabels.clear();
    std::vector<int> routesOfPlace(m_inputPlaces.size(), 0);
    for (const Route &route : m_routes)
        ++routesOfPlace[route.place];
    std::vector<int> numbered(m_inputPlaces.size(), 0);
    for (const Route &route : m_routes) {
        m_routeLabels.append(routeLabel(m_inputLabels[qsizetype(route.place)],
                                        numbered[route.place]++, routesOfPlace[route.place]));
    }
}

std::vector<StreamOpen> RoutingEngine::start(const DeviceInventory &devices,
                                             const RoutingSettings &settings)
{
    stop();
    m_outputName = settings.outputName;
    placeRoutes(devices, settings);
    std::vector<ShapedRoute> routes = shapedRoutes();
    std::vector<StreamOpen> opens;
    Streams streams = openStreams(devices, {}, opens);
    noteWhatIsOpen(streams, opens);
    m_report.outputRefusing.store(false, std::memory_order_relaxed);
    m_report.clockInputs.store(0, std::memory_order_relaxed);
    m_report.programAsked.store(-1, std::memory_order_relaxed);
    const int clockSource = clockSourceOf(settings.clockFrom);
    m_pump = std::make_unique<Pump>(m_report, std::move(streams.output), std::move(streams.inputs),
                                    std::move(routes), streams.outputAway, clockSource,
                                    m_switchFromPlace);
    // From here until stop() ends it, only the driver touches the streams.
    m_driver = m_makeDriver(*m_pump);
    return opens;
}

RescanResult RoutingEngine::rescan(PortMidiSession &portMidi)
{
    using Clock = std::chrono::steady_clock;
    RescanResult result;
    Clock::time_point closed;
    std::vector<char> stillThere;
    if (m_pump) {
        // Parked: the streams are this thread's until a new driver goes on. What has arrived
        // goes out before the inputs close.
        m_driver.reset();
        m_pump->pass();
        closed = Clock::now();
        stillThere = m_pump->park();
    }
    // Every stream is closed: nothing refers to the device table that the restart frees.
    const PortMidiSession::Restart restart = portMidi.restart();
    result.terminateResult = restart.terminateResult;
    result.initializeResult = restart.initializeResult;
    result.devices = readDeviceInventory(m_virtualPorts);
    if (!m_pump)
        return result;

    Streams streams = openStreams(result.devices, stillThere, result.opens);
    const bool wasOutputOpen = m_outputOpen;
    const std::vector<char> wasInputOpen = m_inputOpen;
    noteWhatIsOpen(streams, result.opens);
    result.outputGone = wasOutputOpen && !m_outputOpen;
    result.outputBack = !wasOutputOpen && m_outputOpen && !m_outputName.isEmpty();
    std::vector<std::size_t> gone;
    for (std::size_t k = 0; k < m_inputOpen.size(); ++k) {
        if (wasInputOpen[k] && !m_inputOpen[k])
            gone.push_back(k);
        else if (!wasInputOpen[k] && m_inputOpen[k])
            result.inputsBack.push_back(static_cast<int>(k));
    }
    // A ticked output that failed to open is away as one no device carries.
    const bool outputAway = !m_outputOpen && !m_outputName.isEmpty();
    m_pump->resume(std::move(streams.output), std::move(streams.inputs), outputAway);
    result.gap = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - closed);
    // What an input that has gone held down is let go now, on the output, and nothing else.
    for (const std::size_t k : gone) {
        const auto [notes, pedals] = m_pump->releaseInput(k);
        result.inputsGone.push_back(
            { static_cast<int>(k), m_inputLabels[qsizetype(k)], notes, pedals });
    }
    result.outputLabel = m_outputName;
    result.inputLabels = inputLabels();
    m_driver = m_makeDriver(*m_pump);
    return result;
}

void RoutingEngine::stop()
{
    if (!m_pump)
        return;
    m_driver.reset(); // the streams are this thread's again
    m_pump->finish();
    m_pump.reset();
}

SwitchResult RoutingEngine::switchTo(const DeviceInventory &devices,
                                     const RoutingSettings &settings)
{
    SwitchResult result;
    if (!m_pump)
        return result;
    // Parked: what has arrived goes out the way it was routed, with the rows it made.
    m_driver.reset();
    m_pump->pass();
    result.labelsBefore = m_routeLabels;
    takeLogRows([&result](const LogRow &row) { result.rowsBefore.push_back(row); });

    const std::size_t placesBefore = m_inputPlaces.size();
    placeRoutes(devices, settings, true);
    std::vector<char> routed(m_inputPlaces.size(), 0);
    for (const Route &route : m_routes)
        routed[route.place] = 1;
    if (m_switchFromPlace >= 0)
        routed[static_cast<std::size_t>(m_switchFromPlace)] = 1;
    m_inputOpen.resize(m_inputPlaces.size(), 0);
    // What a device no longer routed sounds is released, and its stream closed.
    for (std::size_t k = 0; k < placesBefore; ++k) {
        if (m_inputOpen[k] && !routed[k]) {
            const auto [notes, pedals] = m_pump->dropInput(k);
            result.dropped.push_back(
                { static_cast<int>(k), m_inputLabels[qsizetype(k)], notes, pedals });
            m_inputOpen[k] = 0;
        }
    }
    if (settings.outputName != m_outputName) {
        m_outputName = settings.outputName;
        RunOutput output = openRunOutput(devices, result.opens);
        m_outputOpen = output.stream->isOpen();
        m_pump->switchOutput(std::move(output.stream), output.away || !m_outputOpen);
    }
    // A device routed now that has no stream (new to the run, or let go before) opens. The
    // room for input is made once, before the run's first input opens (made again it would
    // drop what waits for the inputs open now).
    if (placesBefore == 0 && !m_inputPlaces.empty())
        makeInputRoom();
    const std::vector<int> ids = placeDevices(devices, {});
    std::vector<std::unique_ptr<MidiStream>> streams(m_inputPlaces.size());
    for (std::size_t k = 0; k < m_inputPlaces.size(); ++k) {
        if (!routed[k] || m_inputOpen[k])
            continue;
        streams[k] = openInput(devices, ids[k], m_inputLabels[qsizetype(k)],
                               m_outputOpen && m_inputPlaces[k].name == m_outputName, result.opens);
        m_inputOpen[k] = streams[k]->isOpen() ? 1 : 0;
    }
    // Every routed input without a stream was tried again above; an output kept without one
    // is still missing too.
    m_runMissesDevice = runMissesDevice(result.opens) || (!m_outputName.isEmpty() && !m_outputOpen);
    m_pump->switchRoutes(std::move(streams), shapedRoutes(), clockSourceOf(settings.clockFrom),
                         m_switchFromPlace);
    result.switched = true;
    m_driver = m_makeDriver(*m_pump);
    return result;
}

int RoutingEngine::clockSourceOf(const QString &clockFrom) const
{
    // The clock source by its device's label, or by one of its routes'.
    if (clockFrom.isEmpty())
        return -1;
    auto clockSource = static_cast<int>(m_inputLabels.indexOf(clockFrom));
    if (const auto route = m_routeLabels.indexOf(clockFrom); clockSource < 0 && route >= 0)
        clockSource = static_cast<int>(m_routes[static_cast<std::size_t>(route)].place);
    return clockSource;
}

QStringList RoutingEngine::inputLabels() const
{
    return m_inputLabels;
}

QStringList RoutingEngine::routeLabels() const
{
    return m_routeLabels;
}

std::vector<RouteShape> RoutingEngine::routeShapes() const
{
    std::vector<RouteShape> shapes;
    for (const Route &route : m_routes)
        shapes.push_back(route.shape);
    return shapes;
}

std::optional<int> RoutingEngine::takeAskedProgram()
{
    const int program = m_report.programAsked.exchange(-1, std::memory_order_acquire);
    return program < 0 ? std::nullopt : std::optional<int>(program);
}

bool RoutingEngine::setShape(int route, const RouteShape &shape)
{
    if (!m_pump || route < 0 || static_cast<std::size_t>(route) >= m_routes.size()
        || !shape.isValid() || !m_pump->offerShape(static_cast<std::size_t>(route), shape))
        return false;
    m_routes[static_cast<std::size_t>(route)].shape = shape;
    m_driver->wake();
    return true;
}

QList<int> RoutingEngine::routesOfEntry(int entry) const
{
    QList<int> routes;
    for (std::size_t k = 0; m_pump && k < m_routes.size(); ++k) {
        if (m_routes[k].entry == entry)
            routes.append(static_cast<int>(k));
    }
    return routes;
}

bool RoutingEngine::namesDevice(const QString &name) const
{
    return !name.isEmpty()
        && (name == m_outputName
            || std::any_of(m_inputPlaces.cbegin(), m_inputPlaces.cend(),
                           [&name](const InputPlace &place) { return place.name == name; }));
}

bool RoutingEngine::isRunning() const
{
    return m_pump != nullptr;
}

int RoutingEngine::inputStreamCount() const
{
    return m_pump ? static_cast<int>(m_pump->inputCount()) : 0;
}

bool RoutingEngine::outputIsOpen() const
{
    return m_pump && m_pump->outputIsOpen();
}

void RoutingEngine::sendKeyEvent(const PortMidiEvent &event)
{
    if (m_pump && m_pump->offerKeyEvent(event))
        m_driver->wake();
}

void RoutingEngine::panic()
{
    if (!m_pump)
        return;
    m_pump->askPanic();
    m_driver->wake();
}

void RoutingEngine::takePanics(const std::function<void(const PanicReport &)> &sink)
{
    PanicReport report;
    while (m_report.panics.pop(report))
        sink(report);
}

std::vector<int> RoutingEngine::takeClockInputs()
{
    return takeInputs(m_report.clockInputs);
}

std::vector<int> RoutingEngine::takeInputs(std::atomic<std::uint64_t> &set)
{
    const std::uint64_t bits = set.exchange(0, std::memory_order_relaxed);
    std::vector<int> inputs;
    for (int k = 0; k < 64; ++k) {
        if (bits & (std::uint64_t{ 1 } << k))
            inputs.push_back(k);
    }
    return inputs;
}

std::vector<int> RoutingEngine::takeLoopingInputs()
{
    return takeInputs(m_report.loopingInputs);
}

std::vector<int> RoutingEngine::takeOverflowedInputs()
{
    return takeInputs(m_report.overflowedInputs);
}

bool RoutingEngine::wantsRescanByTheClock()
{
    if (!isRunning())
        return false;
    const bool refusing = m_report.outputRefusing.load(std::memory_order_relaxed);
    const bool outputLooksGone = refusing && m_outputRefusedAtLastLook;
    // After a rescan the output starts afresh.
    m_outputRefusedAtLastLook = refusing && !outputLooksGone;
    return outputLooksGone || m_runMissesDevice;
}

std::uint64_t RoutingEngine::takeCount(std::atomic<std::uint64_t> &count,
                                       std::chrono::steady_clock::time_point &next)
{
    // During a run at most once a second, so that a receiver away for a while costs a line or
    // two rather than one a take; after the run, whatever is left.
    const auto now = std::chrono::steady_clock::now();
    if (m_pump && now < next)
        return 0;
    const std::uint64_t taken = count.exchange(0, std::memory_order_relaxed);
    if (taken > 0)
        next = now + kUnsentReportPeriod;
    return taken;
}

std::uint64_t RoutingEngine::takeUnsentCount()
{
    return takeCount(m_report.unsentMessages, m_nextUnsentReport);
}

std::uint64_t RoutingEngine::takeMissedByAReaderCount()
{
    return takeCount(m_report.missedByAReader, m_nextMissedReport);
}

std::uint64_t RoutingEngine::takeUnsentSysexBytes()
{
    return takeCount(m_report.unsentSysexBytes, m_nextUnsentSysexReport);
}

std::uint64_t RoutingEngine::takeLogRows(const std::function<void(const LogRow &)> &sink)
{
    // Bounded, so that a busy input cannot keep this loop going; after the run, everything.
    const std::size_t most = isRunning() ? kRowsPerTake : m_report.rows.capacity();
    LogRow row{};
    for (std::size_t n = 0; n < most && m_report.rows.pop(row); ++n)
        sink(row);
    return m_report.lostRows.exchange(0, std::memory_order_relaxed);
}

int RoutingEngine::waitingDescriptor() const
{
    return m_report.bell->descriptor();
}

void RoutingEngine::clearWaitingDescriptor()
{
    m_report.bell->clear();
}

bool RoutingEngine::stillWaits()
{
    return m_report.rearm();
}

} // namespace zonvira
