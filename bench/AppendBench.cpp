// Cost of adding a line as the log grows: AddStatusLine, and an event line through the pump,
// with 1,000 and with 1,000,000 lines already in the log. The window is shown and the event loop
// runs after every batch of appends, as in real use, so the deferred scroll, the view's layout
// and the paint are part of the figure.
#include "BenchSupport.h"

#include "portmidi_sim/PortMidiSim.h"

#include <benchmark/benchmark.h>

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

} // namespace

void registerAppendBenchmarks()
{
    for (auto *b : { benchmark::RegisterBenchmark("BM_AppendText", BM_AppendText),
                     benchmark::RegisterBenchmark("BM_AppendEvent", BM_AppendEvent) }) {
        b->ArgName("log")->Arg(1000)->Arg(sizes().longLog)->Unit(benchmark::kMicrosecond);
    }
}

} // namespace bench
