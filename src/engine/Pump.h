#pragma once

#include "OutputSide.h"
#include "RunReport.h"
#include "SpscRing.h"
#include "portmidi/PortMidiEvent.h"
#include "portmidi/PortMidiStream.h"

#include <atomic>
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
// With a clock source chosen, only that input's clock and transport reach the output.
//
// Whoever drives it (its PumpDriver) owns the streams while it does. Only offerKeyEvent() and
// askPanic() are for another thread: the controlling thread, through a lock-free ring and an
// atomic flag.
class Pump
{
public:
    // `outputAway`: the run names an output that no device carries now. `clockSource`: the
    // input (by position) whose clock and transport alone are routed, or -1 for every input's.
    Pump(RunReport &report, std::unique_ptr<PortMidiStream> output,
         std::vector<std::unique_ptr<PortMidiStream>> inputs, std::vector<std::int32_t> channelNums,
         bool outputAway, int clockSource = -1);
    Pump(const Pump &) = delete;
    Pump &operator=(const Pump &) = delete;

    // What a pass moved: anything at all (input, key messages, what waited for the output), and
    // whether input was among it.
    struct Moved
    {
        bool anything = false;
        bool input = false;
    };

    // One pass: a panic asked for, if its turn has come; then what waits for the output, the
    // inputs and the keys. The report's bell rings when the pass left something in it.
    Moved pass();
    // Counts one tick (PumpDriver::kTick) of the SysEx hold and of the time between panics; the
    // report's bell rings as after a pass.
    void tick();
    // Sends the key messages handed in, unless an input's SysEx holds the output.
    bool sendKeyEvents();
    // Hands a key or Send message over (controlling thread). Answers false when it was dropped:
    // the ring is full, or only releases still have room and it is not one.
    bool offerKeyEvent(const PortMidiEvent &event);
    // Asks for a panic (OutputSide::panic) at the next pass (controlling thread; never waits).
    // Panics asked for in a flood are one: after a panic the next comes kPanicSpacingTicks
    // ticks later at the earliest. What each sent goes into the report.
    void askPanic();
    // The first tick after a panic may come at once, each further one at least
    // PumpDriver::kTick after the one before: by the fifth, 100 ms have passed.
    static constexpr int kPanicSpacingTicks = 5;
    // Whether the next pass must come by the clock rather than when input arrives: an input's
    // SysEx holds the others (whose messages wait in queues the sequencer no longer shows),
    // messages wait for the output, or a panic waits for its turn.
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
    // Sends the panic asked for, if its turn has come.
    void panicIfAsked();

    RunReport &m_report;
    OutputSide m_output;
    std::vector<std::unique_ptr<PortMidiStream>> m_inputs;
    std::vector<std::int32_t> m_channelNums;
    // Per input: full passes in a row, and whether it was found in a loop (then it is not read).
    std::vector<int> m_fullPasses;
    std::vector<char> m_looping;
    int m_clockSource = -1;
    SpscRing<PortMidiEvent> m_keyEvents;
    std::atomic<bool> m_panicAsked{ false };
    int m_ticksSincePanic = kPanicSpacingTicks; // the first panic goes at once
};

} // namespace zonvira
