#pragma once

#include "OutputGuard.h"
#include "PanicReport.h"
#include "RunReport.h"
#include "SpscRing.h"
#include "portmidi/MidiStream.h"
#include "portmidi/PortMidiEvent.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zonvira {

// A run's output: the stream, what waits for it while it refuses writes, and the guard that
// knows what sounds on it and whose SysEx holds it. Every message for the output comes here and
// leaves in order: written at once while the output takes messages, otherwise kept behind what
// already waits (the last places kept for releases) and written as soon as the output takes
// messages again. A message gets its log row only once it has gone out (one that PortMidi keeps
// in its buffer, once PortMidi drains it); one that never does is counted as not sent.
//
// Used by one thread at a time, as the pump that owns it.
class OutputSide
{
public:
    // A message on its way: its source (an input's position, or OutputGuard::kKeys), whether it
    // gets a log row, the message as it arrived (the row shows that one), and the route its row
    // names (-1: the source's position).
    struct Message
    {
        int source = OutputGuard::kKeys;
        bool logged = false;
        std::uint32_t arrived = 0;
        PortMidiEvent event;
        int route = -1;
    };

    // Where the output stands. PortMidi refuses every write after a drain failed (the receiver
    // is not reading, or its port has gone) until a drain succeeds, and keeps being in the
    // middle of a SysEx meanwhile.
    enum class State : std::uint8_t {
        Taking, // writes go out
        InSysex, // writes go out; PortMidi's output is in the middle of a SysEx
        Refusing, // a drain failed: messages wait here
        RefusingInSysex, // the same, in the middle of a SysEx, or its readers have no room yet
        Away, // the run names an output that has no device now: nothing is sent
    };

    explicit OutputSide(RunReport &report);
    OutputSide(const OutputSide &) = delete;
    OutputSide &operator=(const OutputSide &) = delete;

    // The run's output stream from now on (at the start, and after a rescan); `away` when the
    // run names an output that no device carries now.
    void attach(std::unique_ptr<MidiStream> stream, bool away);

    // Sends a message, or keeps it behind what waits; counts it as not sent when there is no
    // room left for it.
    void send(const Message &message);
    // A message of `source` that gets no log row: an ending, a release, a key.
    void write(int source, const PortMidiEvent &event);
    // Ends `source`'s SysEx on the output with a lone 0xF7 when one is in progress.
    void endSysexOf(int source);
    // Counts one tick of the SysEx hold; a SysEx that has made no progress for
    // OutputGuard::kStaleTicks ticks is ended, so that the other sources can go on.
    void tickSysexHold();
    // Lets a slice of what waits leave, if the output takes it now. Answers whether any left.
    bool sendWaiting();
    // Every note and pedal that `source` started or put down and that still sounds is released
    // (its SysEx ended first). Answers how many notes and pedals.
    std::pair<int, int> releaseSource(int source);

    // Silences the output at once, the run going on: what waits for the output is dropped, so
    // that the panic goes first (only what PortMidi holds already still goes before it); then
    // an unfinished SysEx is ended, every note still sounding released (as finish() does),
    // every pedal still down let go, the pitch bend centred where it was moved, and All Sound
    // Off and All Notes Off sent on every channel. Nothing when the output is away or there is
    // none. Allocates nothing: the MIDI thread calls it. Answers what it did.
    PanicReport panic();

    // Ends the run's use of the output: an unfinished SysEx ended, every note and pedal still
    // down released, a receiver that is not reading given up to kFinishSettleTime to take what
    // waits, then the stream closed.
    void finish();
    // Lets go of the stream for a rescan, the run going on afterwards: an unfinished SysEx is
    // ended, and what waits leaves if the output takes it now. Otherwise what ends a sound (a
    // Note Off, a pedal let go) waits on for the output the rescan opens, and the rest is
    // counted as not sent (it would arrive late). Then the stream is closed; the notes and
    // pedals down stay known.
    void park();

    // Whether messages wait here, or the output refuses: the next pass must come by the clock.
    bool waits() const;
    State state() const { return m_state; }
    bool isOpen() const { return m_stream && m_stream->isOpen(); }
    // Whether `source` must hold back its messages: another source's SysEx holds the output.
    bool holdsBack(int source) const { return m_guard.holdsBack(source); }
    std::optional<int> sysexOwner() const { return m_guard.sysexOwner(); }

    // Room for what waits while the output refuses writes (about two seconds of a dense song),
    // the last kReleaseRoom places kept for messages that end a sound.
    static constexpr std::size_t kWaitingCapacity = 8192;
    static constexpr std::size_t kReleaseRoom = 1024;
    // At the end, how long the releases may wait for a receiver that is not reading.
    static constexpr std::chrono::milliseconds kFinishSettleTime{ 2000 };

private:
    bool refusing() const;
    bool inSysex() const;
    void setState(bool refusing, bool inSysex);
    // Writes one message now; PortMidi's answer.
    std::int32_t writeNow(const Message &message);
    std::int32_t writeSysexWordWithRealTimeFirst(const PortMidiEvent &event);
    // After a write PortMidi could not drain: whether the output's port hands what it gets to
    // several readers and only some of them had no room, so that the others have the message.
    // Then it is taken out of PortMidi's buffer (sent again, it would reach them again at every
    // drain), PortMidi takes writes again, and it counts as missed by a reader.
    bool tookItForTheReadersWithRoom();
    void followSysex(const PortMidiEvent &event, std::int32_t result);
    // After a SysEx word PortMidi took, the SysEx still in progress: what it handed over is
    // drained to the sequencer at once, and when a new piece begins (kSysexPieceBytes) the
    // output waits until every reader has room for it, as the sequencer throws away a piece
    // that does not fit and what waited with it. Answers pmHostError when the drain failed:
    // the piece stays in PortMidi's buffer and leaves with the next drain that succeeds.
    std::int32_t handOverSysex(const PortMidiEvent &event);
    // PortMidi could not hand over a piece of `source`'s SysEx and threw it away: the SysEx is
    // ended on the output, and the rest of it is not sent, counted in bytes.
    void cutSysex(int source);
    void logRow(const Message &message);
    // Lets what waits leave, retrying while the output refuses it, at most until `deadline`.
    void settleUntil(std::chrono::steady_clock::time_point deadline);
    // Throws away what still waits, counted as not sent: none of it sounded or silenced anything.
    void dropWaiting();
    // Keeps, in order, only what waits (PortMidi's held message first) that `keep` says; the
    // rest is thrown away, counted as not sent.
    void keepWaiting(const std::function<bool(const Message &)> &keep);
    void countUnsent(std::uint64_t count);

    RunReport &m_report;
    std::unique_ptr<MidiStream> m_stream;
    OutputGuard m_guard;
    // The driver is both ends of this ring.
    SpscRing<Message> m_waiting;
    std::size_t m_waitingCount = 0;
    // The message PortMidi took into its buffer on a write it could not drain: sent with the
    // next drain that succeeds, lost with the stream or a restart of PortMidi.
    std::optional<Message> m_heldByPortMidi;
    // The bytes of the SysEx in progress that PortMidi gathers for the piece it has not handed
    // over yet.
    std::size_t m_pieceBytes = 0;
    // A source whose SysEx was cut: the rest of it is dropped, up to its 0xF7.
    std::optional<int> m_cutSource;
    State m_state = State::Taking;
};

} // namespace zonvira
