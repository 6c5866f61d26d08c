#include "portmidi_sim/PortMidiSim.h"

#include "engine/EventLine.h"
#include "engine/MidiThread.h"
#include "engine/PumpStepper.h"
#include "engine/RoutingEngine.h"
#include "portmidi/PortMidiSession.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

using namespace zonvira;

namespace {

using Bytes = std::vector<std::uint8_t>;

QStringList openLines(const std::vector<StreamOpen> &opens)
{
    QStringList lines;
    for (const StreamOpen &open : opens)
        lines.append(openLine(open));
    return lines;
}

// Two inputs and one output, simulated, with PortMidi initialised over them for the test's
// length; the engine goes before the session, as in the program. A run is driven by the MIDI
// thread, or by the test's own passes.
class EngineRig
{
public:
    EngineRig()
    {
        pmsim::reset();
        keys = pmsim::addDevice("Keys", true, false);
        pads = pmsim::addDevice("Pads", true, false);
        synth = pmsim::addDevice("Synth", false, true);
        session.emplace();
    }
    ~EngineRig()
    {
        engine.reset();
        session.reset();
    }

    QStringList start(bool threaded, QList<std::int32_t> channels = { -1, -1 },
                      const QString &clockFrom = {})
    {
        onMidiThread = threaded;
        RoutingSettings settings;
        settings.inputNames = { "Keys", "Pads" };
        settings.inputChannelNums = channels;
        settings.outputName = "Synth";
        settings.clockFrom = clockFrom;
        return openLines(engine->start(readDeviceInventory(), settings));
    }

    // Every row there is, take after take.
    std::vector<LogRow> rows(std::uint64_t *lost = nullptr)
    {
        std::vector<LogRow> taken;
        std::uint64_t n = 0;
        std::size_t before = 0;
        do {
            before = taken.size();
            n += engine->takeLogRows([&](const LogRow &row) { taken.push_back(row); });
        } while (taken.size() > before);
        if (lost)
            *lost = n;
        return taken;
    }

    std::vector<std::uint8_t> received() const { return pmsim::received(synth); }
    // How many panics reached the synth: each ends with All Notes Off on channel 15.
    int panicsReceived() const
    {
        const Bytes got = received();
        const Bytes last{ 0xBF, 123, 0 };
        int n = 0;
        for (auto at = got.begin();
             (at = std::search(at, got.end(), last.begin(), last.end())) != got.end(); ++at)
            ++n;
        return n;
    }
    std::vector<PanicReport> panics()
    {
        std::vector<PanicReport> taken;
        engine->takePanics([&](const PanicReport &report) { taken.push_back(report); });
        return taken;
    }
    std::uint64_t unsent() { return engine->takeUnsentCount(); }

    int keys = 0;
    int pads = 0;
    int synth = 0;
    std::optional<PortMidiSession> session;
    PumpStepper stepper;
    bool onMidiThread = false;
    std::optional<RoutingEngine> engine{ std::in_place, [this](Pump &pump) {
                                            return onMidiThread ? MidiThread::driver()(pump)
                                                                : stepper.driver()(pump);
                                        } };
};

PortMidiEvent noteOn(int channel, int note, int velocity)
{
    PortMidiEvent event;
    event.setStatus(0x90 + channel);
    event.setData1(note);
    event.setData2(velocity);
    return event;
}

// The start of a SysEx long enough that the sequencer hands its first 256 bytes on before the
// rest has arrived, as a bulk dump does.
Bytes longSysexHead()
{
    Bytes head{ 0xF0 };
    for (int i = 0; i < 299; ++i)
        head.push_back(static_cast<std::uint8_t>(i % 128));
    return head;
}

// Waits, without an event loop, until the MIDI thread has done what `done` checks.
template<typename Done>
bool waitFor(Done done)
{
    return QTest::qWaitFor(done, 5000);
}

} // namespace

class RoutingEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void openLinesAndStreams()
    {
        EngineRig rig;
        const QStringList lines = rig.start(false);
        QCOMPARE(lines,
                 QStringList({ "Opened output Synth with error 0", "Opened input Keys with error 0",
                               "Opened input Pads with error 0" }));
        QVERIFY(rig.engine->isRunning());
        QCOMPARE(rig.engine->inputStreamCount(), 2);
        QVERIFY(rig.engine->outputIsOpen());
        rig.engine->stop();
        QVERIFY(!rig.engine->isRunning());
        QCOMPARE(pmsim::openStreamCount(), 0);
    }

    // The MIDI thread forwards by itself, with the channel forced, and logs the message as it
    // arrived; keys go out through it; Stop releases what sounds, after which nothing moves.
    void threadedRun()
    {
        EngineRig rig;
        rig.start(true, { 3, -1 });
        pmsim::sendShort(rig.keys, 0x643C90);
        QVERIFY(waitFor([&] { return rig.received().size() == 3; }));
        QCOMPARE(rig.received(), Bytes({ 0x93, 0x3C, 0x64 }));

        rig.engine->sendKeyEvent(noteOn(5, 70, 127));
        QVERIFY(waitFor([&] { return rig.received().size() == 6; }));

        const auto rows = rig.rows();
        QCOMPARE(rows.size(), 1u);
        QCOMPARE(rows[0].streamIndex, 0);
        QCOMPARE(rows[0].message, 0x643C90u);

        rig.engine->stop();
        QCOMPARE(pmsim::openStreamCount(), 0);
        // Both notes released, lowest channel first, and nothing after them.
        QCOMPARE(rig.received(),
                 Bytes({ 0x93, 0x3C, 0x64, 0x95, 70, 127, 0x93, 0x3C, 0x00, 0x95, 70, 0x00 }));
    }

    // Two inputs busy at once on the MIDI thread while this thread takes the log: every message
    // arrives, in order per input, and every row is there.
    void threadedBurstKeepsEveryMessage()
    {
        EngineRig rig;
        rig.start(true);
        constexpr int kMessages = 2000;
        std::vector<LogRow> rows;
        for (int i = 0; i < kMessages; ++i) {
            const int input = i % 2 ? rig.pads : rig.keys;
            QVERIFY(pmsim::sendShort(input, 0x000080u | std::uint32_t(i % 128) << 8));
            // Paced on what has gone out, well within the kernel's 200 cells.
            if (i % 50 == 49) {
                QVERIFY(waitFor([&] { return rig.received().size() >= std::size_t(i + 1) * 3; }));
                for (const auto &row : rig.rows())
                    rows.push_back(row);
            }
        }
        QVERIFY(waitFor([&] { return rig.received().size() == std::size_t(kMessages) * 3; }));
        rig.engine->stop();
        std::uint64_t lost = 1;
        for (const auto &row : rig.rows(&lost))
            rows.push_back(row);
        QCOMPARE(lost, 0u);
        QCOMPARE(rows.size(), std::size_t(kMessages));
        int next[2] = { 0, 1 };
        for (const auto &row : rows) {
            QCOMPARE(int((row.message >> 8) & 0x7F), next[row.streamIndex] % 128);
            next[row.streamIndex] += 2;
        }
    }

    // When nobody takes the log rows, the MIDI still flows and the rows that did not fit are
    // counted, not kept.
    void rowsNotTakenAreCountedAsLost()
    {
        EngineRig rig;
        rig.start(false);
        constexpr int kBatches = 700; // 70,000 messages, more than the ring holds
        for (int b = 0; b < kBatches; ++b) {
            for (int i = 0; i < 100; ++i)
                pmsim::sendShort(rig.keys, 0x7F0080u);
            rig.stepper.pass();
        }
        QCOMPARE(int(pmsim::written(rig.synth).size()), kBatches * 100);
        std::uint64_t lost = 0;
        const auto rows = rig.rows(&lost);
        QVERIFY(rows.size() >= 1024);
        QCOMPARE(rows.size() + lost, std::uint64_t(kBatches) * 100);
        // Counted once: the next take starts from nothing.
        QVERIFY(rig.rows(&lost).empty());
        QCOMPARE(lost, 0u);
    }

    // The output unplugged in the middle of a dump: the writes fail, and the other input, held
    // back while the SysEx was going out, is read again instead of waiting until Stop.
    void failedOutputEndsTheSysexHold()
    {
        EngineRig rig;
        rig.start(false);
        pmsim::sendBytes(rig.keys, longSysexHead());
        rig.stepper.pass();
        pmsim::sendShort(rig.pads, 0x643C90);
        rig.stepper.pass();
        QVERIFY(rig.engine->outputIsOpen());
        for (const auto &row : rig.rows())
            QCOMPARE(row.streamIndex, 0); // Pads waits for the SysEx
        pmsim::vanish(rig.synth);
        pmsim::sendBytes(rig.keys, { 0x55, 0xF7 });
        rig.stepper.pass();
        // Pads was read and its message handed to the output, which did not take it: no row.
        const auto writes = pmsim::writes(rig.synth);
        QVERIFY(!writes.empty());
        QCOMPARE(std::uint32_t(writes.back().event.message), 0x643C90u);
        QCOMPARE(writes.back().result, int(pmHostError));
        for (const auto &row : rig.rows())
            QCOMPARE(row.streamIndex, 0);
    }

    // The same when the dump simply stops: the closing 0xF7 fails on the vanished port too.
    // Key messages held back meanwhile go out after it.
    void failedClosingByteEndsTheSysexHold()
    {
        EngineRig rig;
        rig.start(false);
        pmsim::sendBytes(rig.keys, longSysexHead());
        rig.stepper.pass();
        pmsim::vanish(rig.synth);
        pmsim::sendShort(rig.pads, 0x643C90);
        rig.engine->sendKeyEvent(noteOn(1, 61, 100));
        QVERIFY(pmsim::writes(rig.synth).back().event.message != 0x643D91);
        for (int tick = 0; tick < 40; ++tick)
            rig.stepper.pass();
        const auto rows = rig.rows();
        QCOMPARE(rows.back().streamIndex, 1);
        const auto writes = pmsim::writes(rig.synth);
        QCOMPARE(writes.back().event.message, PmMessage(0x643D91));
        QCOMPARE(writes[writes.size() - 2].event.message, PmMessage(0x643C90));
        QCOMPARE(writes[writes.size() - 3].event.message, PmMessage(0xF7));
    }

    // Another player goes on during a long dump: more than a queue of 100 of its messages
    // wait while the SysEx holds the output, and all of them, its Note Off last, go out in order
    // as soon as the SysEx ends.
    void heldBackInputKeepsEveryMessage()
    {
        EngineRig rig;
        rig.start(false);
        pmsim::sendBytes(rig.keys, longSysexHead());
        rig.stepper.pass();
        Bytes expected;
        for (int i = 0; i < 150; ++i) {
            pmsim::sendShort(rig.pads, 0x0000E0u | std::uint32_t(i % 128) << 16);
            expected.insert(expected.end(), { 0xE0, 0x00, std::uint8_t(i % 128) });
            if (i % 50 == 49)
                rig.stepper.pass();
        }
        pmsim::sendShort(rig.pads, 0x403C80);
        expected.insert(expected.end(), { 0x80, 0x3C, 0x40 });
        rig.stepper.pass();
        pmsim::sendBytes(rig.keys, { 0x55, 0xF7 });
        rig.stepper.pass();
        const Bytes received = rig.received();
        QVERIFY(received.size() > expected.size());
        QCOMPARE(received[received.size() - expected.size() - 1], std::uint8_t(0xF7));
        QCOMPARE(Bytes(received.end() - long(expected.size()), received.end()), expected);
    }

    // The input whose dump holds the output gives up on it: its queue overflowed (PortMidi
    // drops the rest of that SysEx), or it starts another message before the 0xF7 (PortMidi's
    // input drops the first such message and the SysEx with it; the next one arrives). The
    // dump is ended on the output at once, so that the next message, this input's or the
    // other player's, goes out without waiting for the hold's timeout, and a new SysEx arrives
    // whole.
    void sysexGivenUpIsEndedAtOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("overflow") << "overflow";
        QTest::newRow("new SysEx") << "new SysEx";
        QTest::newRow("note") << "note";
    }
    void sysexGivenUpIsEndedAtOnce()
    {
        QFETCH(QString, how);
        EngineRig rig;
        rig.start(false);
        // Two whole chunks, so that nothing of the SysEx waits in the kernel's encoder.
        Bytes head{ 0xF0 };
        for (int i = 1; i < 512; ++i)
            head.push_back(std::uint8_t(i % 128));
        pmsim::sendBytes(rig.keys, head);
        rig.stepper.pass();
        Bytes expected;
        if (how == "overflow") {
            // Each time as much as the room the kernel gives the program's client holds, in
            // all more than the input's queue of 16384 events.
            pmsim::setKernelFifoCapacity(2000);
            for (int i = 0; i < 2; ++i) {
                pmsim::sendBytes(rig.keys, Bytes(38000, 0x11));
                rig.stepper.pass();
            }
            pmsim::sendShort(rig.pads, 0x643C90);
            expected = { 0xF7, 0x90, 0x3C, 0x64 };
        } else if (how == "new SysEx") {
            pmsim::sendBytes(rig.keys, { 0xF0, 0x7E, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7 });
            expected = { 0xF7, 0xF0, 0x7E, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7 };
        } else {
            pmsim::sendShort(rig.keys, 0x403C80); // dropped by PortMidi's input
            pmsim::sendShort(rig.keys, 0x643D90);
            expected = { 0xF7, 0x90, 0x3D, 0x64 };
        }
        // Well within the hold's timeout of 40 passes without progress (an overflowed queue
        // takes 16 passes to read).
        for (int i = 0; i < 20; ++i)
            rig.stepper.pass();
        const Bytes received = rig.received();
        QVERIFY(received.size() > expected.size());
        QCOMPARE(Bytes(received.end() - long(expected.size()), received.end()), expected);
        QCOMPARE(rig.unsent(), 0u);
        // What the input lost is said once.
        QCOMPARE(rig.engine->takeOverflowedInputs(),
                 how == "overflow" ? std::vector<int>{ 0 } : std::vector<int>{});
        QVERIFY(rig.engine->takeOverflowedInputs().empty());
    }

    // A dump written all at once, as much as the sequencer's largest pool holds (about 40 KB),
    // waits whole in its input's queue until the pump reads it, and arrives whole; the other
    // player's note, sent meanwhile, follows it.
    void dumpArrivingAtOnceStaysWhole()
    {
        EngineRig rig;
        rig.start(false);
        pmsim::setKernelFifoCapacity(2000);
        Bytes dump{ 0xF0 };
        for (int i = 1; i < 38000; ++i)
            dump.push_back(std::uint8_t(i % 128));
        dump.push_back(0xF7);
        pmsim::sendBytes(rig.keys, dump);
        pmsim::sendShort(rig.pads, 0x643C90);
        QCOMPARE(pmsim::kernelFifoLosses(), 0);
        for (int i = 0; i < 12; ++i)
            rig.stepper.pass();
        Bytes expected = dump;
        expected.insert(expected.end(), { 0x90, 0x3C, 0x64 });
        QCOMPARE(rig.received(), expected);
    }

    // A program (a librarian, a sequencer) sends a dump as one sequencer event, of any size the
    // kernel's input pool holds: it arrives whole, and the other input's notes before and after
    // it pass. Larger than alsa-lib's read buffer as it comes (14,000 bytes), it would stay at
    // the head of the queue every input shares, and no input would be read again.
    void dumpSentAsOneEventStaysWhole_data()
    {
        QTest::addColumn<int>("size");
        for (const int size : { 1000, 12000, 16000, 20000, 38000 })
            QTest::newRow(QByteArray::number(size).constData()) << size;
    }
    void dumpSentAsOneEventStaysWhole()
    {
        QFETCH(int, size);
        EngineRig rig;
        rig.start(false);
        pmsim::setKernelFifoCapacity(2000);
        Bytes dump{ 0xF0 };
        for (int i = 1; i < size - 1; ++i)
            dump.push_back(std::uint8_t(i % 128));
        dump.push_back(0xF7);
        QVERIFY(pmsim::sendShort(rig.pads, 0x643C90));
        rig.stepper.pass();
        QVERIFY(pmsim::sendSysexEvent(rig.keys, dump));
        QVERIFY(pmsim::sendShort(rig.pads, 0x643E90));
        for (int i = 0; i < 12; ++i)
            rig.stepper.pass();
        Bytes expected{ 0x90, 0x3C, 0x64 };
        expected.insert(expected.end(), dump.begin(), dump.end());
        expected.insert(expected.end(), { 0x90, 0x3E, 0x64 });
        QCOMPARE(rig.received(), expected);
        QCOMPARE(pmsim::kernelFifoLosses(), 0);
    }

    // A device dumps 64 KB of SysEx far faster than a cable, to a program whose pool in the
    // sequencer holds 200 cells (about five pieces of PortMidi's) and which reads after every
    // pass; two notes follow on another input. The dump arrives whole, the pool never overflows,
    // the notes come after it, and every message has its line.
    void dumpFasterThanItsReaderArrivesWhole_data()
    {
        QTest::addColumn<int>("bytesPerPass");
        QTest::newRow("1 KB a pass") << 1024;
        QTest::newRow("16 KB a pass") << 16384;
    }
    void dumpFasterThanItsReaderArrivesWhole()
    {
        QFETCH(int, bytesPerPass);
        EngineRig rig;
        rig.start(false);
        pmsim::setKernelFifoCapacity(2000);
        pmsim::setReceiverPool(rig.synth, 200);
        Bytes dump{ 0xF0 };
        for (int i = 1; i < 65535; ++i)
            dump.push_back(std::uint8_t(i % 128));
        dump.push_back(0xF7);
        const auto step = [&] {
            rig.stepper.pass();
            pmsim::receiverReads(rig.synth);
        };
        for (std::size_t at = 0; at < dump.size(); at += std::size_t(bytesPerPass)) {
            const auto from = dump.begin() + std::ptrdiff_t(at);
            QVERIFY(pmsim::sendBytes(rig.keys, Bytes(from, from + bytesPerPass)));
            step();
        }
        for (int i = 0; i < 200 && rig.received().size() < dump.size(); ++i)
            step();
        QVERIFY(pmsim::sendShort(rig.pads, 0x643C90));
        QVERIFY(pmsim::sendShort(rig.pads, 0x643E90));
        for (int i = 0; i < 4; ++i)
            step();
        Bytes expected = dump;
        expected.insert(expected.end(), { 0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64 });
        QCOMPARE(pmsim::receiverOverflows(rig.synth), 0);
        QCOMPARE(pmsim::kernelFifoLosses(), 0);
        QCOMPARE(rig.received(), expected);
        QCOMPARE(rig.rows().size(), dump.size() / 4 + 2);
        QCOMPARE(rig.unsent(), 0u);
        QCOMPARE(rig.engine->takeUnsentSysexBytes(), 0u);
    }

    // The output hands what it gets to two readers (Midi Through with two programs reading
    // it). One stops reading: the other gets every message once, as it comes, and not one
    // message again at every retry; what the stopped one missed is counted, and each message
    // has its line. Both stop: the output is a busy receiver as with one reader, and what
    // waited reaches each once they read again.
    void readerThatStopsBesideOneThatReads_data()
    {
        QTest::addColumn<bool>("bothStop");
        QTest::newRow("one of two stops") << false;
        QTest::newRow("both stop") << true;
    }
    void readerThatStopsBesideOneThatReads()
    {
        QFETCH(bool, bothStop);
        EngineRig rig;
        const int second = pmsim::addReader(rig.synth);
        rig.start(false);
        pmsim::stallReader(rig.synth, second, true);
        if (bothStop)
            pmsim::stallReader(rig.synth, 0, true);
        Bytes played;
        for (int n = 0; n < 20; ++n) {
            const Bytes note{ 0x90, std::uint8_t(40 + n), 100 };
            QVERIFY(pmsim::sendBytes(rig.keys, note));
            rig.stepper.pass();
            played.insert(played.end(), note.begin(), note.end());
        }
        if (!bothStop) {
            QCOMPARE(pmsim::receivedBy(rig.synth, 0), played);
            QVERIFY(pmsim::receivedBy(rig.synth, second).empty());
            QCOMPARE(rig.rows().size(), 20u);
            QCOMPARE(rig.engine->takeMissedByAReaderCount(), 20u);
        }
        pmsim::stallReader(rig.synth, 0, false);
        pmsim::stallReader(rig.synth, second, false);
        for (int i = 0; i < 4; ++i)
            rig.stepper.pass();
        QVERIFY(pmsim::sendBytes(rig.keys, { 0x80, 40, 0 }));
        rig.stepper.pass();
        played.insert(played.end(), { 0x80, 40, 0 });
        QCOMPARE(pmsim::receivedBy(rig.synth, 0), played);
        const Bytes secondGot = pmsim::receivedBy(rig.synth, second);
        QCOMPARE(secondGot, bothStop ? played : Bytes(played.end() - 3, played.end()));
        QCOMPARE(rig.unsent(), 0u);
        if (bothStop)
            QCOMPARE(rig.engine->takeMissedByAReaderCount(), 0u);
    }

    // A clock (or another real-time message) from the device whose dump is coming in, between
    // two of the sequencer's 256-byte chunks, is packed by PortMidi into the SysEx's words. Each
    // such message reaches the receiver once, and the SysEx arrives whole, without it.
    void realTimeInsideSysexLeavesOnce_data()
    {
        QTest::addColumn<Bytes>("between");
        QTest::newRow("one clock") << Bytes{ 0xF8 };
        QTest::newRow("two clocks") << Bytes{ 0xF8, 0xF8 };
        QTest::newRow("four clocks") << Bytes{ 0xF8, 0xF8, 0xF8, 0xF8 };
        QTest::newRow("clock, start, clock") << Bytes{ 0xF8, 0xFA, 0xF8 };
    }
    void realTimeInsideSysexLeavesOnce()
    {
        QFETCH(Bytes, between);
        EngineRig rig;
        rig.start(false);
        Bytes sysex{ 0xF0 };
        for (int i = 1; i < 256; ++i)
            sysex.push_back(std::uint8_t(i % 128));
        pmsim::sendBytes(rig.keys, sysex);
        pmsim::sendBytes(rig.keys, between);
        Bytes tail;
        for (int i = 0; i < 101; ++i)
            tail.push_back(std::uint8_t((i * 3) % 128));
        tail.push_back(0xF7);
        pmsim::sendBytes(rig.keys, tail);
        sysex.insert(sysex.end(), tail.begin(), tail.end());
        rig.stepper.pass();
        rig.stepper.pass();
        const Bytes received = rig.received();
        // Real-time bytes leave at once, the SysEx at its 0xF7.
        QCOMPARE(Bytes(received.begin(), received.begin() + long(between.size())), between);
        QCOMPARE(Bytes(received.begin() + long(between.size()), received.end()), sysex);
        QCOMPARE(rig.unsent(), 0u);
    }

    // A stuck footswitch: panics asked for without end. One goes at once, the next only after
    // the pump's clock has counted 100 ms, and the merge goes on in between.
    void panicsInAFloodGoOneEvery100Ms()
    {
        EngineRig rig;
        rig.start(false);
        pmsim::sendShort(rig.keys, 0x643C90);
        rig.stepper.pass();
        rig.engine->panic();
        rig.engine->panic();
        rig.stepper.pass();
        QCOMPARE(rig.panicsReceived(), 1);
        const auto first = rig.panics();
        QCOMPARE(first.size(), 1u);
        QCOMPARE(first[0].notes, 1);
        // Ticks are 25 ms or more apart, and the first may come right after the panic.
        for (int tick = 1; tick < Pump::kPanicSpacingTicks; ++tick) {
            rig.engine->panic();
            pmsim::sendShort(rig.pads, 0x503E91u);
            rig.stepper.pass();
        }
        QCOMPARE(rig.panicsReceived(), 1);
        QVERIFY(rig.panics().empty());
        QCOMPARE(int(rig.rows().size()), 1 + Pump::kPanicSpacingTicks - 1);
        // The last one asked for goes once its time has come, and releases what came since.
        rig.stepper.pass();
        QCOMPARE(rig.panicsReceived(), 2);
        const auto second = rig.panics();
        QCOMPARE(second.size(), 1u);
        QCOMPARE(second[0].notes, Pump::kPanicSpacingTicks - 1);
        rig.stepper.pass();
        QCOMPARE(rig.panicsReceived(), 2);
    }

    // On the MIDI thread, asked for from this one: the thread is woken and sends it.
    void panicOnTheMidiThread()
    {
        EngineRig rig;
        rig.start(true);
        pmsim::sendShort(rig.keys, 0x643C90);
        QVERIFY(waitFor([&] { return rig.received().size() == 3; }));
        rig.engine->panic();
        QVERIFY(waitFor([&] { return rig.panicsReceived() == 1; }));
        const Bytes got = rig.received();
        QCOMPARE(Bytes(got.begin(), got.begin() + 9),
                 Bytes({ 0x90, 0x3C, 0x64, 0x90, 0x3C, 0x00, 0xB0, 120, 0 }));
        std::vector<PanicReport> reports;
        QVERIFY(waitFor([&] {
            for (const PanicReport &report : rig.panics())
                reports.push_back(report);
            return !reports.empty();
        }));
        QCOMPARE(reports.size(), 1u);
        QCOMPARE(reports[0].notes, 1);
        QCOMPARE(reports[0].channels, 16);
        // The run goes on.
        pmsim::sendShort(rig.pads, 0x403D90);
        QVERIFY(waitFor([&] { return rig.received().size() == got.size() + 3; }));
    }

    // Both inputs send clock and transport; with a clock source only its own reach the synth,
    // and the other's get no row. Everything else of both is routed.
    void clockFromOneInput_data()
    {
        QTest::addColumn<QString>("clockFrom");
        QTest::addColumn<Bytes>("received");
        QTest::addColumn<int>("rows");
        QTest::addColumn<std::vector<int>>("clockInputs");

        const Bytes keys{ 0xFA, 0xF8, 0x90, 0x3C, 0x64, 0xF2, 0x01, 0x02, 0xF3, 0x05, 0xFB, 0xFC };
        const Bytes pads{ 0xF8, 0xB0, 0x07, 0x40, 0xF8, 0xFC };
        Bytes both = keys;
        both.insert(both.end(), pads.begin(), pads.end());
        QTest::newRow("every input's") << QString() << both << 11 << std::vector<int>{ 0, 1 };
        QTest::newRow("from Pads")
            << "Pads" << Bytes{ 0x90, 0x3C, 0x64, 0xF8, 0xB0, 0x07, 0x40, 0xF8, 0xFC } << 5
            << std::vector<int>{};
        Bytes fromKeys = keys;
        fromKeys.insert(fromKeys.end(), { 0xB0, 0x07, 0x40 });
        QTest::newRow("from Keys") << "Keys" << fromKeys << 8 << std::vector<int>{};
        QTest::newRow("a label no input has: every input's")
            << "Drums" << both << 11 << std::vector<int>{ 0, 1 };
    }
    void clockFromOneInput()
    {
        QFETCH(QString, clockFrom);
        QFETCH(Bytes, received);
        QFETCH(int, rows);
        QFETCH(std::vector<int>, clockInputs);
        EngineRig rig;
        rig.start(false, { -1, -1 }, clockFrom);
        pmsim::sendBytes(
            rig.keys, { 0xFA, 0xF8, 0x90, 0x3C, 0x64, 0xF2, 0x01, 0x02, 0xF3, 0x05, 0xFB, 0xFC });
        rig.stepper.pass();
        pmsim::sendBytes(rig.pads, { 0xF8, 0xB0, 0x07, 0x40, 0xF8, 0xFC });
        rig.stepper.pass();
        QCOMPARE(rig.received(), received);
        QCOMPARE(int(rig.rows().size()), rows);
        QCOMPARE(rig.engine->takeClockInputs(), clockInputs);
    }

    // The input that is not the clock source sends a dump with a clock between two of the
    // sequencer's chunks, which PortMidi packs into the SysEx's words: the SysEx arrives whole,
    // the clock not at all.
    void clockInsideAnotherInputsSysexIsDropped()
    {
        EngineRig rig;
        rig.start(false, { -1, -1 }, QStringLiteral("Pads"));
        Bytes sysex{ 0xF0 };
        for (int i = 1; i < 256; ++i)
            sysex.push_back(std::uint8_t(i % 128));
        pmsim::sendBytes(rig.keys, sysex);
        pmsim::sendBytes(rig.keys, { 0xF8, 0xFA, 0xF8 });
        const Bytes tail{ 0x11, 0x22, 0x33, 0xF7 };
        pmsim::sendBytes(rig.keys, tail);
        sysex.insert(sysex.end(), tail.begin(), tail.end());
        rig.stepper.pass();
        rig.stepper.pass();
        QCOMPARE(rig.received(), sysex);
        QCOMPARE(rig.unsent(), 0u);
    }

    // Keys pressed while an input's dump holds the output wait; however many are pressed
    // meanwhile, a key let go whose press went out before still gets its release out.
    void keyReleaseFindsRoom()
    {
        EngineRig rig;
        rig.start(false);
        rig.engine->sendKeyEvent(noteOn(0, 60, 100));
        QCOMPARE(rig.received(), Bytes({ 0x90, 60, 100 }));
        pmsim::sendBytes(rig.keys, longSysexHead());
        rig.stepper.pass();
        for (int i = 0; i < 2000; ++i)
            rig.engine->sendKeyEvent(noteOn(1, i % 128, 100));
        rig.engine->sendKeyEvent(noteOn(0, 60, 0));
        pmsim::sendBytes(rig.keys, { 0x55, 0xF7 });
        rig.stepper.pass();
        const Bytes received = rig.received();
        QCOMPARE(Bytes(received.end() - 3, received.end()), Bytes({ 0x90, 60, 0 }));
    }

    // The receiver stops reading for a while (a synth busy in a dense passage): the refused
    // message waits in PortMidi's buffer, what follows (keys too) waits in the engine, and all
    // of it goes out in order as soon as the receiver reads again, without a Stop. Each message
    // gets its line once it has been handed over, and none is counted as not sent.
    void stalledReceiverRecovers_data()
    {
        QTest::addColumn<bool>("threaded");
        QTest::newRow("pass by pass") << false;
        QTest::newRow("MIDI thread") << true;
    }
    void stalledReceiverRecovers()
    {
        QFETCH(bool, threaded);
        EngineRig rig;
        rig.start(threaded);
        const auto pass = [&] {
            if (!threaded)
                rig.stepper.pass();
        };
        pmsim::sendShort(rig.keys, 0x643C90);
        pass();
        QVERIFY(waitFor([&] { return rig.received().size() == 3; }));
        pmsim::stallReceiver(rig.synth, true);
        Bytes expected{ 0x90, 0x3C, 0x64 };
        for (int i = 0; i < 50; ++i) {
            pmsim::sendShort(rig.keys, 0x400080u | std::uint32_t(i) << 8);
            expected.insert(expected.end(), { 0x80, std::uint8_t(i), 0x40 });
            pass();
        }
        rig.engine->sendKeyEvent(noteOn(1, 61, 100));
        expected.insert(expected.end(), { 0x91, 61, 100 });
        pass();
        QTest::qWait(50);
        QCOMPARE(rig.received().size(), 3u);

        pmsim::stallReceiver(rig.synth, false);
        pass();
        pmsim::sendShort(rig.pads, 0x403090);
        expected.insert(expected.end(), { 0x90, 0x30, 0x40 });
        pass();
        // What waited leaves a slice a pass.
        QVERIFY(waitFor([&] {
            pass();
            return rig.received().size() == expected.size();
        }));
        QCOMPARE(rig.received(), expected);
        const auto rows = rig.rows();
        QCOMPARE(rows.size(), 52u);
        QCOMPARE(rows[51].streamIndex, 1);
        QCOMPARE(rig.unsent(), 0u);
        rig.engine->stop();
    }

    // During a run one take hands over a bounded batch, so that the controlling thread gets back
    // to its events however fast rows come; the rest follow with the next takes, and after the
    // run the last take hands over everything.
    void takesAreBoundedDuringARun()
    {
        EngineRig rig;
        rig.start(false);
        for (int b = 0; b < 50; ++b) {
            for (int i = 0; i < 100; ++i)
                pmsim::sendShort(rig.keys, 0x7F0080u);
            rig.stepper.pass();
        }
        const auto take = [&rig] {
            std::size_t n = 0;
            rig.engine->takeLogRows([&n](const LogRow &) { ++n; });
            return n;
        };
        std::size_t taken = take();
        QVERIFY(taken > 0 && taken < 2500);
        const std::size_t second = take();
        QVERIFY(second > 0 && second < 2500);
        taken += second;
        rig.engine->stop();
        taken += take();
        QCOMPARE(taken, 5000u);
    }

    // A receiver that stays away: messages wait up to a bound, then are dropped and counted,
    // never logged; releases keep room of their own. Once it reads again, what waited goes out.
    void pastTheBoundMessagesAreCounted()
    {
        EngineRig rig;
        rig.start(false);
        pmsim::stallReceiver(rig.synth, true);
        constexpr int kNotes = 10000;
        for (int i = 0; i < kNotes; ++i) {
            pmsim::sendShort(rig.keys, 0x400090u | std::uint32_t(i % 128) << 8);
            if (i % 100 == 99)
                rig.stepper.pass();
        }
        for (int i = 0; i < 20; ++i)
            pmsim::sendShort(rig.keys, 0x000090u | std::uint32_t(i) << 8);
        rig.stepper.pass();
        const std::uint64_t unsent = rig.unsent();
        QVERIFY(unsent > 0);
        // Not even the message in PortMidi's buffer has a row: it has not gone out.
        QCOMPARE(rig.rows().size(), 0u);

        pmsim::stallReceiver(rig.synth, false);
        for (int i = 0; i < 1000; ++i)
            rig.stepper.pass();
        const std::size_t logged = rig.rows().size();
        QCOMPARE(logged + unsent, std::uint64_t(kNotes + 20));
        const Bytes received = rig.received();
        QCOMPARE(received.size(), logged * 3);
        // The 20 releases all got out, last.
        for (int i = 0; i < 20; ++i) {
            const std::size_t at = received.size() - std::size_t(20 - i) * 3;
            QCOMPARE(Bytes(received.begin() + long(at), received.begin() + long(at) + 3),
                     Bytes({ 0x90, std::uint8_t(i), 0x00 }));
        }
        rig.engine->stop();
        QCOMPARE(rig.unsent(), 0u);
    }

    // Stop while the receiver is not reading: the notes and the pedal still sounding are
    // released as soon as it reads again.
    void stopReleasesReachAReceiverThatReadsAgain()
    {
        EngineRig rig;
        rig.start(false);
        pmsim::sendShort(rig.keys, 0x7F40B0); // sustain down
        pmsim::sendShort(rig.keys, 0x643C90);
        rig.stepper.pass();
        pmsim::stallReceiver(rig.synth, true);
        pmsim::sendShort(rig.keys, 0x643E90);
        pmsim::sendShort(rig.keys, 0x644090);
        rig.stepper.pass();
        std::thread reader([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            pmsim::stallReceiver(rig.synth, false);
        });
        rig.engine->stop();
        reader.join();
        QCOMPARE(rig.received(),
                 Bytes({ 0xB0, 0x40, 0x7F, 0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64, 0x90, 0x40, 0x64,
                         0x90, 0x3C, 0x00, 0x90, 0x3E, 0x00, 0x90, 0x40, 0x00, 0xB0, 0x40, 0x00 }));
        QCOMPARE(rig.unsent(), 0u);
        QCOMPARE(pmsim::openStreamCount(), 0);
    }

    // A receiver that never reads again does not hold Stop for long; what could not be sent is
    // counted.
    void stopDoesNotWaitForeverForAReceiver()
    {
        EngineRig rig;
        rig.start(true);
        pmsim::sendShort(rig.keys, 0x643C90);
        QVERIFY(waitFor([&] { return rig.received().size() == 3; }));
        pmsim::stallReceiver(rig.synth, true);
        pmsim::sendShort(rig.keys, 0x643E90);
        pmsim::sendShort(rig.keys, 0x644090);
        QTest::qWait(50); // the MIDI thread meets the refusal
        QElapsedTimer stopping;
        stopping.start();
        rig.engine->stop();
        QVERIFY(stopping.elapsed() < 4000);
        QCOMPARE(pmsim::openStreamCount(), 0);
        QVERIFY(rig.unsent() >= 3); // note 64 and at least the releases of 62 and 64
    }

    // A choice naming one port on both sides (possible from a saved file or the command line)
    // is not routed: that input keeps its place but opens nothing, and says why.
    void portOnBothSidesIsNotRouted()
    {
        EngineRig rig;
        const int through = pmsim::addDuplex("Through");
        rig.session.reset();
        rig.session.emplace();
        RoutingSettings settings;
        settings.inputNames = { "Through", "Keys" };
        settings.inputChannelNums = { -1, -1 };
        settings.outputName = "Through";
        const std::vector<StreamOpen> opens = rig.engine->start(readDeviceInventory(), settings);
        QCOMPARE(openLines(opens),
                 QStringList({ "Opened output Through with error 0",
                               "Not routed input Through: it is the output as well",
                               "Opened input Keys with error 0" }));
        // Left out on purpose, not refused: a headless run goes on with the other inputs.
        QVERIFY(opens[1].outcome == StreamOpen::Outcome::SameAsOutput && !opens[1].opened()
                && !opens[1].failed());
        QCOMPARE(rig.engine->inputStreamCount(), 2);
        QCOMPARE(pmsim::openStreamCount(), 2);
        QVERIFY(!pmsim::sendShort(through + 1, 0x643C90));
        pmsim::sendShort(rig.keys, 0x643D90);
        rig.stepper.pass();
        const auto rows = rig.rows();
        QCOMPARE(rows.size(), 1u);
        QCOMPARE(rows[0].streamIndex, 1);
    }

    // The output looped back into an input: no pass runs for ever, so Stop still ends the run.
    void feedbackLoopStillStops_data()
    {
        QTest::addColumn<bool>("threaded");
        QTest::newRow("pass by pass") << false;
        QTest::newRow("MIDI thread") << true;
    }
    void feedbackLoopStillStops()
    {
        QFETCH(bool, threaded);
        EngineRig rig;
        rig.start(threaded);
        pmsim::loopBack(rig.synth, rig.keys);
        pmsim::sendShort(rig.keys, 0x0140B0);
        if (threaded) {
            QVERIFY(waitFor([&] { return rig.received().size() > 3000; }));
        } else {
            for (int i = 0; i < 5; ++i)
                rig.stepper.pass();
            QVERIFY(rig.received().size() > 3000);
        }
        // The loop is found, said once, and broken: the looping input is no longer read.
        QVERIFY(waitFor([&] {
            if (!threaded)
                rig.stepper.pass();
            return !rig.engine->takeLoopingInputs().empty();
        }));
        const std::size_t afterNotice = rig.received().size();
        for (int i = 0; i < 5; ++i)
            rig.stepper.pass();
        QTest::qWait(20);
        QVERIFY(rig.received().size() < afterNotice + 2 * 512 * 3);
        pmsim::sendShort(rig.pads, 0x643C90);
        QVERIFY(waitFor([&] {
            if (!threaded)
                rig.stepper.pass();
            // One copy: the MIDI thread may still be writing between two reads.
            const auto bytes = rig.received();
            return bytes.size() >= 3 && bytes[bytes.size() - 3] == 0x90;
        }));
        QVERIFY(rig.engine->takeLoopingInputs().empty());
        rig.engine->stop();
        QCOMPARE(pmsim::openStreamCount(), 0);
    }
};

QTEST_GUILESS_MAIN(RoutingEngineTest)
#include "RoutingEngineTest.moc"
