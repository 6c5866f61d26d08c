// Cost of adding a line as the log grows: AddStatusLine, and an event line through the pump,
// with 1,000 and with 1,000,000 lines already in the log. The window is shown and the event loop
// runs after every batch of appends, as in real use, so the deferred scroll, the view's layout
// and the paint are part of the figure.
#include "BenchSupport.h"

#include "portmidi_sim/PortMidiSim.h"

#include <QCheckBox>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace bench {
namespace {

// Appends between two passes of the event loop; a tick of a busy input brings about as many.
constexpr int kAppendsPerPass = 100;

void BM_AppendText(benchmark::State &state)
{
    const int prefill = static_cast<int>(state.range(0));
    PumpRig rig(1);
    zonvira::Window1 &w = rig.window();
    rig.refill(prefill);
    const QString line = QStringLiteral("Opened input Keys with error 0");
    for (auto _ : state) {
        if (w.statusLog()->count() >= prefill + kShortLogSlack) {
            state.PauseTiming();
            rig.refill(prefill);
            state.ResumeTiming();
        }
        for (int n = 0; n < kAppendsPerPass; ++n)
            w.AddStatusLine(line);
        settle();
    }
    state.SetItemsProcessed(state.iterations() * kAppendsPerPass);
    state.counters["time_per_line"]
        = benchmark::Counter(static_cast<double>(state.iterations() * kAppendsPerPass),
                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AppendEvent(benchmark::State &state)
{
    const int prefill = static_cast<int>(state.range(0));
    PumpRig rig(1);
    zonvira::Window1 &w = rig.window();
    rig.refill(prefill);
    for (auto _ : state) {
        state.PauseTiming();
        if (w.statusLog()->count() >= prefill + kShortLogSlack)
            rig.refill(prefill);
        pmsim::clearOutput(rig.output());
        rig.feed(kAppendsPerPass);
        state.ResumeTiming();
        rig.step();
        settle();
    }
    state.SetItemsProcessed(state.iterations() * kAppendsPerPass);
    state.counters["time_per_line"]
        = benchmark::Counter(static_cast<double>(state.iterations() * kAppendsPerPass),
                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A clock source at 96 messages a second, taken in as the run session does, one take every 25 ms
// (the wait between takes not timed): what a take and the event-loop pass after it cost with the
// Hide clock box ticked and without.
void BM_ClockTake(benchmark::State &state)
{
    const bool hide = state.range(0) != 0;
    PumpRig rig(1);
    zonvira::Window1 &w = rig.window();
    if (w.CheckBoxHideClock()->isChecked() != hide)
        w.CheckBoxHideClock()->click();
    settle();
    std::int64_t takes = 0;
    std::int64_t sent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        pmsim::clearOutput(rig.output());
        // 96 a second: 2.4 a take.
        for (++takes; sent < takes * 96 / 40; ++sent)
            pmsim::sendShort(rig.firstInput(), 0xF8);
        state.ResumeTiming();
        rig.step();
        settle();
    }
    state.counters["clock_lines"] = static_cast<double>(sent);
}

} // namespace

void registerAppendBenchmarks()
{
    for (auto *b : { benchmark::RegisterBenchmark("BM_AppendText", BM_AppendText),
                     benchmark::RegisterBenchmark("BM_AppendEvent", BM_AppendEvent) }) {
        b->ArgName("log")->Arg(1000)->Arg(sizes().longLog)->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("BM_ClockTake", BM_ClockTake)
        ->ArgName("hide")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(sizes().smoke ? 4 : 400)
        ->Unit(benchmark::kMicrosecond);
}

} // namespace bench
