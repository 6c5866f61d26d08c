#include "Pump.h"

#include "ChannelRewrite.h"
#include "midi/MidiStatus.h"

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

// Sets input k's bit in one of the report's input sets (the first 64 inputs have one).
void markInput(std::atomic<std::uint64_t> &inputs, std::size_t k)
{
    if (k < 64)
        inputs.fetch_or(std::uint64_t{ 1 } << k, std::memory_order_relaxed);
}

} // namespace

Pump::Pump(RunReport &report, std::unique_ptr<PortMidiStream> output,
           std::vector<std::unique_ptr<PortMidiStream>> inputs,
           std::vector<std::int32_t> channelNums, bool outputAway, int clockSource)
    : m_report(report)
    , m_output(report)
    , m_inputs(std::move(inputs))
    , m_channelNums(std::move(channelNums))
    , m_fullPasses(m_inputs.size(), 0)
    , m_looping(m_inputs.size(), 0)
    , m_clockSource(clockSource)
    , m_keyEvents(kKeyEventCapacity)
{
    m_output.attach(std::move(output), outputAway);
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
    panicIfAsked();
    moved.anything = m_output.sendWaiting();
    // While an input's SysEx is in progress on the output, that input goes first and the
    // others wait in their own queues until it ends.
    if (const auto owner = m_output.sysexOwner())
        moved.input |= drainInput(static_cast<std::size_t>(*owner));
    for (std::size_t k = 0; k < m_inputs.size(); ++k) {
        if (!m_output.holdsBack(static_cast<int>(k)))
            moved.input |= drainInput(k);
    }
    moved.anything |= sendKeyEvents() || moved.input;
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
    PortMidiStream &input = *m_inputs[k];
    std::array<PortMidiEvent, kEventsPerRead> events;
    bool moved = false;
    for (int taken = 0; taken < kMaxEventsPerInputPass;) {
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
    if (++m_fullPasses[k] >= kLoopFullPasses) {
        m_looping[k] = 1;
        markInput(m_report.loopingInputs, k);
    }
    return moved;
}

void Pump::forward(std::size_t k, PortMidiEvent event)
{
    // The log shows the message as it arrived; the output gets it with its channel forced.
    const std::uint32_t arrived = event.message;
    // A new SysEx or any other message but a real-time one from the input whose SysEx is in
    // progress: that SysEx stopped short (PortMidi's input gave up on it). It is ended first,
    // since PortMidi's output would refuse the message and throw the SysEx away.
    const int status = event.Status();
    if (midi::isStatus(status) && !midi::isRealTime(status) && status != midi::kSysexEnd)
        m_output.endSysexOf(static_cast<int>(k));
    const bool sysexWord
        = status == midi::kSysexStart || m_output.sysexOwner() == static_cast<int>(k);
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
    if (k < m_channelNums.size())
        event.setStatus(forcedStatus(event.Status(), m_channelNums[k]));
    m_output.send({ static_cast<int>(k), true, arrived, event });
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
    return m_output.releaseSource(static_cast<int>(k));
}

void Pump::resume(std::unique_ptr<PortMidiStream> output,
                  std::vector<std::unique_ptr<PortMidiStream>> inputs, bool outputAway)
{
    m_output.attach(std::move(output), outputAway);
    m_inputs = std::move(inputs);
    m_fullPasses.assign(m_inputs.size(), 0);
    m_looping.resize(m_inputs.size(), 0);
}

} // namespace zonvira
