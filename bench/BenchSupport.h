#pragma once

#include "engine/PumpStepper.h"
#include "ui/Window1.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace bench {

// Sizes of the runs. The smoke run (zonvira_bench --smoke) only checks that every benchmark
// still works, with logs small enough to finish in seconds.
struct Sizes
{
    bool smoke = false;
    int longLog = 1'000'000; // lines already in the log for the "long log" cases
    int memoryLines = 1'000'000; // event lines added before the memory is read
};
Sizes &sizes();

// Lines a short-log case lets the log grow by before it is cleared and refilled (untimed).
constexpr int kShortLogSlack = 10'000;

// Events one input gets between two ticks: its queue holds 100, and the kernel FIFO that all
// inputs share holds 200 short messages.
int eventsPerInput(int inputs);

// A note-on/off stream that differs from message to message.
std::uint32_t message(std::uint32_t n);

// Resident set size of this process, from /proc/self/statm.
std::int64_t residentBytes();
// Bytes malloc has handed out and not had back (mallinfo2: arena + mmapped chunks).
std::int64_t heapBytes();

// The main window over simulated devices: one output "Synth", `inputs` inputs "In 0".., all
// ticked, the run started and the window shown (offscreen), as in real use.
class PumpRig
{
public:
    explicit PumpRig(int inputs);
    ~PumpRig();
    PumpRig(const PumpRig &) = delete;
    PumpRig &operator=(const PumpRig &) = delete;

    zonvira::Window1 &window() { return *m_window; }
    // The simulated port of the first input.
    int firstInput() const { return m_firstInput; }
    int output() const { return m_output; }
    int inputs() const { return m_inputs; }

    // One tick of the run as the program's cadence makes it: a pass of the pump, then what it
    // forwarded handed to the window.
    void step();
    // `perInput` messages arrive on every input (untimed work of the outside world).
    void feed(int perInput);
    // Empties the log and fills it with `lines` event lines, then lets the view settle.
    void refill(int lines);

private:
    int m_inputs;
    int m_output = -1;
    int m_firstInput = -1;
    std::uint32_t m_next = 0;
    PumpStepper m_stepper;
    std::unique_ptr<zonvira::Window1> m_window;
};

// Marks the benchmark as failed (the run then exits non-zero, so that a smoke run in CI fails).
void fail(benchmark::State &state, const char *what);
bool anyFailed();

// Lets the event loop run what is pending: deferred scrolls, layouts, paints.
void settle();

} // namespace bench
