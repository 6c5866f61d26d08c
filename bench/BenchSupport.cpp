/*
 * Drives the real main window over simulated MIDI ports for the benchmarks and reads the memory
 * the process uses. Building the rig resets the simulator, adds the ports, creates the window and
 * starts a run. From then on feed puts messages on the inputs, step moves them through the pump
 * into the log, and settle lets the event loop catch up. A failure is kept for the whole process,
 * so it is still known when the benchmark's own state is gone.
 */
#include "BenchSupport.h"

#include "midi/MidiStatus.h"
#include "portmidi_sim/PortMidiSim.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace bench {

Sizes &sizes()
{
    static Sizes s;
    return s;
}

int eventsPerInput(int inputs)
{
    // 1 input gets 100, 4 get 50 each and 16 get 12 each (192 together); above 200 inputs the
    // result is 0.
    return std::min(100, 200 / std::max(1, inputs));
}

std::uint32_t message(std::uint32_t n)
{
    // Bit 0 picks the kind, and channel and note come from the bits above it, so n = 2k and 2k + 1
    // are a note-on and the note-off for the same key. The velocity reuses the low bits: n = 0 is
    // a note-on with velocity 0.
    const int kind = (n & 1u) ? zonvira::midi::kNoteOff : zonvira::midi::kNoteOn;
    const auto channel = static_cast<int>((n >> 1) & zonvira::midi::kLastChannel);
    const auto note = static_cast<int>((n >> 5) & zonvira::midi::kLastNote);
    const auto velocity = static_cast<int>(n & zonvira::midi::kMaxData);
    return zonvira::midi::message(kind | channel, note, velocity);
}

std::int64_t residentBytes()
{
    long pages = 0;
    long resident = 0;
    // The file counts in pages, the second field being the resident ones; if it cannot be read the
    // result is 0.
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<std::int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

std::int64_t heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

namespace {
bool g_failed = false;
} // namespace

void fail(benchmark::State &state, const char *what)
{
    g_failed = true;
    state.SkipWithError(what);
}

bool anyFailed()
{
    return g_failed;
}

void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

PumpRig::PumpRig(int inputs)
    : m_inputs(inputs)
{
    pmsim::reset();
    m_output = pmsim::addDevice("Synth", false, true);
    for (int i = 0; i < inputs; ++i) {
        // feed reaches input i as m_firstInput + i, so the inputs need consecutive ids: add no
        // other device in between.
        const int id = pmsim::addDevice("In " + std::to_string(i), true, false);
        if (i == 0)
            m_firstInput = id;
    }
    // The bench drives the pump itself, one step at a time.
    m_window = std::make_unique<zonvira::Window1>(m_stepper.driver());
    zonvira::Window1 &w = *m_window;
    w.ListboxOutputDevices()->item(0, 0)->setCheckState(Qt::Checked);
    for (int row = 0; row < w.ListboxInputDevices()->rowCount(); ++row)
        w.ListboxInputDevices()->item(row, 0)->setCheckState(Qt::Checked);
    w.PushButtonStart()->click();
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        std::fprintf(stderr, "bench: the window was not exposed\n");
    w.PushButtonClear_Action(); // the open lines
    settle();
}

PumpRig::~PumpRig()
{
    if (m_window && m_window->isRunning)
        m_window->PushButtonStop()->click();
    m_window.reset();
}

void PumpRig::step()
{
    m_stepper.pass();
    m_window->session().deliver();
}

void PumpRig::feed(int perInput)
{
    for (int n = 0; n < perInput; ++n) {
        for (int i = 0; i < m_inputs; ++i)
            pmsim::sendShort(m_firstInput + i, message(m_next++));
    }
}

void PumpRig::refill(int lines)
{
    zonvira::Window1 &w = *m_window;
    w.PushButtonClear_Action();
    zonvira::StatusLogModel *log = w.statusLog();
    const QString name = QStringLiteral("In 0");
    for (int n = 0; n < lines; ++n)
        log->appendEvent(0, name, message(static_cast<std::uint32_t>(n)));
    w.AddStatusLine(QStringLiteral("filled")); // lets the window scroll as it does for any line
    settle();
}

} // namespace bench
