// Copying the status log: every line selected (Select All) and put on the clipboard as text, with
// 1,000 and with 1,000,000 lines in the log. The window is shown, as in real use. The figure is
// the whole copy, from Ctrl+C until the clipboard has the text; a copy of more than
// StatusLogView::kLinesCopiedAtOnce lines is gathered in slices between passes of the event
// loop; the time divided by "slices" is how long one slice keeps the window from answering.
#include "BenchSupport.h"

#include "ui/StatusLogView.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace bench {
namespace {

void BM_CopyWholeLog(benchmark::State &state)
{
    const int lines = static_cast<int>(state.range(0));
    PumpRig rig(1);
    zonvira::Window1 &w = rig.window();
    rig.refill(lines - 1); // and the line that refill adds itself
    zonvira::StatusLogView *log = w.ListboxStatus();
    log->setFocus();
    log->selectAll();
    settle();
    qsizetype copied = 0;
    for (auto _ : state) {
        log->copy();
        while (log->isCopying())
            QCoreApplication::processEvents();
        state.PauseTiming();
        copied = QGuiApplication::clipboard()->text().size();
        QGuiApplication::clipboard()->clear();
        state.ResumeTiming();
    }
    // Every line is there, with a newline between two lines.
    if (copied < qsizetype(lines) * 2 - 1)
        fail(state, "the copy lost lines");
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["chars"] = static_cast<double>(copied);
    const int slices = lines <= zonvira::StatusLogView::kLinesCopiedAtOnce
        ? 1
        : (lines + zonvira::StatusLogView::kLinesPerCopySlice - 1)
            / zonvira::StatusLogView::kLinesPerCopySlice;
    state.counters["slices"] = slices;
}

} // namespace

void registerCopyBenchmarks()
{
    benchmark::RegisterBenchmark("BM_CopyWholeLog", BM_CopyWholeLog)
        ->ArgName("log")
        ->Arg(1000)
        ->Arg(sizes().longLog)
        ->Unit(benchmark::kMillisecond);
}

} // namespace bench
