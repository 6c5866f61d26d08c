// Memory of the status log: resident memory per line after a long run of event lines, and what
// Clear gives back. Measured, not estimated: the process's resident set (/proc/self/statm) and
// malloc's bytes in use (mallinfo2) are read before, after the lines, and after Clear.
#include "BenchSupport.h"

#include "engine/EventLine.h"
#include "portmidi_sim/PortMidiSim.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>

namespace bench {
namespace {

struct Reading
{
    std::int64_t rss;
    std::int64_t heap;
};

// malloc_trim hands freed memory back to the system; without it glibc keeps freed heap for
// reuse, and the resident set shows that instead of what the program still holds.
Reading read(bool trim)
{
    if (trim)
        malloc_trim(0);
    return { residentBytes(), heapBytes() };
}

void report(benchmark::State &state, std::int64_t lines, Reading before, Reading full,
            Reading cleared, Reading trimmed)
{
    const auto perLine = [&](std::int64_t bytes) {
        return static_cast<double>(bytes) / static_cast<double>(lines);
    };
    const auto kept = [&](std::int64_t after, std::int64_t start, std::int64_t peak) {
        return peak > start ? static_cast<double>(after - start) / static_cast<double>(peak - start)
                            : 0.0;
    };
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["rss_per_line"] = perLine(full.rss - before.rss);
    state.counters["heap_per_line"] = perLine(full.heap - before.heap);
    state.counters["rss_before_MB"] = static_cast<double>(before.rss) / 1e6;
    state.counters["rss_full_MB"] = static_cast<double>(full.rss) / 1e6;
    state.counters["rss_cleared_MB"] = static_cast<double>(cleared.rss) / 1e6;
    state.counters["rss_trimmed_MB"] = static_cast<double>(trimmed.rss) / 1e6;
    // Share of the growth still held after Clear, without and with malloc_trim.
    state.counters["rss_kept_after_clear"] = kept(cleared.rss, before.rss, full.rss);
    state.counters["rss_kept_after_trim"] = kept(trimmed.rss, before.rss, full.rss);
    state.counters["heap_kept_after_clear"] = kept(cleared.heap, before.heap, full.heap);
}

// The lines come through the pump, one input, 100 messages a tick, with the event loop run after
// every tick as in real use; the window is shown.
void BM_LogMemory(benchmark::State &state)
{
    const std::int64_t lines = sizes().memoryLines;
    for (auto _ : state) {
        PumpRig rig(1);
        zonvira::Window1 &w = rig.window();
        settle();
        const Reading before = read(true);
        const int perTick = eventsPerInput(1);
        for (std::int64_t n = 0; n < lines; n += perTick) {
            pmsim::clearOutput(rig.output());
            rig.feed(perTick);
            rig.step();
            settle();
        }
        pmsim::clearOutput(rig.output());
        const Reading full = read(false);
        if (w.statusLog()->count() != lines)
            fail(state, "the log does not hold every line");
        w.PushButtonClear()->click();
        settle();
        const Reading cleared = read(false);
        const Reading trimmed = read(true);
        report(state, lines, before, full, cleared, trimmed);
    }
}

// Three times as many lines as the log keeps, through the pump as above: the resident set when
// the log first holds its most, and after twice as many more lines again.
void BM_LogMemoryBounded(benchmark::State &state)
{
    const std::int64_t most = zonvira::StatusLogModel::kMostLines;
    const std::int64_t lines = 3 * std::min<std::int64_t>(sizes().memoryLines, most);
    for (auto _ : state) {
        PumpRig rig(1);
        zonvira::Window1 &w = rig.window();
        settle();
        const Reading before = read(true);
        Reading atMost = before;
        const int perTick = eventsPerInput(1);
        for (std::int64_t n = 0; n < lines; n += perTick) {
            pmsim::clearOutput(rig.output());
            rig.feed(perTick);
            rig.step();
            settle();
            if (n < lines / 3 && n + perTick >= lines / 3)
                atMost = read(false);
        }
        pmsim::clearOutput(rig.output());
        const Reading full = read(false);
        if (w.statusLog()->count() > most + 1)
            fail(state, "the log holds more than its most");
        state.counters["lines"] = static_cast<double>(lines);
        state.counters["log_rows"] = w.statusLog()->count();
        state.counters["let_go"] = static_cast<double>(w.statusLog()->letGoCount());
        state.counters["rss_before_MB"] = static_cast<double>(before.rss) / 1e6;
        state.counters["rss_at_a_third_MB"] = static_cast<double>(atMost.rss) / 1e6;
        state.counters["rss_full_MB"] = static_cast<double>(full.rss) / 1e6;
        state.counters["heap_at_a_third_MB"] = static_cast<double>(atMost.heap) / 1e6;
        state.counters["heap_full_MB"] = static_cast<double>(full.heap) / 1e6;
    }
}

// The same number of lines kept as QListWidget items (the usual way), added a batch at a time
// with the event loop run in between.
void BM_BaselineLogMemory(benchmark::State &state)
{
    const std::int64_t lines = sizes().memoryLines;
    for (auto _ : state) {
        QWidget window;
        window.resize(800, 644);
        auto *list = new QListWidget(&window);
        list->setGeometry(28, 306, 743, 318);
        list->setUniformItemSizes(true);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            std::fprintf(stderr, "bench: the baseline window was not exposed\n");
        settle();
        const Reading before = read(true);
        const QString name = QStringLiteral("In 0");
        for (std::int64_t n = 0; n < lines; ++n) {
            list->addItem(zonvira::eventLine(0, name, message(static_cast<std::uint32_t>(n))));
            if (n % 10'000 == 9'999) {
                list->scrollToBottom();
                settle();
            }
        }
        list->scrollToBottom();
        settle();
        const Reading full = read(false);
        list->clear();
        settle();
        const Reading cleared = read(false);
        const Reading trimmed = read(true);
        report(state, lines, before, full, cleared, trimmed);
    }
}

} // namespace

void registerLogMemoryBenchmarks()
{
    benchmark::RegisterBenchmark("BM_LogMemory", BM_LogMemory)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LogMemoryBounded", BM_LogMemoryBounded)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BaselineLogMemory", BM_BaselineLogMemory)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

} // namespace bench
