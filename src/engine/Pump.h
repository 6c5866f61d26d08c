#pragma once

#include "OutputSide.h"
#include "RouteShape.h"
#include "RunReport.h"
#include "ShapedRoute.h"
#include "SpscRing.h"
#include "portmidi/MidiStream.h"
#include "portmidi/PortMidiEvent.h"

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
// Each input feeds one route or several (a split, a layer), each with its channel and shape: a
// channel message goes to every route whose shape lets it pass, a message of no channel (SysEx,
// clock, transport) once, by the first route that does not drop it. Each routed message's log
// row names its route.
//
// With a clock source chosen, only that input's clock and transport reach the output.
//
// Whoever drives it (its PumpDriver) owns the streams while it does. Only offerKeyEvent(),
// offerShape() and askPanic() are for another thread: the controlling thread, through lock-free
// rings and an atomic flag.
class Pump
{
public:
    // `routes`: the routes in the order their log rows number them, each naming its input by
    // position. `outputAway`: the run names an output that no device carries now.
    // `clockSource`: the input (by position) whose clock and transport alone are routed, or -1
    // for every input's.
    // `switchFrom`: the input (by position) whose Program Changes ask for a setup
    // (RunReport::programAsked) and are not routed, or -1.
    Pump(RunReport &report, std::unique_ptr<MidiStream> output,
         std::vector<std::unique_ptr<MidiStream>> inputs, std::vector<ShapedRoute> routes,
         bool outputAway, int clockSource = -1, int switchFrom = -1);
    Pump(const Pump &) = delete;
    Pump &operator=(const Pump &) = delete;

    // What a pass moved: anything at all (input, key messages, what waited for the output), and
    // whether input waits that no wait for input sees.
    struct Moved
    {
        bool anything = false;
        // Input waits where no wait for input sees it, read at the next pass: an input was read
        // to the pass's limit, or input was moved into the queue of one read earlier.
        bool inputLeft = false;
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
    // Hands a new shape for route `route` over (controlling thread; never waits): it applies
    // from the next pass, and the notes sounding are released where they went. Answers false
    // when too many edits wait already (the last good shape stays; try again later).
    bool offerShape(std::size_t route, const RouteShape &shape);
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
    void resume(std::unique_ptr<MidiStream> output, std::vector<std::unique_ptr<MidiStream>> inputs,
                bool outputAway);
    // Input `k` has gone: every note it started that still sounds and every pedal it put down
    // is released on the output, nothing else. Answers how many notes and pedals.
    std::pair<int, int> releaseInput(std::size_t k);

    // A setup switched during the run, the streams this thread's (the driver ended first).
    // The run's input places keep their positions: `streams` holds a stream for each place that
    // gets one anew (a place of its own it takes, or one that had none), null for each that
    // keeps its own; places past the end are new. `routes` replace the routes; a note a route
    // started on a place still routed is released where it went when its key is let go.
    // Places no longer routed are let go first (dropInput).
    void switchRoutes(std::vector<std::unique_ptr<MidiStream>> streams,
                      std::vector<ShapedRoute> routes, int clockSource, int switchFrom);
    // Input `k` is no longer routed: what it sounds is released (releaseInput), its stream
    // closed; its place stays, empty.
    std::pair<int, int> dropInput(std::size_t k);
    // The run's output from now on: the one before is finished (every note sounding on it
    // released, OutputSide::finish), and what the routes started forgotten.
    void switchOutput(std::unique_ptr<MidiStream> output, bool away);
    std::size_t inputCount() const { return m_inputs.size(); }
    bool outputIsOpen() const { return m_output.isOpen(); }

private:
    bool drainInput(std::size_t k);
    void forward(std::size_t k, PortMidiEvent event);
    // A message of no channel from input k: sent once, by its first route that does not drop
    // its kind (SysEx words by the route that took the SysEx's start).
    void forwardSystem(std::size_t k, const PortMidiEvent &event, std::uint32_t arrived,
                       bool sysexWord);
    void applyShapes();
    // m_routesOf, m_rowOf and the per-input state sized to the inputs and routes there are.
    void indexRoutes(std::size_t activeRoutes);
    // Sends the panic asked for, if its turn has come.
    void panicIfAsked();

    RunReport &m_report;
    OutputSide m_output;
    std::vector<std::unique_ptr<MidiStream>> m_inputs;
    std::vector<ShapedRoute> m_routes;
    // Per input: its routes' positions, and the route its SysEx in progress goes by
    // (kDroppedSysex when every route drops it: its words go nowhere until the end; kNoSysex
    // when none is in progress).
    std::vector<std::vector<std::size_t>> m_routesOf;
    // The log row each route's messages get: its own position, or for a route retired by a
    // switch, the first new route of its input.
    std::vector<int> m_rowOf;
    std::vector<int> m_sysexRoute;
    static constexpr int kNoSysex = -1;
    static constexpr int kDroppedSysex = -2;
    // Per input: full passes in a row, and whether it was found in a loop (then it is not read).
    std::vector<int> m_fullPasses;
    std::vector<char> m_looping;
    bool m_inputLeft = false; // this pass stopped reading an input at its limit
    int m_clockSource = -1;
    int m_switchFrom = -1;
    SpscRing<PortMidiEvent> m_keyEvents;
    struct ShapeEdit
    {
        std::size_t route = 0;
        RouteShape shape;
    };
    SpscRing<ShapeEdit> m_shapeEdits;
    std::atomic<bool> m_panicAsked{ false };
    int m_ticksSincePanic = kPanicSpacingTicks; // the first panic goes at once
};

} // namespace zonvira
