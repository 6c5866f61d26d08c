// The output side on its own, over the simulated PortMidi: what goes out, what waits while the
// receiver does not read, what is counted as not sent, and what is released at the end.
#include "engine/OutputSide.h"
#include "midi/MidiStatus.h"
#include "portmidi/PortMidiSession.h"
#include "portmidi/PortMidiStream.h"
#include "portmidi/SimTestSupport.h"

#include <QTest>

#include <functional>
#include <memory>
#include <optional>

using namespace zonvira;

namespace {

PortMidiEvent midiEvent(std::uint32_t message)
{
    PortMidiEvent e;
    e.message = message;
    return e;
}

constexpr int kKeys = OutputGuard::kKeys;

// One output, "Synth", and the output side of a run over it. Nothing is read from any input:
// the script hands messages to the side as a pump would.
class OutputRig
{
public:
    OutputRig()
    {
        pmsim::reset();
        synth = pmsim::addDevice("Synth", false, true);
        portMidi.emplace();
        side.emplace(report);
    }
    ~OutputRig()
    {
        side.reset();
        portMidi.reset();
    }
    OutputRig(const OutputRig &) = delete;
    OutputRig &operator=(const OutputRig &) = delete;

    // The synth opened as the side's output (`away`: the run's output has no device now, and
    // the side gets a stream holding none).
    void attach(bool away = false)
    {
        auto stream = std::make_unique<zonvira::PortMidiStream>();
        if (!away)
            QCOMPARE(stream->OpenOutput(pmsim::deviceId(synth), 100, 0), 0);
        side->attach(std::move(stream), away);
    }
    // A routed message from input 0, which gets a log row once it has gone out.
    void route(std::uint32_t message) { side->send({ 0, true, message, midiEvent(message) }); }
    // Lets what waits leave until nothing does, as passes of a pump would.
    void settle()
    {
        for (int n = 0; n < 10000 && side->waits(); ++n)
            side->sendWaiting();
    }
    int rows()
    {
        int n = 0;
        LogRow row{};
        while (report.rows.pop(row))
            ++n;
        return n;
    }

    int synth = 0;
    std::optional<PortMidiSession> portMidi;
    RunReport report{ 16384 };
    std::optional<OutputSide> side;
};

using Script = std::function<void(OutputRig &)>;

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// What a panic sends on every channel after the releases: All Sound Off, All Notes Off.
QByteArray allOff()
{
    QByteArray out;
    for (int channel = 0; channel < midi::kChannels; ++channel)
        out += bytes(
            { 0xB0 | channel, midi::kAllSoundOff, 0, 0xB0 | channel, midi::kAllNotesOff, 0 });
    return out;
}

// The parts of a panic's report that the line tells, as one text to compare.
QString told(const PanicReport &report)
{
    return QStringLiteral("missing %1 sysex %2 dropped %3 notes %4 pedals %5 bends %6 channels %7")
        .arg(report.outputMissing)
        .arg(report.sysexEnded)
        .arg(report.dropped)
        .arg(report.notes)
        .arg(report.pedals)
        .arg(report.bends)
        .arg(report.channels);
}

} // namespace

Q_DECLARE_METATYPE(Script)

class OutputSideTest : public QObject
{
    Q_OBJECT

private slots:
    void script_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QByteArray>("received"); // the end of what the synth got
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("unsent");
        QTest::addColumn<bool>("waits"); // whether anything still waits, or the output refuses

        QTest::newRow("a message goes out at once, with its row")
            << Script([](OutputRig &rig) { rig.route(midi::noteOn(0, 60, 100)); })
            << bytes({ 0x90, 60, 100 }) << 1 << 0 << false;

        QTest::newRow("while the receiver does not read, messages wait and then leave in order")
            << Script([](OutputRig &rig) {
                   pmsim::stallReceiver(rig.synth, true);
                   for (int note = 60; note < 63; ++note)
                       rig.route(midi::noteOn(0, note, 100));
                   QVERIFY(rig.side->waits());
                   QCOMPARE(rig.side->state(), OutputSide::State::Refusing);
                   rig.side->sendWaiting(); // still not reading: nothing leaves
                   QVERIFY(pmsim::received(rig.synth).empty());
                   pmsim::stallReceiver(rig.synth, false);
                   rig.settle();
                   QCOMPARE(rig.side->state(), OutputSide::State::Taking);
               })
            << bytes({ 0x90, 60, 100, 0x90, 61, 100, 0x90, 62, 100 }) << 3 << 0 << false;

        QTest::newRow("an output that is away sends nothing, and counts it")
            << Script([](OutputRig &rig) {
                   rig.attach(true);
                   rig.route(midi::noteOn(0, 60, 100));
                   rig.route(midi::noteOn(0, 60, 0));
                   QCOMPARE(rig.side->state(), OutputSide::State::Away);
               })
            << QByteArray() << 0 << 2 << false;

        // The first message is in PortMidi's buffer when the receiver stops; the waiting room
        // then takes kWaitingCapacity - kReleaseRoom messages that start something, and a
        // release still finds room after that.
        constexpr int kStarts = int(OutputSide::kWaitingCapacity - OutputSide::kReleaseRoom);
        QTest::newRow("a full waiting room drops starts, counted, and keeps room for releases")
            << Script([](OutputRig &rig) {
                   pmsim::stallReceiver(rig.synth, true);
                   for (int n = 0; n < 1 + kStarts + 5; ++n)
                       rig.route(midi::controlChange(0, 7, n % 128));
                   rig.route(midi::noteOn(1, 60, 0));
                   pmsim::stallReceiver(rig.synth, false);
                   rig.settle();
                   QCOMPARE(int(pmsim::received(rig.synth).size()), 3 * (1 + kStarts + 1));
               })
            << bytes({ 0x91, 60, 0 }) << 1 + kStarts + 1 << 5 << false;

        // PortMidi would send a real-time status at the head of a SysEx word twice: once at
        // once and once inside the SysEx.
        QTest::newRow("a clock in the middle of a SysEx reaches the receiver once")
            << Script([](OutputRig &rig) {
                   rig.side->write(0, midiEvent(0x097F7EF0u)); // F0 7E 7F 09
                   QCOMPARE(rig.side->state(), OutputSide::State::InSysex);
                   rig.side->write(0, midiEvent(0xF70201F8u)); // a clock, then 01 02 F7
                   QCOMPARE(rig.side->state(), OutputSide::State::Taking);
                   const auto got = pmsim::received(rig.synth);
                   QCOMPARE(std::count(got.begin(), got.end(), std::uint8_t(0xF8)), 1);
               })
            << bytes({ 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0x02, 0xF7 }) << 0 << 0 << false;

        QTest::newRow("the end ends a SysEx, then releases every note and pedal down") << Script(
            [](OutputRig &rig) {
                rig.route(midi::noteOn(2, 64, 90));
                rig.side->write(kKeys, midiEvent(midi::controlChange(0, midi::kSustainPedal, 127)));
                rig.side->write(1, midiEvent(0x097F7EF0u)); // an unfinished SysEx of input 1
                rig.side->finish();
                QCOMPARE(pmsim::openStreamCount(), 0);
            }) << bytes({ 0xF7, 0x92, 64, 0, 0xB0, 64, 0 }) << 1 << 0 << false;

        QTest::newRow("an input's own notes and pedals are released, no one else's")
            << Script([](OutputRig &rig) {
                   rig.route(midi::noteOn(0, 60, 100));
                   rig.side->write(1, midiEvent(midi::noteOn(0, 62, 100)));
                   rig.side->write(0, midiEvent(midi::controlChange(3, midi::kSoftPedal, 100)));
                   QCOMPARE(rig.side->releaseSource(0), std::make_pair(1, 1));
               })
            << bytes({ 0x90, 60, 0, 0xB3, 67, 0 }) << 1 << 0 << false;

        // A rescan while the receiver does not read: PortMidi's restart throws away the note it
        // held (never sounded: no row, counted), the release that waited leaves afterwards.
        QTest::newRow("parking keeps the releases that wait, and drops the rest")
            << Script([](OutputRig &rig) {
                   rig.route(midi::noteOn(0, 60, 100));
                   pmsim::stallReceiver(rig.synth, true);
                   rig.route(midi::noteOn(0, 62, 100)); // kept in PortMidi's buffer
                   rig.route(midi::noteOn(0, 60, 0)); // waits here
                   rig.side->park();
                   QCOMPARE(pmsim::openStreamCount(), 0);
                   pmsim::stallReceiver(rig.synth, false);
                   rig.portMidi->restart(); // as a rescan does: what PortMidi held is gone
                   rig.attach();
                   rig.settle(); // the release leaves before any Stop
                   QCOMPARE(simtest::toBytes(pmsim::received(rig.synth)),
                            bytes({ 0x90, 60, 100, 0x90, 60, 0 }));
                   rig.side->finish(); // and nothing is left to release
               })
            << bytes({ 0x90, 60, 100, 0x90, 60, 0 }) << 2 << 1 << false;
    }
    // A panic silences what the output knows of, on the spot, and the run goes on. The script
    // sets the scene; what the synth got from the panic on is compared, and what it told.
    void panic_data()
    {
        QTest::addColumn<Script>("scene");
        QTest::addColumn<QByteArray>("sent"); // what the synth got after the scene
        QTest::addColumn<QString>("report");

        // A note started twice on channel 0 and one on channel 9 (forced channels look alike
        // here), one ended again, the sustain pedal down and the soft pedal up again, the bend
        // moved on channel 1 and moved and centred again on channel 2.
        QTest::newRow("notes, pedals and bend outstanding")
            << Script([](OutputRig &rig) {
                   rig.route(midi::noteOn(0, 60, 100));
                   rig.route(midi::noteOn(0, 60, 90));
                   rig.route(midi::noteOn(9, 36, 127));
                   rig.route(midi::noteOn(0, 64, 80));
                   rig.route(midi::noteRelease(0, 64));
                   rig.route(midi::controlChange(0, midi::kSustainPedal, 127));
                   rig.route(midi::controlChange(0, midi::kSoftPedal, 127));
                   rig.route(midi::controlChange(0, midi::kSoftPedal, 0));
                   rig.route(midi::pitchBend(1, 0x3000));
                   rig.route(midi::pitchBend(2, 0x0100));
                   rig.route(midi::pitchBend(2, midi::kPitchBendCentre));
               })
            << bytes({ 0x90, 60, 0, 0x90, 60, 0, 0x99, 36, 0, 0xB0, 64, 0, 0xE1, 0x00, 0x40 })
                + allOff()
            << "missing 0 sysex 0 dropped 0 notes 3 pedals 1 bends 1 channels 16";

        QTest::newRow("nothing held: only the channels' all off") << Script([](OutputRig &rig) {
            rig.route(midi::noteOn(3, 60, 100));
            rig.route(midi::message(midi::kNoteOff | 3, 60, 64));
        }) << allOff() << "missing 0 sysex 0 dropped 0 notes 0 pedals 0 bends 0 channels 16";

        // An input's SysEx stopped half way: the synth would take the panic as SysEx data.
        QTest::newRow("during a SysEx, which is ended first")
            << Script([](OutputRig &rig) {
                   rig.route(midi::noteOn(0, 60, 100));
                   rig.side->write(1, midiEvent(0x097F7EF0u)); // F0 7E 7F 09, unfinished
                   QCOMPARE(rig.side->state(), OutputSide::State::InSysex);
               })
            << bytes({ 0xF0, 0x7E, 0x7F, 0x09, 0xF7, 0x90, 60, 0 }) + allOff()
            << "missing 0 sysex 1 dropped 0 notes 1 pedals 0 bends 0 channels 16";

        // The receiver stopped reading: PortMidi holds the first refused message (it leaves
        // first, whatever comes), and the rest waits. The panic drops what waits, so that it
        // comes next: what PortMidi holds is undone with the rest, and a note that never left
        // needs no release.
        QTest::newRow("an output refusing writes: the panic goes ahead of what waits")
            << Script([](OutputRig &rig) {
                   rig.route(midi::noteOn(0, 60, 100));
                   pmsim::stallReceiver(rig.synth, true);
                   rig.route(midi::noteOn(0, 61, 100)); // held by PortMidi
                   for (int note = 62; note < 65; ++note)
                       rig.route(midi::noteOn(0, note, 100)); // wait here
                   QVERIFY(rig.side->waits());
               })
            << bytes({ 0x90, 61, 100, 0x90, 61, 0, 0x90, 60, 0 }) + allOff()
            << "missing 0 sysex 0 dropped 3 notes 2 pedals 0 bends 0 channels 16";

        // A SysEx that waited behind a refusing output never started on it: dropped with the
        // rest, it holds no other source back after the panic, and needs no end.
        QTest::newRow("a SysEx waiting for a refusing output is dropped, not ended")
            << Script([](OutputRig &rig) {
                   pmsim::stallReceiver(rig.synth, true);
                   rig.route(midi::controlChange(0, 7, 100)); // held by PortMidi
                   rig.side->write(1, midiEvent(0x097F7EF0u)); // F0 7E 7F 09, waits
                   QVERIFY(rig.side->holdsBack(0));
               })
            << bytes({ 0xB0, 7, 100 }) + allOff()
            << "missing 0 sysex 0 dropped 1 notes 0 pedals 0 bends 0 channels 16";

        QTest::newRow("an output that is away gets nothing") << Script([](OutputRig &rig) {
            rig.attach(true);
            rig.route(midi::noteOn(0, 60, 100));
        }) << QByteArray() << "missing 1 sysex 0 dropped 0 notes 0 pedals 0 bends 0 channels 0";
    }
    void panic()
    {
        QFETCH(Script, scene);
        QFETCH(QByteArray, sent);
        QFETCH(QString, report);
        OutputRig rig;
        rig.attach();
        scene(rig);
        if (QTest::currentTestFailed())
            return;
        const qsizetype before = simtest::toBytes(pmsim::received(rig.synth)).size();
        const PanicReport panic = rig.side->panic();
        pmsim::stallReceiver(rig.synth, false);
        rig.settle();
        QCOMPARE(simtest::toBytes(pmsim::received(rig.synth)).mid(before).toHex(' '),
                 sent.toHex(' '));
        QVERIFY(!rig.side->sysexOwner());
        QCOMPARE(told(panic), report);
        // None of what was dropped is counted twice, as not sent as well.
        QCOMPARE(int(rig.report.unsentMessages.load()), panic.outputMissing ? 1 : 0);

        // The run goes on: the next note plays, and the end owes nothing the panic let go.
        const qsizetype afterPanic = simtest::toBytes(pmsim::received(rig.synth)).size();
        rig.route(midi::noteOn(5, 70, 100));
        rig.side->finish();
        const QByteArray next
            = panic.outputMissing ? QByteArray() : bytes({ 0x95, 70, 100, 0x95, 70, 0 });
        QCOMPARE(simtest::toBytes(pmsim::received(rig.synth)).mid(afterPanic).toHex(' '),
                 next.toHex(' '));
    }

    void script()
    {
        QFETCH(Script, script);
        QFETCH(QByteArray, received);
        QFETCH(int, rows);
        QFETCH(int, unsent);
        QFETCH(bool, waits);
        OutputRig rig;
        rig.attach();
        script(rig);
        if (QTest::currentTestFailed())
            return;
        const QByteArray got = simtest::toBytes(pmsim::received(rig.synth));
        QVERIFY2(got.endsWith(received), got.toHex(' ').constData());
        QCOMPARE(rig.rows(), rows);
        QCOMPARE(int(rig.report.unsentMessages.load()), unsent);
        QCOMPARE(rig.side->waits(), waits);
    }
};

QTEST_GUILESS_MAIN(OutputSideTest)
#include "OutputSideTest.moc"
