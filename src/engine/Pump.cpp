#include "Pump.h"

#include "ChannelRewrite.h"

#include <array>
#include <chrono>
#include <optional>
#include <thread>

namespace zonvira {

namespace {

// Messages wait here while the output refuses writes (its receiver is not reading), in order,
// and leave as soon as it takes them again: about two seconds of a dense song. The last
// kReleaseRoom places are kept for messages that end a sound (Note Off, pedal up), so that a
// release whose press went out is never the one dropped.
constexpr std::size_t kPendingCapacity = 8192;
constexpr std::size_t kReleaseRoom = 1024;
// What waited leaves a slice a pass, so that a receiver that has just caught up is not flooded
// again: when its queue in the sequencer overflows, the sequencer throws away everything in it.
constexpr int kBacklogPerPass = 16;
// At the end, how long the releases may wait for a receiver that is not reading.
constexpr std::chrono::milliseconds kFinishSettleTime{ 2000 };
constexpr std::chrono::milliseconds kFinishRetryPeriod{ 2 };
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

// A real-time status that MIDI leaves undefined: PortMidi and ALSA send nothing for it.
constexpr std::uint32_t kSilentRealTime = 0xFD;

bool isRealTime(int status)
{
    return status >= 0xF8;
}

// Whether any of the word's bytes ends a SysEx.
bool holdsSysexEnd(std::uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8) {
        if (((word >> shift) & 0xFFu) == 0xF7)
            return true;
    }
    return false;
}

// Sets input k's bit in one of the report's input sets (the first 64 inputs have one).
void markInput(std::atomic<std::uint64_t> &inputs, std::size_t k)
{
    if (k < 64)
        inputs.fetch_or(std::uint64_t{ 1 } << k, std::memory_order_relaxed);
}

PortMidiEvent sysexEnd()
{
    PortMidiEvent end;
    end.setStatus(0xF7);
    return end;
}

} // namespace

Pump::Pump(RunReport &report, std::unique_ptr<PortMidiStream> output,
           std::vector<std::unique_ptr<PortMidiStream>> inputs,
           std::vector<std::int32_t> channelNums)
    : m_report(report)
    , m_output(std::move(output))
    , m_inputs(std::move(inputs))
    , m_channelNums(std::move(channelNums))
    , m_fullPasses(m_inputs.size(), 0)
    , m_looping(m_inputs.size(), 0)
    , m_keyEvents(kKeyEventCapacity)
    , m_pending(kPendingCapacity)
{
}

Pump::Moved Pump::pass(bool guardTick)
{
    if (guardTick && m_guard.tick()) {
        // The input stopped in the middle of its SysEx: end it so that the others can go on.
        write(*m_guard.sysexOwner(), sysexEnd());
    }
    Moved moved;
    moved.anything = sendPending();
    // While an input's SysEx is in progress on the output, that input goes first and the
    // others wait in their own queues until it ends.
    if (const auto owner = m_guard.sysexOwner())
        moved.input |= drainInput(static_cast<std::size_t>(*owner));
    for (std::size_t k = 0; k < m_inputs.size(); ++k) {
        if (!m_guard.holdsBack(static_cast<int>(k)))
            moved.input |= drainInput(k);
    }
    moved.anything |= sendKeyEvents() || moved.input;
    return moved;
}

bool Pump::waitsOnTheClock() const
{
    return m_guard.sysexOwner() || m_pendingCount > 0 || m_outputBlocked;
}

bool Pump::readsSysexAsItArrives() const
{
    const auto owner = m_guard.sysexOwner();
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
            endSysexOf(static_cast<int>(k));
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
    // The log shows the message as it arrived; the output gets it with its channel forced. A
    // stream beyond the last settings entry (a name that matched several devices) keeps its
    // channel.
    const std::uint32_t arrived = event.message;
    // A new SysEx or any other message but a real-time one from the input whose SysEx is in
    // progress: that SysEx stopped short (PortMidi's input gave up on it). It is ended first,
    // since PortMidi's output would refuse the message and throw the SysEx away.
    const int status = event.Status();
    if (status >= 0x80 && status < 0xF8 && status != 0xF7)
        endSysexOf(static_cast<int>(k));
    if (k < m_channelNums.size())
        event.setStatus(forcedStatus(event.Status(), m_channelNums[k]));
    send({ static_cast<int>(k), true, arrived, event });
}

void Pump::endSysexOf(int source)
{
    if (m_guard.sysexOwner() == source)
        write(source, sysexEnd());
}

bool Pump::sendKeyEvents()
{
    bool sent = false;
    PortMidiEvent event;
    while (!m_guard.holdsBack(OutputGuard::kKeys) && m_keyEvents.pop(event)) {
        write(OutputGuard::kKeys, event);
        sent = true;
    }
    return sent;
}

void Pump::write(int source, const PortMidiEvent &event)
{
    send({ source, false, 0, event });
}

void Pump::send(const Outgoing &message)
{
    // Just refused: the receiver may have read meanwhile (and a port that has gone refuses at
    // once, without keeping the message).
    if (m_outputBlocked && m_pendingCount == 0)
        sendPending();
    if (m_outputBlocked || m_pendingCount > 0) {
        // Behind what already waits, in order.
        const std::size_t room = OutputGuard::endsSound(message.event)
            ? kPendingCapacity
            : kPendingCapacity - kReleaseRoom;
        if (m_pendingCount < room && m_pending.push(message)) {
            ++m_pendingCount;
            m_guard.queued(message.source, message.event);
        } else {
            m_report.unsentMessages.fetch_add(1, std::memory_order_relaxed);
        }
        return;
    }
    const std::int32_t result = writeNow(message);
    m_guard.written(message.source, message.event, result == pmHostError ? 0 : result);
}

std::int32_t Pump::writeNow(const Outgoing &message)
{
    const std::int32_t result = m_outputInSysex && isRealTime(message.event.Status())
        ? writeSysexWordWithRealTimeFirst(message.event)
        : m_output->Write(message.event);
    trackOutputSysex(message.event, result);
    // pmHostError: PortMidi put the message into its output buffer but could not drain it (the
    // receiver is not reading, or its port has gone). The message leaves with the next drain
    // that succeeds; until then PortMidi refuses every write.
    if (result == pmHostError)
        setOutputBlocked(true);
    // Without any output at all the log still shows what came in; but when the run's output
    // has gone, what would have gone to it is not sent.
    const bool refused
        = (result < 0 && result != pmHostError && m_output->isOpen()) || m_outputAway;
    if (refused)
        m_report.unsentMessages.fetch_add(1, std::memory_order_relaxed);
    else
        logRow(message);
    return result;
}

std::int32_t Pump::writeSysexWordWithRealTimeFirst(const PortMidiEvent &event)
{
    // PortMidi sends a word whose first byte is a real-time status as that real-time message,
    // then once more as part of the SysEx with the rest of the word: the receiver would get a
    // clock twice. So the word goes in two, each behind an undefined real-time status (0xFD),
    // which PortMidi and ALSA send as nothing: first its real-time byte, then its other three
    // bytes.
    const std::uint32_t word = event.message;
    PortMidiEvent head = event;
    head.message
        = kSilentRealTime | (word & 0xFFu) << 8 | kSilentRealTime << 16 | kSilentRealTime << 24;
    const std::int32_t result = m_output->Write(head);
    if (result < 0)
        return result;
    PortMidiEvent rest = event;
    rest.message = kSilentRealTime | (word & 0xFFFFFF00u);
    return m_output->Write(rest);
}

void Pump::trackOutputSysex(const PortMidiEvent &event, std::int32_t result)
{
    // A refused write leaves PortMidi outside any SysEx (it drops one in progress); a
    // pmHostError does not change where it is.
    const bool refused = result < 0 && result != pmHostError;
    if (!refused && event.Status() == 0xF0)
        m_outputInSysex = !holdsSysexEnd(event.message >> 8);
    else if (refused || holdsSysexEnd(event.message))
        m_outputInSysex = false;
}

void Pump::logRow(const Outgoing &message)
{
    if (message.logged
        && !m_report.rows.push({ static_cast<std::int32_t>(message.source), message.arrived }))
        m_report.lostRows.fetch_add(1, std::memory_order_relaxed);
}

bool Pump::sendPending()
{
    if (m_outputBlocked) {
        if (m_output->Flush() < 0)
            return false;
        setOutputBlocked(false);
    }
    bool sent = false;
    Outgoing message;
    for (int n = 0; n < kBacklogPerPass && !m_outputBlocked && m_pending.pop(message); ++n) {
        --m_pendingCount;
        sent = true;
        const std::int32_t result = writeNow(message);
        m_guard.leftQueue(message.source, message.event, result == pmHostError ? 0 : result);
    }
    return sent;
}

void Pump::finish()
{
    // Key messages still waiting were never sent: nothing of theirs sounds.
    PortMidiEvent unsent;
    while (m_keyEvents.pop(unsent)) { }
    // Leave the output usable: end an unfinished SysEx, then silence every note still sounding.
    // A receiver that is not reading gets a moment to take what waits for it first, since the
    // releases are of what the output got: a note that never left needs none, and one that
    // leaves now needs one.
    const auto deadline = std::chrono::steady_clock::now() + kFinishSettleTime;
    if (const auto owner = m_guard.sysexOwner())
        write(*owner, sysexEnd());
    settleUntil(deadline);
    dropPending();
    for (const PortMidiEvent &release : m_guard.releases())
        write(OutputGuard::kKeys, release);
    settleUntil(deadline);
    dropPending();
    m_guard.reset();
    m_outputInSysex = false;
    m_output->Close();
    for (auto &input : m_inputs)
        input->Close();
}

void Pump::setOutputBlocked(bool blocked)
{
    m_outputBlocked = blocked;
    m_report.outputRefusing.store(blocked, std::memory_order_relaxed);
}

void Pump::settleUntil(std::chrono::steady_clock::time_point deadline)
{
    sendPending();
    while ((m_outputBlocked || m_pendingCount > 0) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kFinishRetryPeriod);
        sendPending();
    }
}

void Pump::dropPending()
{
    Outgoing dropped;
    while (m_pending.pop(dropped)) { }
    m_report.unsentMessages.fetch_add(m_pendingCount, std::memory_order_relaxed);
    m_pendingCount = 0;
}

void Pump::park()
{
    if (const auto owner = m_guard.sysexOwner())
        write(*owner, sysexEnd());
    // What waits for the output leaves now if the output takes it; after the rescan it would
    // be late. No waiting: the other inputs are deaf until the streams are back.
    while (m_pendingCount > 0 && sendPending()) { }
    dropPending();
    setOutputBlocked(false);
    m_guard.forgetSysex();
    m_output->Close();
    for (auto &input : m_inputs)
        input->Close();
}

std::pair<int, int> Pump::releaseInput(std::size_t k)
{
    const int source = static_cast<int>(k);
    if (m_guard.sysexOwner() == source)
        write(source, sysexEnd());
    std::pair<int, int> released{ 0, 0 };
    for (const PortMidiEvent &release : m_guard.releasesOf(source)) {
        ++((release.Status() & 0xF0) == 0x90 ? released.first : released.second);
        write(source, release);
    }
    return released;
}

void Pump::resume(std::unique_ptr<PortMidiStream> output,
                  std::vector<std::unique_ptr<PortMidiStream>> inputs)
{
    m_output = std::move(output);
    m_inputs = std::move(inputs);
    m_fullPasses.assign(m_inputs.size(), 0);
    m_looping.resize(m_inputs.size(), 0);
}

} // namespace zonvira
