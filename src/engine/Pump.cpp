#include "Pump.h"

#include "midi/MidiStatus.h"
#include "portmidi/PortMidiSequencer.h"
#include "portmidi/PortMidiStream.h"

#include <algorithm>
#include <array>

namespace zonvira {

namespace {

// A pass reads at most this many events from one input, so that no input (a feedback loop
// included) can keep a pass going: stopping, the other inputs and the keys get their turn.
constexpr int kMaxEventsPerInputPass = 512;
// Events one read asks for: a burst (a chord, a dump) is taken in a few reads. Small, because
// PortMidi drops what a read had taken when it reaches an overflow of the queue.
constexpr std::size_t kEventsPerRead = 16;
// An input that fills every one of this many passes in a row brings more than 30,000 messages
// in a fraction of a second, which no player or device sends (a 64 KB SysEx written at once
// fills 32): the output comes back into it (a patchbay connection, a software thru). It is no
// longer read, which ends the loop.
constexpr int kLoopFullPasses = 64;
// Key and Send messages wait here while an input's SysEx holds the output; when it is full,
// new ones are dropped (a dropped Note On never sounded; a note still sounding is released
// at the end). The last kKeyReleaseRoom places take only releases, so that a key let go is
// never dropped because others were pressed meanwhile.
constexpr std::size_t kKeyEventCapacity = 1024;
constexpr std::size_t kKeyReleaseRoom = 256;
// Shape edits a person makes between two passes: far more than a dialog can send.
constexpr std::size_t kShapeEditCapacity = 64;

// Sets input k's bit in one of the report's input sets (the first 64 inputs have one).
void markInput(std::atomic<std::uint64_t> &inputs, std::size_t k)
{
    if (k < 64)
        inputs.fetch_or(std::uint64_t{ 1 } << k, std::memory_order_relaxed);
}

} // namespace

Pump::Pump(RunReport &report, std::unique_ptr<MidiStream> output,
           std::vector<std::unique_ptr<MidiStream>> inputs, std::vector<ShapedRoute> routes,
           bool outputAway, int clockSource, int switchFrom)
    : m_report(report)
    , m_output(report)
    , m_inputs(std::move(inputs))
    , m_routes(std::move(routes))
    , m_clockSource(clockSource)
    , m_switchFrom(switchFrom)
    , m_keyEvents(kKeyEventCapacity)
    , m_shapeEdits(kShapeEditCapacity)
{
    indexRoutes(m_routes.size());
    m_output.attach(std::move(output), outputAway);
}

void Pump::indexRoutes(std::size_t activeRoutes)
{
    m_routesOf.assign(m_inputs.size(), {});
    m_rowOf.assign(m_routes.size(), 0);
    for (std::size_t r = 0; r < m_routes.size(); ++r) {
        const std::size_t k = m_routes[r].input();
        if (k >= m_routesOf.size())
            continue;
        m_rowOf[r] = r < activeRoutes || m_routesOf[k].empty()
            ? static_cast<int>(r)
            : static_cast<int>(m_routesOf[k].front());
        m_routesOf[k].push_back(r);
    }
    m_sysexRoute.resize(m_inputs.size(), kNoSysex);
    m_fullPasses.resize(m_inputs.size(), 0);
    m_looping.resize(m_inputs.size(), 0);
}

void Pump::switchRoutes(std::vector<std::unique_ptr<MidiStream>> streams,
                        std::vector<ShapedRoute> routes, int clockSource, int switchFrom)
{
    // Edits handed over before the switch are the old routes' (the driver has ended: this
    // thread takes them now).
    applyShapes();
    m_switchFrom = switchFrom;
    if (streams.size() > m_inputs.size())
        m_inputs.resize(streams.size());
    for (auto &input : m_inputs) {
        if (!input)
            input = std::make_unique<PortMidiStream>();
    }
    // An old route with notes still to be let go on an input that stays routed keeps only their
    // releases; the new routes come first, so the rows keep their numbers.
    std::vector<char> routed(m_inputs.size(), 0);
    for (const ShapedRoute &route : routes)
        routed[route.input()] = 1;
    const std::size_t active = routes.size();
    for (ShapedRoute &old : m_routes) {
        if (old.input() < routed.size() && routed[old.input()] && old.holdsNotes()) {
            old.retire();
            routes.push_back(old);
        }
    }
    m_routes = std::move(routes);
    m_clockSource = clockSource;
    // A SysEx of an input whose first route changed goes on by its first new route.
    indexRoutes(active);
    for (std::size_t k = 0; k < streams.size(); ++k) {
        if (streams[k]) {
            m_inputs[k] = std::move(streams[k]);
            m_fullPasses[k] = 0;
            m_looping[k] = 0;
        }
    }
    for (std::size_t k = 0; k < m_sysexRoute.size(); ++k) {
        if (m_sysexRoute[k] >= 0)
            m_sysexRoute[k]
                = m_routesOf[k].empty() ? kDroppedSysex : static_cast<int>(m_routesOf[k].front());
    }
}

std::pair<int, int> Pump::dropInput(std::size_t k)
{
    // Its SysEx in progress, if any, is ended with the releases.
    const std::pair<int, int> released = releaseInput(k);
    m_sysexRoute[k] = kNoSysex;
    if (k < m_inputs.size() && m_inputs[k])
        m_inputs[k]->Close();
    return released;
}

void Pump::switchOutput(std::unique_ptr<MidiStream> output, bool away)
{
    m_output.finish();
    m_output.attach(std::move(output), away);
    for (ShapedRoute &route : m_routes)
        route.forget();
}

bool Pump::offerShape(std::size_t route, const RouteShape &shape)
{
    return m_shapeEdits.push({ route, shape });
}

void Pump::applyShapes()
{
    ShapeEdit edit;
    while (m_shapeEdits.pop(edit)) {
        if (edit.route < m_routes.size())
            m_routes[edit.route].setShape(edit.shape);
    }
}

void Pump::tick()
{
    m_output.tickSysexHold();
    if (m_ticksSincePanic < kPanicSpacingTicks)
        ++m_ticksSincePanic;
    m_report.tellIfWaiting();
}

void Pump::askPanic()
{
    m_panicAsked.store(true, std::memory_order_release);
}

void Pump::panicIfAsked()
{
    if (m_ticksSincePanic < kPanicSpacingTicks
        || !m_panicAsked.exchange(false, std::memory_order_acq_rel))
        return;
    m_ticksSincePanic = 0;
    // The ring is far larger than the panics the controlling thread can miss between two
    // takes at one every 100 ms; were it full, only the line would be lost.
    [[maybe_unused]] const bool told = m_report.panics.push(m_output.panic());
}

Pump::Moved Pump::pass()
{
    Moved moved;
    bool input = false;
    m_inputLeft = false;
    portmidi_sequencer::beginPass();
    applyShapes();
    panicIfAsked();
    moved.anything = m_output.sendWaiting();
    // While an input's SysEx is in progress on the output, that input goes first and the
    // others wait in their own queues until it ends.
    if (const auto owner = m_output.sysexOwner())
        input |= drainInput(static_cast<std::size_t>(*owner));
    for (std::size_t k = 0; k < m_inputs.size(); ++k) {
        if (!m_output.holdsBack(static_cast<int>(k)))
            input |= drainInput(k);
    }
    moved.anything |= sendKeyEvents() || input;
    // With one input, what a later ask moved was that input's, and it was read until it had no
    // more.
    const bool movedLate = portmidi_sequencer::endPass();
    moved.inputLeft = m_inputLeft || (movedLate && m_inputs.size() > 1);
    m_report.tellIfWaiting();
    return moved;
}

bool Pump::waitsOnTheClock() const
{
    return m_output.sysexOwner() || m_output.waits()
        || m_panicAsked.load(std::memory_order_relaxed);
}

bool Pump::readsSysexAsItArrives() const
{
    const auto owner = m_output.sysexOwner();
    return owner && *owner >= 0 && !m_looping[static_cast<std::size_t>(*owner)];
}

bool Pump::offerKeyEvent(const PortMidiEvent &event)
{
    if (!OutputGuard::endsSound(event)
        && m_keyEvents.waiting() >= m_keyEvents.capacity() - kKeyReleaseRoom)
        return false;
    return m_keyEvents.push(event);
}

bool Pump::drainInput(std::size_t k)
{
    if (m_looping[k])
        return false;
    MidiStream &input = *m_inputs[k];
    std::array<PortMidiEvent, kEventsPerRead> events;
    bool moved = false;
    for (int taken = 0; taken < kMaxEventsPerInputPass;) {
        // While the output waits in the middle of this input's SysEx, the rest of it stays in
        // the input's queue, which holds a whole dump: a poll moves what arrived there from the
        // sequencer, whose room for input is smaller and shared by every input.
        if (m_output.waits() && m_output.sysexOwner() == static_cast<int>(k)) {
            if (taken == 0)
                input.Poll();
            return moved;
        }
        // Read fetches what has arrived just as Poll does, so there is no Poll first. While an
        // input overflow is pending the queue looks empty, and only a Read hands over the
        // overflow and clears it; after that the input delivers again.
        const std::int32_t result = input.Read(events);
        if (result == pmBufferOverflow) {
            // What overflowed is lost (with what this read had taken), and PortMidi drops the
            // rest of a SysEx that was coming in: one of this input's is ended now rather than
            // after the hold's timeout.
            m_output.endSysexOf(static_cast<int>(k));
            markInput(m_report.overflowedInputs, k);
            ++taken;
            continue;
        }
        if (result <= 0) {
            m_fullPasses[k] = 0;
            return moved; // drained, no stream, or a failed read: try again next pass
        }
        // Even after a read that took fewer than it asked for, the input is read once more:
        // what was just sent on may already be back (the output looped into this input), and
        // only a read moves it in.
        for (std::int32_t i = 0; i < result; ++i)
            forward(k, events[static_cast<std::size_t>(i)]);
        moved = true;
        taken += result;
    }
    m_inputLeft = true;
    if (++m_fullPasses[k] >= kLoopFullPasses) {
        m_looping[k] = 1;
        markInput(m_report.loopingInputs, k);
    }
    return moved;
}

void Pump::forward(std::size_t k, PortMidiEvent event)
{
    // The log shows the message as it arrived; the output gets it shaped, its channel forced.
    const std::uint32_t arrived = event.message;
    // A new SysEx or any other message but a real-time one from the input whose SysEx is in
    // progress: that SysEx stopped short (PortMidi's input gave up on it). It is ended first,
    // since PortMidi's output would refuse the message and throw the SysEx away.
    const int status = event.Status();
    if (midi::isStatus(status) && !midi::isRealTime(status) && status != midi::kSysexEnd) {
        m_output.endSysexOf(static_cast<int>(k));
        m_sysexRoute[k] = kNoSysex;
    }
    const bool sysexWord = status == midi::kSysexStart
        || m_output.sysexOwner() == static_cast<int>(k) || m_sysexRoute[k] != kNoSysex;
    if (m_clockSource < 0) {
        // Which inputs send clock, so that two at once can be told of.
        if (status == midi::kClock && !sysexWord)
            markInput(m_report.clockInputs, k);
    } else if (static_cast<int>(k) != m_clockSource) {
        // Another input's clock and transport are dropped, without a row; inside its SysEx only
        // the clock bytes PortMidi slipped into the words go, and the SysEx goes on.
        if (sysexWord)
            event.message = midi::withoutClockBytes(event.message);
        else if (midi::isClockOrTransport(status))
            return;
    }
    // A footswitch's Program Change asks for a setup, and goes nowhere.
    if (static_cast<int>(k) == m_switchFrom && !sysexWord
        && midi::kindOf(status) == midi::kProgramChange) {
        m_report.programAsked.store(event.Data1() & midi::kMaxData, std::memory_order_release);
        return;
    }
    if (sysexWord || !midi::isChannelVoice(status)) {
        forwardSystem(k, event, arrived, sysexWord);
        return;
    }
    // A release goes by the routes that started its note, where there are such (one started
    // before a switch or an edit included); the others send none of their own.
    const bool release = midi::endsNote(event.message);
    const bool held = release
        && std::any_of(m_routesOf[k].cbegin(), m_routesOf[k].cend(),
                       [this, &event](std::size_t r) { return m_routes[r].holds(event.message); });
    // Two routes that make one message of it (a layer on one channel) send it once.
    std::array<std::uint32_t, 8> sent{};
    std::size_t sentCount = 0;
    for (const std::size_t r : m_routesOf[k]) {
        if (held && !m_routes[r].holds(event.message))
            continue;
        const ShapedRoute::Out out = m_routes[r].pass(event.message);
        for (int i = 0; i < out.count; ++i) {
            const std::uint32_t word = out.messages[static_cast<std::size_t>(i)];
            const auto first = sent.begin();
            const auto last = first + static_cast<std::ptrdiff_t>(sentCount);
            if (std::find(first, last, word) != last)
                continue;
            if (sentCount < sent.size())
                sent[sentCount++] = word;
            PortMidiEvent shaped = event;
            shaped.message = word;
            m_output.send({ static_cast<int>(k), true, arrived, shaped, m_rowOf[r] });
        }
    }
}

void Pump::forwardSystem(std::size_t k, const PortMidiEvent &event, std::uint32_t arrived,
                         bool sysexWord)
{
    const int status = event.Status();
    int route = kNoSysex;
    if (sysexWord && status != midi::kSysexStart) {
        // A word of the SysEx in progress goes the way its start went, or nowhere.
        route = m_sysexRoute[k];
    } else {
        const auto kind = messageKindOf(status);
        route = kDroppedSysex;
        for (const std::size_t r : m_routesOf[k]) {
            if (!kind || !m_routes[r].drops(*kind)) {
                route = static_cast<int>(r);
                break;
            }
        }
        if (status == midi::kSysexStart)
            m_sysexRoute[k] = route;
    }
    if (midi::holdsSysexEnd(event.message))
        m_sysexRoute[k] = kNoSysex;
    if (route == kDroppedSysex)
        return;
    // A word of a SysEx whose start this run never saw goes by the input's first route.
    if (route == kNoSysex && !m_routesOf[k].empty())
        route = static_cast<int>(m_routesOf[k].front());
    const int row = route >= 0 ? m_rowOf[static_cast<std::size_t>(route)] : route;
    m_output.send({ static_cast<int>(k), true, arrived, event, row });
}

bool Pump::sendKeyEvents()
{
    bool sent = false;
    PortMidiEvent event;
    while (!m_output.holdsBack(OutputGuard::kKeys) && m_keyEvents.pop(event)) {
        m_output.write(OutputGuard::kKeys, event);
        sent = true;
    }
    return sent;
}

void Pump::finish()
{
    // Key messages still waiting were never sent: nothing of theirs sounds.
    PortMidiEvent unsent;
    while (m_keyEvents.pop(unsent)) { }
    m_output.finish();
    for (auto &input : m_inputs)
        input->Close();
}

std::vector<char> Pump::park()
{
    m_output.park();
    std::vector<char> stillThere;
    stillThere.reserve(m_inputs.size());
    for (auto &input : m_inputs) {
        const bool wasOpen = input->isOpen();
        stillThere.push_back(wasOpen && input->Close() == pmNoError ? 1 : 0);
    }
    return stillThere;
}

std::pair<int, int> Pump::releaseInput(std::size_t k)
{
    for (const std::size_t r : m_routesOf[k])
        m_routes[r].forget();
    return m_output.releaseSource(static_cast<int>(k));
}

void Pump::resume(std::unique_ptr<MidiStream> output,
                  std::vector<std::unique_ptr<MidiStream>> inputs, bool outputAway)
{
    m_output.attach(std::move(output), outputAway);
    m_inputs = std::move(inputs);
    m_fullPasses.assign(m_inputs.size(), 0);
    m_looping.resize(m_inputs.size(), 0);
}

} // namespace zonvira
