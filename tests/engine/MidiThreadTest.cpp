// The MIDI thread over several inputs, under the simulated PortMidi: a read of one input also
// moves what has just arrived for another into that other's queue, where a wait on the sequencer
// no longer sees it. Such a message must not wait for the thread's long sleep.

#include "portmidi_sim/PortMidiSim.h"

#include "engine/MidiThread.h"
#include "engine/Pump.h"
#include "engine/RunReport.h"
#include "platform/InputWaiter.h"
#include "portmidi/PortMidiSession.h"
#include "portmidi/PortMidiStream.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace zonvira;

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Sleeps as a wait on the sequencer does: until the kernel FIFO holds something, wake() is
// called, or a short timeout passes. A long timeout (the thread's sleep when all is quiet) lasts
// until something arrives, so that no idle pass comes between the test's steps. It notes the
// longest wait that began while a message already waited in an input's queue.
class SequencerLikeWaiter : public InputWaiter
{
public:
    explicit SequencerLikeWaiter(std::vector<int> inputPorts)
        : m_inputPorts(std::move(inputPorts))
    {
    }

    bool seesInput() const override { return true; }
    void waitForInput(std::chrono::milliseconds timeout) override { sleep(timeout, true); }
    void waitForWake(std::chrono::milliseconds timeout) override { sleep(timeout, false); }
    void wake() override { m_woken.store(true); }

    std::chrono::milliseconds longestWaitPastAMessage() const
    {
        return std::chrono::milliseconds(m_longestPastAMessage.load());
    }
    // The timeout of the wait begun last (InputWaiter::kNoTimeout: none).
    std::chrono::milliseconds lastTimeout() const
    {
        return std::chrono::milliseconds(m_lastTimeout.load());
    }

private:
    void sleep(std::chrono::milliseconds timeout, bool onInput)
    {
        const bool endless = timeout < 0ms; // InputWaiter::kNoTimeout
        m_lastTimeout.store(timeout.count());
        const bool messageWaits
            = std::any_of(m_inputPorts.begin(), m_inputPorts.end(),
                          [](int port) { return pmsim::queuedEvents(port) > 0; });
        const long long longest = endless ? std::numeric_limits<long long>::max() : timeout.count();
        if (messageWaits && longest > m_longestPastAMessage.load())
            m_longestPastAMessage.store(longest);
        const auto end = std::chrono::steady_clock::now() + timeout;
        const bool endsByTheClock = !endless && timeout <= 10ms;
        while (!m_woken.exchange(false)) {
            if (onInput && pmsim::kernelFifoCells() > 0)
                return;
            if (endsByTheClock && std::chrono::steady_clock::now() >= end)
                return;
            std::this_thread::sleep_for(50us);
        }
    }

    std::vector<int> m_inputPorts;
    std::atomic<bool> m_woken{ false };
    std::atomic<long long> m_longestPastAMessage{ 0 };
    std::atomic<long long> m_lastTimeout{ 0 };
};

// Two keyboards (read in this order) into one synth, the thread running; or Keys alone.
class TwoInputRig
{
public:
    explicit TwoInputRig(int inputs = 2)
        : m_inputs(inputs)
    {
        pmsim::reset();
        keys = pmsim::addDevice("Keys", true, false);
        pads = pmsim::addDevice("Pads", true, false);
        synth = pmsim::addDevice("Synth", false, true);
        session.emplace();
    }
    ~TwoInputRig()
    {
        thread.reset();
        if (pump)
            pump->finish();
        pump.reset();
        session.reset();
    }

    void start()
    {
        auto output = std::make_unique<zonvira::PortMidiStream>();
        QCOMPARE(output->OpenOutput(pmsim::deviceId(synth), 0, 0), 0);
        std::vector<std::unique_ptr<zonvira::MidiStream>> inputs;
        const std::vector<int> ports
            = m_inputs == 1 ? std::vector<int>{ keys } : std::vector<int>{ keys, pads };
        std::vector<zonvira::ShapedRoute> routes;
        for (const int port : ports) {
            auto input = std::make_unique<zonvira::PortMidiStream>();
            QCOMPARE(input->OpenInput(pmsim::deviceId(port), 1024), 0);
            routes.emplace_back(inputs.size(), -1, zonvira::RouteShape{});
            inputs.push_back(std::move(input));
        }
        pump.emplace(report, std::move(output), std::move(inputs), std::move(routes), false);
        auto sleeper = std::make_unique<SequencerLikeWaiter>(ports);
        waiter = sleeper.get();
        thread.emplace(*pump, std::move(sleeper));
    }

    int keys = 0;
    int pads = 0;
    int synth = 0;
    std::optional<PortMidiSession> session;
    RunReport report{ 1024 };
    std::optional<Pump> pump;
    SequencerLikeWaiter *waiter = nullptr;
    std::optional<MidiThread> thread;

private:
    int m_inputs;
};

} // namespace

class MidiThreadTest : public QObject
{
    Q_OBJECT

private slots:
    // A note on Pads wakes the thread; during one of the reads of Pads that follow, a note on
    // Keys (already read in that pass) arrives and lands in Keys' queue. It reaches the synth,
    // and the thread never sleeps while it waits there: a player merging several keyboards
    // would hear it late.
    void messageMovedByAnotherInputsReadIsNotLeftWaiting_data()
    {
        QTest::addColumn<int>("duringRead");
        QTest::newRow("during the read that finds the note on Pads") << 1;
        QTest::newRow("during the look after it") << 2;
    }
    void messageMovedByAnotherInputsReadIsNotLeftWaiting()
    {
        QFETCH(int, duringRead);
        TwoInputRig rig;
        rig.start();
        pmsim::arriveDuringRead(rig.pads, duringRead, rig.keys, 0x403C90);
        QVERIFY(pmsim::sendShort(rig.pads, 0x404090));
        QTRY_COMPARE(pmsim::received(rig.synth), (Bytes{ 0x90, 0x40, 0x40, 0x90, 0x3C, 0x40 }));
        rig.thread->stop();
        QVERIFY2(rig.waiter->longestWaitPastAMessage() == 0ms,
                 qPrintable(QStringLiteral("slept %1 ms with a message in Keys' queue")
                                .arg(rig.waiter->longestWaitPastAMessage().count())));
    }

    // Once a message has gone and nothing else waits, the thread sleeps until input arrives or
    // it is woken, with one input or several: it looks at no clock.
    void atRestTheThreadSleepsUntilInput_data()
    {
        QTest::addColumn<int>("inputs");
        QTest::newRow("one input") << 1;
        QTest::newRow("two inputs") << 2;
    }
    void atRestTheThreadSleepsUntilInput()
    {
        QFETCH(int, inputs);
        TwoInputRig rig(inputs);
        rig.start();
        QVERIFY(pmsim::sendShort(rig.keys, 0x403C90));
        QTRY_COMPARE(pmsim::received(rig.synth), (Bytes{ 0x90, 0x3C, 0x40 }));
        QTRY_VERIFY2(
            rig.waiter->lastTimeout() == InputWaiter::kNoTimeout,
            qPrintable(
                QStringLiteral("sleeps for %1 ms at rest").arg(rig.waiter->lastTimeout().count())));
        // A wake (a key, a stop) still ends that sleep.
        rig.thread->stop();
    }
};

QTEST_GUILESS_MAIN(MidiThreadTest)
#include "MidiThreadTest.moc"
