#pragma once

#include "OutputGuard.h"
#include "RunReport.h"
#include "SpscRing.h"
#include "portmidi/PortMidiEvent.h"
#include "portmidi/PortMidiStream.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zonvira {

// The rules of a run, on one thread at a time and with no thread of its own: each pass drains
// every input into the output (channels forced, a SysEx in progress holding the others back,
// an input in a feedback loop no longer read), then sends the key messages handed in; what the
// output refuses waits in order and leaves as soon as it takes messages again; at the end, an
// unfinished SysEx is ended and every note and pedal still down is released.
//
// Whoever drives it (the MIDI thread, or a test calling pass()) owns the streams while it does.
// Only offerKeyEvent() is for another thread: the controlling thread, through a lock-free ring.
class Pump
{
public:
    Pump(RunReport &report, std::unique_ptr<PortMidiStream> output,
         std::vector<std::unique_ptr<PortMidiStream>> inputs,
         std::vector<std::int32_t> channelNums);
    Pump(const Pump &) = delete;
    Pump &operator=(const Pump &) = delete;

    // What a pass moved: anything at all (input, key messages, what waited for the output), and
    // whether input was among it.
    struct Moved
    {
        bool anything = false;
        bool input = false;
    };

    // One pass; `guardTick` counts one tick of the SysEx hold (its time runs in ticks).
    Moved pass(bool guardTick);
    // Sends the key messages handed in, unless an input's SysEx holds the output.
    bool sendKeyEvents();
    // Hands a key or Send message over (controlling thread). Answers false when it was dropped:
    // the ring is full, or only releases still have room and it is not one.
    bool offerKeyEvent(const PortMidiEvent &event);
    // Whether the next pass must come by the clock rather than when input arrives: an input's
    // SysEx holds the others (whose messages wait in queues the sequencer no longer shows), or
    // messages wait for the output.
    bool waitsOnTheClock() const;
    // Whether an input's SysEx is coming in and holds the output: the rest of it is best read
    // the moment it arrives, before the system's room for input fills (a dump sent all at once
    // arrives far faster than the pass period).
    bool readsSysexAsItArrives() const;
    // Ends the run's use of the output (an unfinished SysEx ended, every note and pedal still
    // down released, a receiver that is not reading given a moment), then closes every stream.
    void finish();
    // Lets go of the streams for a rescan, the run going on afterwards: an unfinished SysEx is
    // ended as finish() ends it, what still waits for the output leaves if the output takes it
    // now and is otherwise counted as not sent (after the rescan it would arrive late), and every
    // stream is closed.
    // The notes and pedals down stay down, and the guard keeps knowing them; a release thrown
    // away here silenced nothing, so what it would have released is still let go at the end.
    void park();
    // The run's streams again after a rescan, in the positions they had (an input that is not
    // back holds no stream).
    void resume(std::unique_ptr<PortMidiStream> output,
                std::vector<std::unique_ptr<PortMidiStream>> inputs);
    // Input `k` has gone: every note it started that still sounds and every pedal it put down
    // is released on the output, nothing else. Answers how many notes and pedals.
    std::pair<int, int> releaseInput(std::size_t k);
    // While the run's output is away, what the inputs bring is counted as not sent and gets no
    // event line.
    void setOutputAway(bool away) { m_outputAway = away; }

    std::size_t inputCount() const { return m_inputs.size(); }
    bool outputIsOpen() const { return m_output->isOpen(); }

private:
    // A message on its way to the output: its source (an input's position, or
    // OutputGuard::kKeys), whether it gets an event line, and the message as it arrived.
    struct Outgoing
    {
        int source = OutputGuard::kKeys;
        bool logged = false;
        std::uint32_t arrived = 0;
        PortMidiEvent event;
    };

    bool drainInput(std::size_t k);
    void forward(std::size_t k, PortMidiEvent event);
    // Ends `source`'s SysEx on the output with a lone 0xF7 when one is in progress.
    void endSysexOf(int source);
    void write(int source, const PortMidiEvent &event);
    void send(const Outgoing &message);
    std::int32_t writeNow(const Outgoing &message);
    std::int32_t writeSysexWordWithRealTimeFirst(const PortMidiEvent &event);
    void trackOutputSysex(const PortMidiEvent &event, std::int32_t result);
    bool sendPending();
    void setOutputBlocked(bool blocked);
    // Lets what waits for the output leave, retrying while the output refuses it, at most
    // until `deadline`.
    void settleUntil(std::chrono::steady_clock::time_point deadline);
    // Throws away what still waits, counted as not sent: none of it sounded or silenced anything.
    void dropPending();
    void logRow(const Outgoing &message);

    RunReport &m_report;
    std::unique_ptr<PortMidiStream> m_output;
    std::vector<std::unique_ptr<PortMidiStream>> m_inputs;
    std::vector<std::int32_t> m_channelNums;
    OutputGuard m_guard;
    // Per input: full passes in a row, and whether it was found in a loop (then it is not read).
    std::vector<int> m_fullPasses;
    std::vector<char> m_looping;
    SpscRing<PortMidiEvent> m_keyEvents;
    // What waits for an output that refuses writes; the driver is both its ends.
    SpscRing<Outgoing> m_pending;
    std::size_t m_pendingCount = 0;
    // PortMidi refused a write because its drain failed: it refuses every write until a drain
    // succeeds.
    bool m_outputBlocked = false;
    bool m_outputAway = false;
    // Whether PortMidi's output is in the middle of a SysEx, from what it took so far.
    bool m_outputInSysex = false;
};

} // namespace zonvira
