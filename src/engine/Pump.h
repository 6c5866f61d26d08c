#pragma once

#include "OutputSide.h"
#include "RunReport.h"
#include "SpscRing.h"
#include "portmidi/PortMidiEvent.h"
#include "portmidi/PortMidiStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zonvira {

// The rules of a run's inputs, on one thread at a time and with no thread of its own: each pass
// drains every input into the output (channels forced, a SysEx in progress holding the others
// back, an input in a feedback loop no longer read), then sends the key messages handed in.
// The output side (OutputSide) keeps what the output refuses and releases what sounds at the
// end.
//
// Whoever drives it (its PumpDriver) owns the streams while it does. Only offerKeyEvent() is
// for another thread: the controlling thread, through a lock-free ring.
class Pump
{
public:
    // `outputAway`: the run names an output that no device carries now.
    Pump(RunReport &report, std::unique_ptr<PortMidiStream> output,
         std::vector<std::unique_ptr<PortMidiStream>> inputs, std::vector<std::int32_t> channelNums,
         bool outputAway);
    Pump(const Pump &) = delete;
    Pump &operator=(const Pump &) = delete;

    // What a pass moved: anything at all (input, key messages, what waited for the output), and
    // whether input was among it.
    struct Moved
    {
        bool anything = false;
        bool input = false;
    };

    // One pass over what waits for the output, the inputs and the keys.
    Moved pass();
    // Counts one tick of the SysEx hold (PumpDriver::kSysexHoldTick).
    void tickSysexHold() { m_output.tickSysexHold(); }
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
    // Ends the run: key messages not sent dropped, the output finished (OutputSide::finish),
    // every input closed.
    void finish();
    // Lets go of every stream for a rescan (OutputSide::park), the run going on afterwards.
    // Answers, per input, whether it was open and its device still there: PortMidi closed it
    // without an error (the close of a port that vanished fails, since the system has already
    // removed its connection). That tells which of several devices with one name went.
    std::vector<char> park();
    // The run's streams again after a rescan, in the positions they had (an input that is not
    // back holds no stream).
    void resume(std::unique_ptr<PortMidiStream> output,
                std::vector<std::unique_ptr<PortMidiStream>> inputs, bool outputAway);
    // Input `k` has gone: every note it started that still sounds and every pedal it put down
    // is released on the output, nothing else. Answers how many notes and pedals.
    std::pair<int, int> releaseInput(std::size_t k);

    std::size_t inputCount() const { return m_inputs.size(); }
    bool outputIsOpen() const { return m_output.isOpen(); }

private:
    bool drainInput(std::size_t k);
    void forward(std::size_t k, PortMidiEvent event);

    RunReport &m_report;
    OutputSide m_output;
    std::vector<std::unique_ptr<PortMidiStream>> m_inputs;
    std::vector<std::int32_t> m_channelNums;
    // Per input: full passes in a row, and whether it was found in a loop (then it is not read).
    std::vector<int> m_fullPasses;
    std::vector<char> m_looping;
    SpscRing<PortMidiEvent> m_keyEvents;
};

} // namespace zonvira
