#include "OutputSide.h"

#include "midi/MidiStatus.h"
#include "portmidi/PortMidiSequencer.h"

#include <thread>
#include <vector>

namespace zonvira {

namespace {

// What waited leaves a slice a pass, so that a receiver that has just caught up is not flooded
// again: when its queue in the sequencer overflows, the sequencer throws away everything in it.
constexpr int kWaitingPerPass = 16;
constexpr std::chrono::milliseconds kFinishRetryPeriod{ 2 };

PortMidiEvent lone(int status)
{
    PortMidiEvent event;
    event.setStatus(status);
    return event;
}

} // namespace

OutputSide::OutputSide(RunReport &report)
    : m_report(report)
    , m_waiting(kWaitingCapacity)
{
}

void OutputSide::attach(std::unique_ptr<MidiStream> stream, bool away)
{
    m_stream = std::move(stream);
    m_state = away ? State::Away : State::Taking;
    m_report.outputRefusing.store(false, std::memory_order_relaxed);
}

bool OutputSide::refusing() const
{
    return m_state == State::Refusing || m_state == State::RefusingInSysex;
}

bool OutputSide::inSysex() const
{
    return m_state == State::InSysex || m_state == State::RefusingInSysex;
}

void OutputSide::setState(bool refusing, bool inSysex)
{
    if (m_state == State::Away)
        return;
    if (refusing)
        m_state = inSysex ? State::RefusingInSysex : State::Refusing;
    else
        m_state = inSysex ? State::InSysex : State::Taking;
    m_report.outputRefusing.store(refusing, std::memory_order_relaxed);
}

bool OutputSide::waits() const
{
    return m_waitingCount > 0 || refusing();
}

void OutputSide::send(const Message &message)
{
    if (m_cutSource == message.source) {
        const int status = message.event.Status();
        if (!midi::isStatus(status) || status == midi::kSysexEnd) {
            m_report.unsentSysexBytes.fetch_add(midi::sysexBytesIn(message.event.message),
                                                std::memory_order_relaxed);
            if (midi::holdsSysexEnd(message.event.message))
                m_cutSource.reset();
            return;
        }
        if (!midi::isRealTime(status))
            m_cutSource.reset();
    }
    // Just refused: the receiver may have read meanwhile (and a port that has gone refuses at
    // once, without keeping the message).
    if (refusing() && m_waitingCount == 0)
        sendWaiting();
    if (waits()) {
        // Behind what already waits, in order.
        const std::size_t room = OutputGuard::endsSound(message.event)
            ? kWaitingCapacity
            : kWaitingCapacity - kReleaseRoom;
        if (m_waitingCount < room && m_waiting.push(message)) {
            ++m_waitingCount;
            m_guard.queued(message.source, message.event);
        } else {
            countUnsent(1);
        }
        return;
    }
    const std::int32_t result = writeNow(message);
    if (result == pmHostError)
        m_guard.queued(message.source, message.event); // what it sounds counts once it leaves
    else
        m_guard.written(message.source, message.event, result);
}

void OutputSide::write(int source, const PortMidiEvent &event)
{
    send({ source, false, 0, event });
}

void OutputSide::endSysexOf(int source)
{
    if (m_guard.sysexOwner() == source)
        write(source, lone(midi::kSysexEnd));
}

void OutputSide::tickSysexHold()
{
    // The source stopped in the middle of its SysEx: end it so that the others can go on.
    if (m_guard.tick())
        write(*m_guard.sysexOwner(), lone(midi::kSysexEnd));
}

std::int32_t OutputSide::writeNow(const Message &message)
{
    const bool sysexWord = inSysex() || message.event.Status() == midi::kSysexStart;
    std::int32_t result = inSysex() && midi::isRealTime(message.event.Status())
        ? writeSysexWordWithRealTimeFirst(message.event)
        : m_stream->Write(message.event);
    followSysex(message.event, result);
    if (sysexWord && inSysex() && m_state != State::Away) {
        if (result == pmHostError) {
            // The piece this word completed is lost with it: no row, the bytes are counted.
            cutSysex(message.source);
            return pmNoError;
        }
        if (result >= 0)
            result = handOverSysex(message.event);
    }
    if (result == pmHostError && !inSysex() && tookItForTheReadersWithRoom()) {
        logRow(message);
        return pmNoError;
    }
    if (result == pmHostError) {
        // PortMidi put the message into its output buffer but could not drain it. It leaves
        // with the next drain that succeeds, and gets its row then; a restart of PortMidi before
        // that throws it away. Until then PortMidi refuses every write.
        setState(true, inSysex());
        m_heldByPortMidi = message;
        return result;
    }
    // Without any output at all the log still shows what came in; but when the run's output
    // has gone, what would have gone to it is not sent.
    const bool refused = (result < 0 && m_stream->isOpen()) || m_state == State::Away;
    if (refused)
        countUnsent(1);
    else
        logRow(message);
    return result;
}

std::int32_t OutputSide::handOverSysex(const PortMidiEvent &event)
{
    const bool starts = event.Status() == midi::kSysexStart;
    if (starts)
        m_pieceBytes = 0;
    m_pieceBytes += midi::sysexBytesIn(event.message);
    const bool newPiece = starts || m_pieceBytes >= portmidi_sequencer::kSysexPieceBytes;
    m_pieceBytes %= portmidi_sequencer::kSysexPieceBytes;
    if (!m_stream->drainSysex()) {
        setState(true, true);
        return pmHostError;
    }
    if (newPiece && !m_stream->readersHaveRoomFor(portmidi_sequencer::kSysexPieceBytes))
        setState(true, true);
    return pmNoError;
}

void OutputSide::cutSysex(int source)
{
    m_report.unsentSysexBytes.fetch_add(portmidi_sequencer::kSysexPieceBytes,
                                        std::memory_order_relaxed);
    m_cutSource = source;
    // PortMidi's output is still in the SysEx: its end closes it on the receiver.
    const std::int32_t result = m_stream->Write(lone(midi::kSysexEnd));
    followSysex(lone(midi::kSysexEnd), result);
    m_pieceBytes = 0;
    if (result == pmHostError)
        setState(true, false);
    m_guard.written(source, lone(midi::kSysexEnd), result);
}

bool OutputSide::tookItForTheReadersWithRoom()
{
    const portmidi_sequencer::OutputReaders readers = m_stream->outputReaders();
    // One reader, or all of them without room: a busy receiver, kept waiting for as before.
    if (readers.count < 2 || readers.refusing >= readers.count)
        return false;
    if (!m_stream->dropRefusedOutput() || m_stream->Flush() < 0)
        return false;
    m_report.missedByAReader.fetch_add(1, std::memory_order_relaxed);
    return true;
}

std::int32_t OutputSide::writeSysexWordWithRealTimeFirst(const PortMidiEvent &event)
{
    // PortMidi sends a word whose first byte is a real-time status as that real-time message,
    // then once more as part of the SysEx with the rest of the word: the receiver would get a
    // clock twice. So the word goes in two, each behind an undefined real-time status, which
    // PortMidi and ALSA send as nothing: first its real-time byte, then its other three bytes.
    constexpr auto silent = static_cast<std::uint32_t>(midi::kUndefinedRealTime);
    const std::uint32_t word = event.message;
    PortMidiEvent head = event;
    head.message = silent | (word & 0xFFu) << 8 | silent << 16 | silent << 24;
    const std::int32_t result = m_stream->Write(head);
    if (result < 0)
        return result;
    PortMidiEvent rest = event;
    rest.message = silent | (word & 0xFFFFFF00u);
    return m_stream->Write(rest);
}

void OutputSide::followSysex(const PortMidiEvent &event, std::int32_t result)
{
    // A refused write leaves PortMidi outside any SysEx (it drops one in progress); a
    // pmHostError does not change where it is.
    const bool refused = result < 0 && result != pmHostError;
    if (!refused && event.Status() == midi::kSysexStart)
        setState(refusing(), !midi::holdsSysexEnd(event.message >> 8));
    else if (refused || midi::holdsSysexEnd(event.message))
        setState(refusing(), false);
}

void OutputSide::logRow(const Message &message)
{
    const int row = message.route >= 0 ? message.route : message.source;
    if (message.logged && !m_report.rows.push({ static_cast<std::int32_t>(row), message.arrived }))
        m_report.lostRows.fetch_add(1, std::memory_order_relaxed);
}

void OutputSide::countUnsent(std::uint64_t count)
{
    m_report.unsentMessages.fetch_add(count, std::memory_order_relaxed);
}

bool OutputSide::sendWaiting()
{
    bool sent = false;
    if (refusing()) {
        // In a SysEx PortMidi's flush does nothing: the piece it holds is drained here, and the
        // next one begins once every reader has room for it.
        const bool taking = inSysex() ? m_stream->drainSysex()
                && m_stream->readersHaveRoomFor(portmidi_sequencer::kSysexPieceBytes)
                                      : m_stream->Flush() >= 0;
        if (!taking)
            return false;
        setState(false, inSysex());
        // The drain sent what PortMidi held.
        if (m_heldByPortMidi) {
            m_guard.leftQueue(m_heldByPortMidi->source, m_heldByPortMidi->event, 0);
            logRow(*m_heldByPortMidi);
            m_heldByPortMidi.reset();
            sent = true;
        }
    }
    Message message;
    for (int n = 0; n < kWaitingPerPass && !refusing() && m_waiting.pop(message); ++n) {
        --m_waitingCount;
        sent = true;
        const std::int32_t result = writeNow(message);
        if (result != pmHostError) // else PortMidi holds it: it leaves with the next drain
            m_guard.leftQueue(message.source, message.event, result);
    }
    return sent;
}

std::pair<int, int> OutputSide::releaseSource(int source)
{
    endSysexOf(source);
    std::pair<int, int> released{ 0, 0 };
    for (const PortMidiEvent &release : m_guard.releasesOf(source)) {
        ++(midi::kindOf(release.Status()) == midi::kNoteOn ? released.first : released.second);
        write(source, release);
    }
    return released;
}

PanicReport OutputSide::panic()
{
    PanicReport report;
    if (m_state == State::Away || !isOpen()) {
        report.outputMissing = true;
        return report;
    }
    // Whatever waits would reach the synth before the silence: it goes, counted in the report
    // rather than as not sent. A SysEx that waited holds nothing any more, whoever started it.
    Message dropped;
    while (m_waiting.pop(dropped))
        ++report.dropped;
    m_waitingCount = 0;
    m_guard.forgetSysex();
    // PortMidi's own state says whether a SysEx was left open on the output.
    report.sysexEnded = inSysex();
    if (report.sysexEnded)
        write(OutputGuard::kKeys, lone(midi::kSysexEnd));
    // What PortMidi holds leaves before the panic, and is undone with what sounds already.
    const std::optional<PortMidiEvent> held
        = m_heldByPortMidi ? OutputGuard::undoing(m_heldByPortMidi->event) : std::nullopt;
    if (held)
        write(OutputGuard::kKeys, *held);
    const OutputGuard::Held sounding = m_guard.releaseAll(
        [this](const PortMidiEvent &release) { write(OutputGuard::kKeys, release); });
    const auto heldIs
        = [&held](int kind) { return held && midi::kindOf(held->Status()) == kind ? 1 : 0; };
    report.notes = sounding.notes + heldIs(midi::kNoteOn);
    report.pedals = sounding.pedals + heldIs(midi::kControlChange);
    report.bends = sounding.bends + heldIs(midi::kPitchBend);
    PortMidiEvent off;
    for (int channel = 0; channel < midi::kChannels; ++channel) {
        off.message = midi::controlChange(channel, midi::kAllSoundOff, 0);
        write(OutputGuard::kKeys, off);
        off.message = midi::controlChange(channel, midi::kAllNotesOff, 0);
        write(OutputGuard::kKeys, off);
    }
    report.channels = midi::kChannels;
    return report;
}

void OutputSide::settleUntil(std::chrono::steady_clock::time_point deadline)
{
    sendWaiting();
    while (waits() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kFinishRetryPeriod);
        sendWaiting();
    }
}

void OutputSide::dropWaiting()
{
    keepWaiting([](const Message &) { return false; });
}

void OutputSide::keepWaiting(const std::function<bool(const Message &)> &keep)
{
    // What PortMidi holds is lost with the stream or PortMidi's restart; kept, it goes first,
    // in its place.
    std::vector<Message> kept;
    if (m_heldByPortMidi) {
        if (keep(*m_heldByPortMidi))
            kept.push_back(*m_heldByPortMidi);
        else
            countUnsent(1);
        m_heldByPortMidi.reset();
    }
    Message message;
    while (m_waiting.pop(message)) {
        if (keep(message))
            kept.push_back(message);
        else
            countUnsent(1);
    }
    m_waitingCount = 0;
    for (const Message &k : kept) {
        m_waiting.push(k);
        ++m_waitingCount;
    }
}

void OutputSide::finish()
{
    // Leave the output usable: end an unfinished SysEx, then silence every note still sounding.
    // A receiver that is not reading gets a moment to take what waits for it first, since the
    // releases are of what the output got: a note that never left needs none, and one that
    // leaves now needs one.
    const auto deadline = std::chrono::steady_clock::now() + kFinishSettleTime;
    if (const auto owner = m_guard.sysexOwner())
        endSysexOf(*owner);
    settleUntil(deadline);
    dropWaiting();
    for (const PortMidiEvent &release : m_guard.releases())
        write(OutputGuard::kKeys, release);
    settleUntil(deadline);
    dropWaiting();
    m_guard.reset();
    setState(false, false);
    if (m_stream)
        m_stream->Close();
}

void OutputSide::park()
{
    if (const auto owner = m_guard.sysexOwner())
        endSysexOf(*owner);
    // What waits leaves now if the output takes it. No waiting: the inputs are deaf until the
    // streams are back. What ends a sound is kept, to leave once the output takes messages
    // again (a Note Off thrown away would leave its note sounding); the rest would arrive late,
    // and is dropped, counted.
    while (m_waitingCount > 0 && sendWaiting()) { }
    keepWaiting([](const Message &message) { return OutputGuard::endsSound(message.event); });
    setState(false, false);
    m_guard.forgetSysex();
    if (m_stream)
        m_stream->Close();
}

} // namespace zonvira
