// Event pump throughput: messages a tick moves from 1, 4 and 16 inputs to the output with the
// status log on, against the same loop logging into a QListWidget (one item per line, one
// scrollToBottom per line).
#include "BenchSupport.h"

#include "engine/ChannelRewrite.h"
#include "engine/EventLine.h"
#include "engine/PumpStepper.h"
#include "engine/RoutingEngine.h"
#include "portmidi/PortMidiSession.h"
#include "portmidi/PortMidiStream.h"
#include "portmidi_sim/PortMidiSim.h"

#include <QListWidget>
#include <QTest>

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

namespace bench {
namespace {

// The pump as the program runs it: a step of the run, then (with `withEventLoop`) the pass of the
// event loop that follows the tick, where the deferred scroll, the view's layout and the paint
// happen. `prefill` is the log length the case keeps: a short log is cleared and refilled
// (untimed) once it has grown by kShortLogSlack lines; the long log just keeps growing.
void pump(benchmark::State &state, bool withEventLoop)
{
    const int inputs = static_cast<int>(state.range(0));
    const int prefill = static_cast<int>(state.range(1));
    // A case whose prefill equals longLog is filled once, before the loop, and not cut back.
    const bool shortLog = prefill < sizes().longLog;
    PumpRig rig(inputs);
    zonvira::Window1 &w = rig.window();
    rig.refill(prefill);
    const int perInput = eventsPerInput(inputs);
    // 1 input makes 100 messages a tick, 4 make 200 and 16 make 12 * 16 = 192. The time of a tick
    // is therefore not comparable between input counts; the items per second are.
    const int perTick = perInput * inputs;
    std::int64_t moved = 0;
    // Compared again after the loop, so that only losses during the measured ticks count.
    const int lossesBefore = pmsim::kernelFifoLosses();
    bool logged = true;

    for (auto _ : state) {
        state.PauseTiming();
        if (shortLog && w.statusLog()->count() >= prefill + kShortLogSlack)
            rig.refill(prefill);
        // Emptied before each tick so that written() below counts this tick's messages alone.
        pmsim::clearOutput(rig.output());
        rig.feed(perInput);
        // Must be read after the refill above, which changes the count.
        const int linesBefore = w.statusLog()->count();
        state.ResumeTiming();
        rig.step();
        if (withEventLoop)
            settle();
        state.PauseTiming();
        moved += static_cast<std::int64_t>(pmsim::written(rig.output()).size());
        // Only noted here and reported after the loop, so that the timer calls stay paired in
        // every iteration.
        if (w.statusLog()->count() != linesBefore + perTick)
            logged = false;
        // The pass has to run even when it is not measured, or scrolls and paints left by one tick
        // would be carried into the next.
        if (!withEventLoop)
            settle();
        // The next iteration begins with a pause and the end of the loop stops the timer, so it
        // must be running again here.
        state.ResumeTiming();
    }
    // With 4 inputs, 10 iterations must bring 10 * 200 = 2,000 messages to the output.
    if (moved != perTick * static_cast<std::int64_t>(state.iterations())
        || pmsim::kernelFifoLosses() != lossesBefore)
        fail(state, "messages were lost on the way");
    if (!logged)
        fail(state, "a tick did not log one line per message");
    state.SetItemsProcessed(moved);
    state.counters["log_lines_at_end"] = w.statusLog()->count();
}

// Measures the step together with the event-loop pass after it, which is what a tick costs the
// window's thread.
void BM_Pump(benchmark::State &state)
{
    pump(state, true);
}

// Measures the step alone; the difference from BM_Pump is the share of scrolling, layout and
// paint.
void BM_PumpTickOnly(benchmark::State &state)
{
    pump(state, false);
}

// The baseline: the same pump loop over the same layer classes, with the log kept in a
// QListWidget the usual way.
class BaselinePump
{
public:
    // The order matters: the ports are added first, then the session starts, and only then are
    // streams opened, because PortMidi has to be initialized before a device can be opened.
    // Stream, name and channel of an input share one index, so the three lists must grow together.
    explicit BaselinePump(int inputs)
    {
        pmsim::reset();
        m_output = pmsim::addDevice("Synth", false, true);
        for (int i = 0; i < inputs; ++i)
            m_inputIds.push_back(pmsim::addDevice("In " + std::to_string(i), true, false));
        m_session.emplace();
        m_window.resize(800, 644);
        // The window is the parent and deletes the list; m_list only points to it.
        m_list = new QListWidget(&m_window);
        m_list->setGeometry(28, 306, 743, 318);
        m_list->setUniformItemSizes(true);
        m_outStream.OpenOutput(m_output, 100, 0);
        for (int i = 0; i < inputs; ++i) {
            auto &stream = m_inStreams.emplace_back(std::make_unique<zonvira::PortMidiStream>());
            stream->OpenInput(m_inputIds[static_cast<std::size_t>(i)], 100);
            m_names.append(QStringLiteral("In %1").arg(i));
            m_channels.append(-1);
        }
        m_window.show();
        if (!QTest::qWaitForWindowExposed(&m_window))
            std::fprintf(stderr, "bench: the baseline window was not exposed\n");
    }
    ~BaselinePump()
    {
        // The inputs close before the output they feed. m_session is declared ahead of the
        // streams, so it is destroyed after both.
        m_inStreams.clear();
        m_outStream.Close();
    }
    BaselinePump(const BaselinePump &) = delete;
    BaselinePump &operator=(const BaselinePump &) = delete;

    void tick()
    {
        std::optional<zonvira::PortMidiEvent> event;
        for (std::size_t k = 0; k < m_inStreams.size(); ++k) {
            zonvira::PortMidiStream &input = *m_inStreams[k];
            // Empties one input before turning to the next. A result of 1 is an event to forward.
            // An overflow is passed over, so that the events behind it are still read. Any other
            // result, 0 included, ends this input's turn, as does a negative Poll.
            for (;;) {
                if (input.Poll() < 0)
                    break;
                const std::int32_t result = input.Read(event);
                if (result == 1)
                    forward(static_cast<int>(k), *event);
                else if (result != pmBufferOverflow)
                    break;
            }
        }
    }

    void feed(int perInput)
    {
        for (int n = 0; n < perInput; ++n) {
            for (const int id : m_inputIds)
                pmsim::sendShort(id, message(m_next++));
        }
    }

    QListWidget *list() { return m_list; }
    int output() const { return m_output; }

private:
    // The line is made before the status is rewritten, so the log shows the message as it came in
    // while the output gets the rewritten one. The event is taken by value, which keeps the
    // rewrite away from the caller's copy.
    void forward(int k, zonvira::PortMidiEvent event)
    {
        const auto i = static_cast<qsizetype>(k);
        m_list->addItem(zonvira::eventLine(k, m_names[i], event.message));
        m_list->scrollToBottom();
        event.setStatus(zonvira::forcedStatus(event.Status(), m_channels[i]));
        m_outStream.Write(event);
    }

    int m_output = -1;
    std::vector<int> m_inputIds;
    // Optional so that the constructor can add the ports before the session starts.
    std::optional<zonvira::PortMidiSession> m_session;
    QWidget m_window;
    QListWidget *m_list = nullptr;
    zonvira::PortMidiStream m_outStream;
    std::vector<std::unique_ptr<zonvira::PortMidiStream>> m_inStreams;
    QStringList m_names;
    QList<std::int32_t> m_channels;
    std::uint32_t m_next = 0;
};

void baselinePump(benchmark::State &state, bool withEventLoop)
{
    const int inputs = static_cast<int>(state.range(0));
    const int prefill = static_cast<int>(state.range(1));
    BaselinePump rig(inputs);
    // Fills the list without going through the pump and scrolls once at the end instead of per
    // line. It leaves exactly prefill items, where PumpRig::refill adds one line more.
    const auto refill = [&] {
        rig.list()->clear();
        for (int n = 0; n < prefill; ++n)
            rig.list()->addItem(zonvira::eventLine(0, QStringLiteral("In 0"),
                                                   message(static_cast<std::uint32_t>(n))));
        rig.list()->scrollToBottom();
        settle();
    };
    refill();
    const int perInput = eventsPerInput(inputs);
    const int perTick = perInput * inputs;
    std::int64_t moved = 0;
    const int lossesBefore = pmsim::kernelFifoLosses();

    for (auto _ : state) {
        state.PauseTiming();
        // There is no exception for a long log here: with a prefill of 1,000 the list is cut back
        // once it has reached 11,000 items.
        if (rig.list()->count() >= prefill + kShortLogSlack)
            refill();
        pmsim::clearOutput(rig.output());
        rig.feed(perInput);
        state.ResumeTiming();
        rig.tick();
        if (withEventLoop)
            settle();
        state.PauseTiming();
        moved += static_cast<std::int64_t>(pmsim::written(rig.output()).size());
        if (!withEventLoop)
            settle();
        state.ResumeTiming();
    }
    // The same check for lost messages as in pump, so both figures stand for complete ticks.
    if (moved != perTick * static_cast<std::int64_t>(state.iterations())
        || pmsim::kernelFifoLosses() != lossesBefore)
        fail(state, "messages were lost on the way");
    state.SetItemsProcessed(moved);
    state.counters["log_lines_at_end"] = rig.list()->count();
}

// The run alone, without a window: a pass of the pump and the rows taken, from `inputs` inputs,
// each routed plain or shaped (a key range, a transpose, a velocity and dropped kinds that
// every message is looked up against; none of them drops what the bench sends).
void BM_RunPass(benchmark::State &state)
{
    const int inputs = static_cast<int>(state.range(0));
    const bool shaped = state.range(1) != 0;
    pmsim::reset();
    const int output = pmsim::addDevice("Synth", false, true);
    zonvira::RoutingSettings settings;
    settings.outputName = QStringLiteral("Synth");
    int first = -1;
    for (int i = 0; i < inputs; ++i) {
        const std::string name = "In " + std::to_string(i);
        const int id = pmsim::addDevice(name, true, false);
        // Keeps the id of the first input only. The loop below sends to first + i, so the inputs
        // must get consecutive ids.
        first = first < 0 ? id : first;
        settings.inputNames.append(QString::fromStdString(name));
        // Spreads the inputs over the channels, starting again at 0 when there are more inputs
        // than channels.
        settings.inputChannelNums.append(i % zonvira::midi::kChannels);
        settings.inputShapes.append(
            shaped ? zonvira::RouteShape{ 0, 127, 0, 90,
                                          zonvira::kindBit(zonvira::MessageKind::Sensing) }
                   : zonvira::RouteShape{});
    }
    std::optional<zonvira::PortMidiSession> session(std::in_place);
    PumpStepper stepper;
    // Declared after the session and after the stepper whose driver it is given, so that it is
    // destroyed before either of them.
    std::optional<zonvira::RoutingEngine> engine(std::in_place, stepper.driver());
    engine->start(zonvira::readDeviceInventory(), settings);
    const int perInput = eventsPerInput(inputs);
    std::uint32_t next = 0;
    std::int64_t moved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pmsim::clearOutput(output);
        for (int n = 0; n < perInput; ++n) {
            for (int i = 0; i < inputs; ++i)
                pmsim::sendShort(first + i, message(next++));
        }
        state.ResumeTiming();
        stepper.pass();
        // Taking the rows is part of the time, showing them is not: the callback drops each one.
        engine->takeLogRows([](const zonvira::LogRow &) {});
        state.PauseTiming();
        moved += static_cast<std::int64_t>(pmsim::written(output).size());
        state.ResumeTiming();
    }
    // perInput is widened first so that the product is worked out in 64 bits. 16 inputs must bring
    // 192 messages per iteration.
    if (moved != std::int64_t{ perInput } * inputs * static_cast<std::int64_t>(state.iterations()))
        fail(state, "messages were lost on the way");
    state.SetItemsProcessed(moved);
    engine.reset();
}

// Counterpart of BM_Pump, with the event-loop pass in the measured time.
void BM_BaselinePump(benchmark::State &state)
{
    baselinePump(state, true);
}

// Counterpart of BM_PumpTickOnly. Adding the items and scrolling after each one still count here,
// since forward does both within the tick.
void BM_BaselinePumpTickOnly(benchmark::State &state)
{
    baselinePump(state, false);
}

} // namespace

void registerPumpBenchmarks()
{
    // Three input counts, each plain and shaped, make six cases.
    benchmark::RegisterBenchmark("BM_RunPass", BM_RunPass)
        ->ArgNames({ "inputs", "shaped" })
        ->ArgsProduct({ { 1, 4, 16 }, { 0, 1 } })
        ->Unit(benchmark::kMicrosecond);
    // Registering by input count puts the pump and its baseline for the same load next to each
    // other. sizes() is read during registration, so a smoke run has to set its sizes before this
    // call.
    for (const int inputs : { 1, 4, 16 }) {
        benchmark::RegisterBenchmark("BM_Pump", BM_Pump)
            ->ArgNames({ "inputs", "log" })
            ->Args({ inputs, 1000 })
            ->Args({ inputs, sizes().longLog })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_PumpTickOnly", BM_PumpTickOnly)
            ->ArgNames({ "inputs", "log" })
            ->Args({ inputs, 1000 })
            ->Unit(benchmark::kMicrosecond);
        // The baseline gets the 1,000-line log only, so the long-log case of BM_Pump has no
        // counterpart to be compared with.
        benchmark::RegisterBenchmark("BM_BaselinePump", BM_BaselinePump)
            ->ArgNames({ "inputs", "log" })
            ->Args({ inputs, 1000 })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_BaselinePumpTickOnly", BM_BaselinePumpTickOnly)
            ->ArgNames({ "inputs", "log" })
            ->Args({ inputs, 1000 })
            ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace bench
