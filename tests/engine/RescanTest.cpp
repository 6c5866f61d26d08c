// Rescanning the MIDI devices during a run, under the simulated PortMidi that loses and regains
// devices as 217 does: the streams come back by name in their places, what sounds keeps
// sounding and stays known, and nothing stuck in PortMidi arrives late.

#include "portmidi_sim/PortMidiSim.h"

#include "engine/EventLine.h"
#include "engine/MidiThread.h"
#include "engine/PumpStepper.h"
#include "engine/RoutingEngine.h"
#include "portmidi/PortMidiSession.h"

#include <QTest>

#include <functional>
#include <map>
#include <optional>
#include <vector>

using namespace zonvira;

namespace {

using Bytes = std::vector<std::uint8_t>;

QStringList openLines(const std::vector<StreamOpen> &opens)
{
    QStringList lines;
    for (const StreamOpen &open : opens)
        lines.append(open.outcome == StreamOpen::Outcome::Absent
                         ? open.name + QStringLiteral(" absent")
                         : openLine(open));
    return lines;
}

// A port that is in no run ("Spare") comes before the run's ports, so that its going shifts
// every id the run opened with. Keys has its channel forced to 4.
class RescanRig
{
public:
    RescanRig()
    {
        pmsim::reset();
        spare = pmsim::addDevice("Spare", true, false);
        keys = pmsim::addDevice("Keys", true, false);
        pads = pmsim::addDevice("Pads", true, false);
        synth = pmsim::addDevice("Synth", false, true);
        session.emplace();
    }
    ~RescanRig()
    {
        engine.reset();
        session.reset();
    }

    QStringList start(bool threaded = false)
    {
        onMidiThread = threaded;
        RoutingSettings settings;
        settings.inputNames = { "Keys", "Pads" };
        settings.inputChannelNums = { 4, -1 };
        settings.outputName = "Synth";
        return openLines(engine->start(readDeviceInventory(), settings));
    }

    QStringList rescan()
    {
        const RescanResult result = engine->rescan(*session);
        return openLines(result.opens);
    }

    std::vector<LogRow> rows()
    {
        std::vector<LogRow> taken;
        engine->takeLogRows([&](const LogRow &row) { taken.push_back(row); });
        return taken;
    }

    Bytes received() const { return pmsim::received(synth); }
    int spare = 0;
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

constexpr std::uint32_t noteOn(int channel, int note, int velocity)
{
    return std::uint32_t(0x90 + channel) | std::uint32_t(note) << 8 | std::uint32_t(velocity) << 16;
}

bool waitFor(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, 5000);
}

// What a receiver that got `bytes` (three-byte notes and controllers) still sounds: the notes
// started and not ended, and the sustain pedal when down; empty when nothing.
QString stillSounding(const Bytes &bytes)
{
    std::map<int, int> notes; // channel * 128 + note: times started
    std::map<int, bool> sustain; // channel: down
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        const int kind = bytes[i] & 0xF0;
        const int channel = bytes[i] & 0x0F;
        const int key = channel * 128 + bytes[i + 1];
        if (kind == 0x90 && bytes[i + 2] > 0)
            ++notes[key];
        else if ((kind == 0x80 || kind == 0x90) && notes[key] > 0)
            --notes[key];
        else if (kind == 0xB0 && bytes[i + 1] == 64)
            sustain[channel] = bytes[i + 2] >= 64;
    }
    QStringList sounding;
    for (const auto &[key, count] : notes) {
        if (count > 0)
            sounding.append(QStringLiteral("note %1 on channel %2").arg(key % 128).arg(key / 128));
    }
    for (const auto &[channel, down] : sustain) {
        if (down)
            sounding.append(QStringLiteral("sustain on channel %1").arg(channel));
    }
    return sounding.join(QStringLiteral(", "));
}

} // namespace

class RescanTest : public QObject
{
    Q_OBJECT

private slots:
    // Stopped, a rescan only reads the devices anew: one that came is there, one that went is
    // not, and the ids are the new positions.
    void whileStopped()
    {
        RescanRig rig;
        QCOMPARE(readDeviceInventory().count(), 4);
        pmsim::vanish(rig.spare);
        pmsim::addDevice("Late", true, false);
        const RescanResult result = rig.engine->rescan(*rig.session);
        QCOMPARE(result.terminateResult, 0);
        QCOMPARE(result.initializeResult, 0);
        QCOMPARE(result.devices.names, QStringList({ "Keys", "Pads", "Synth", "Late" }));
        QVERIFY(result.opens.empty());
        QCOMPARE(pmsim::deviceId(rig.synth), 2);
    }

    // A device outside the run goes: every id shifts, the run's streams come back by name in
    // their places with their channels, and the notes sounding stay sounding (no release during
    // the rescan) and stay known (released at Stop). What had arrived on an input but was not
    // yet read goes out before the inputs close.
    void streamsReopenedByNameWhenIdsShift()
    {
        RescanRig rig;
        rig.start();
        QVERIFY(pmsim::sendShort(rig.keys, noteOn(0, 60, 100)));
        QVERIFY(pmsim::sendShort(rig.pads, noteOn(9, 36, 90)));
        rig.stepper.pass();
        QVERIFY(pmsim::sendShort(rig.pads, noteOn(9, 38, 80))); // not read before the rescan
        pmsim::vanish(rig.spare);

        QCOMPARE(rig.rescan(),
                 QStringList({ "Opened output Synth with error 0", "Opened input Keys with error 0",
                               "Opened input Pads with error 0" }));
        QCOMPARE(pmsim::deviceId(rig.keys), 0);
        QCOMPARE(pmsim::deviceId(rig.synth), 2);
        QVERIFY(!pmsim::terminatedWithOpenStreams());
        QCOMPARE(rig.received(), Bytes({ 0x94, 60, 100, 0x99, 36, 90, 0x99, 38, 80 }));

        QVERIFY(pmsim::sendShort(rig.keys, noteOn(0, 62, 100)));
        rig.stepper.pass();
        const auto rows = rig.rows();
        QCOMPARE(rows.size(), 4u);
        QCOMPARE(rows.back().streamIndex, 0);
        QCOMPARE(rows.back().message, noteOn(0, 62, 100));

        pmsim::clearOutput(rig.synth);
        rig.engine->stop();
        QCOMPARE(rig.received(), Bytes({ 0x94, 60, 0, 0x94, 62, 0, 0x99, 36, 0, 0x99, 38, 0 }));
    }

    // An input that is absent at the rescan, or already at the start, keeps its place without a
    // stream: the other one keeps its position and channel. At the next rescan after it is back
    // it routes again, and is said to be back.
    void absentInputKeepsItsPlace_data()
    {
        QTest::addColumn<bool>("absentAtStart");
        QTest::newRow("gone during the run") << false;
        QTest::newRow("absent at the start") << true;
    }
    void absentInputKeepsItsPlace()
    {
        QFETCH(bool, absentAtStart);
        RescanRig rig;
        QStringList opens;
        if (absentAtStart) {
            pmsim::vanish(rig.keys);
            rig.engine->rescan(*rig.session); // stopped: the devices read without Keys
            opens = rig.start();
        } else {
            rig.start();
            pmsim::vanish(rig.keys);
            opens = rig.rescan();
        }
        QCOMPARE(opens,
                 QStringList({ "Opened output Synth with error 0", "Keys absent",
                               "Opened input Pads with error 0" }));
        QCOMPARE(rig.engine->inputStreamCount(), 2);
        QVERIFY(pmsim::sendShort(rig.pads, noteOn(2, 40, 50)));
        rig.stepper.pass();
        auto rows = rig.rows();
        QCOMPARE(rows.size(), 1u);
        QCOMPARE(rows[0].streamIndex, 1);

        pmsim::reappear(rig.keys);
        const RescanResult back = rig.engine->rescan(*rig.session);
        QCOMPARE(openLines(back.opens),
                 QStringList({ "Opened output Synth with error 0", "Opened input Keys with error 0",
                               "Opened input Pads with error 0" }));
        QCOMPARE(back.inputsBack, std::vector<int>{ 0 });
        QVERIFY(back.inputsGone.empty());
        QVERIFY(pmsim::sendShort(rig.keys, noteOn(0, 64, 70)));
        rig.stepper.pass();
        rows = rig.rows();
        QCOMPARE(rows.size(), 1u);
        QCOMPARE(rows[0].streamIndex, 0);
        QCOMPARE(rig.received(), Bytes({ 0x92, 40, 50, 0x94, 64, 70 }));
    }

    // A SysEx going out when the rescan comes is ended as Stop ends it; the rest of it, arriving
    // after, is no SysEx and never reaches the output. Another input's note held meanwhile
    // stays sounding.
    void sysexInProgressIsEnded()
    {
        RescanRig rig;
        rig.start();
        QVERIFY(pmsim::sendShort(rig.pads, noteOn(0, 50, 60)));
        rig.stepper.pass();
        Bytes head{ 0xF0 };
        head.insert(head.end(), 299, 0x11);
        QVERIFY(pmsim::sendBytes(rig.keys, head));
        rig.stepper.pass();
        rig.rescan();
        Bytes expected{ 0x90, 50, 60, 0xF0 };
        expected.insert(expected.end(), 255, 0x11); // the first chunk the sequencer passed on
        expected.push_back(0xF7);
        QCOMPARE(rig.received(), expected);

        QVERIFY(pmsim::sendBytes(rig.keys, { 0x11, 0x11, 0xF7 }));
        QVERIFY(pmsim::sendShort(rig.pads, noteOn(0, 52, 60)));
        rig.stepper.pass();
        expected.insert(expected.end(), { 0x90, 52, 60 });
        QCOMPARE(rig.received(), expected);
    }

    // The output unplugged: the message it refused sticks in PortMidi's shared buffer. A rescan
    // while it is away throws that away, so that the synth, back, never gets it late.
    void stuckMessageNeverArrivesLate()
    {
        RescanRig rig;
        rig.start();
        QVERIFY(pmsim::sendShort(rig.keys, noteOn(0, 60, 100)));
        rig.stepper.pass();
        pmsim::vanish(rig.synth);
        QVERIFY(pmsim::sendShort(rig.keys, noteOn(0, 61, 100)));
        rig.stepper.pass();
        QCOMPARE(pmsim::outputBufferMessages(), 1);

        QCOMPARE(rig.rescan(),
                 QStringList({ "Synth absent", "Opened input Keys with error 0",
                               "Opened input Pads with error 0" }));
        QVERIFY(!rig.engine->outputIsOpen());
        QCOMPARE(pmsim::outputBufferMessages(), 0);
        pmsim::reappear(rig.synth);
        QCOMPARE(rig.rescan().first(), QString("Opened output Synth with error 0"));
        QVERIFY(pmsim::sendShort(rig.keys, noteOn(0, 62, 100)));
        rig.stepper.pass();
        QCOMPARE(rig.received(), Bytes({ 0x94, 60, 100, 0x94, 62, 100 }));
    }

    // An input gone: exactly what it started and still sounds (with its channel forced) and the
    // pedals it holds are released on the output, the other input's note is left alone. Back,
    // it is said to be back.
    void goneInputIsReleasedAlone()
    {
        RescanRig rig;
        rig.start();
        QVERIFY(pmsim::sendBytes(rig.keys,
                                 { 0x90, 60, 100, 0xB0, 64, 127, 0x90, 62, 90, 0x80, 62, 0 }));
        QVERIFY(pmsim::sendShort(rig.pads, noteOn(0, 60, 80)));
        rig.stepper.pass();
        pmsim::clearOutput(rig.synth);
        pmsim::vanish(rig.keys);
        RescanResult result = rig.engine->rescan(*rig.session);
        QCOMPARE(result.inputsGone.size(), 1u);
        QCOMPARE(result.inputsGone[0].position, 0);
        QCOMPARE(result.inputsGone[0].name, QString("Keys"));
        QCOMPARE(result.inputsGone[0].notes, 1);
        QCOMPARE(result.inputsGone[0].pedals, 1);
        QVERIFY(result.inputsBack.empty());
        QCOMPARE(rig.received(), Bytes({ 0x94, 60, 0, 0xB4, 64, 0 }));

        pmsim::reappear(rig.keys);
        result = rig.engine->rescan(*rig.session);
        QVERIFY(result.inputsGone.empty());
        QCOMPARE(result.inputsBack, std::vector<int>{ 0 });
        // Pads' note is still known, and released at the end.
        pmsim::clearOutput(rig.synth);
        rig.engine->stop();
        QCOMPARE(rig.received(), Bytes({ 0x90, 60, 0 }));
    }

    // A chord (and the sustain pedal) let go while the synth is not reading, and a rescan before
    // it reads again: the releases wait across the rescan and leave once it reads, so nothing
    // sounds before Stop, whichever message PortMidi held when the synth stopped reading (the
    // restart throws that one away).
    void releasesSurviveARescan_data()
    {
        QTest::addColumn<bool>("pedal");
        QTest::addColumn<bool>("refusing");
        QTest::addColumn<bool>("heldIsNoteOn");
        for (const bool pedal : { false, true }) {
            for (const bool refusing : { false, true }) {
                for (const bool heldIsNoteOn : { false, true }) {
                    const QByteArray name = QByteArray(pedal ? "chord and pedal" : "chord")
                        + (refusing ? ", not reading" : ", reading")
                        + (heldIsNoteOn ? ", a Note On held" : ", a Note Off held");
                    QTest::newRow(name.constData()) << pedal << refusing << heldIsNoteOn;
                }
            }
        }
    }
    void releasesSurviveARescan()
    {
        QFETCH(bool, pedal);
        QFETCH(bool, refusing);
        QFETCH(bool, heldIsNoteOn);
        RescanRig rig;
        rig.start();
        Bytes press{ 0x90, 60, 100, 0x90, 64, 100, 0x90, 67, 100 };
        if (pedal)
            press.insert(press.end(), { 0xB0, 64, 127 });
        QVERIFY(pmsim::sendBytes(rig.keys, press));
        rig.stepper.pass();
        pmsim::stallReceiver(rig.synth, refusing);
        if (heldIsNoteOn) {
            QVERIFY(pmsim::sendBytes(rig.keys, { 0x90, 72, 100 }));
            rig.stepper.pass();
        }
        Bytes release{ 0x80, 60, 0, 0x80, 64, 0, 0x80, 67, 0 };
        if (heldIsNoteOn)
            release.insert(release.end(), { 0x80, 72, 0 });
        if (pedal)
            release.insert(release.end(), { 0xB0, 64, 0 });
        QVERIFY(pmsim::sendBytes(rig.keys, release));
        rig.stepper.pass();
        pmsim::vanish(rig.spare);
        rig.rescan();
        pmsim::stallReceiver(rig.synth, false);
        for (int i = 0; i < 4; ++i)
            rig.stepper.pass();
        QCOMPARE(stillSounding(rig.received()), QString());
        // Only a Note On that never reached the synth may be missing: counted, not logged.
        QCOMPARE(rig.engine->takeUnsentCount(), refusing && heldIsNoteOn ? 1u : 0u);
    }

    // Two devices with one name ("Twin", on channel 3) and another input (Keys), the twins
    // named first or last in the settings, Keys on a channel of its own or not: each device
    // routes in its own place, on its entry's channel and under its own label. The first twin
    // unplugged while it holds a note and the pedal: exactly what it held is released, under its
    // label, and the other twin goes on in its place; at Stop nothing sounds.
    void devicesWithOneName_data()
    {
        QTest::addColumn<bool>("twinsFirst");
        QTest::addColumn<int>("keysChannel");
        QTest::addColumn<bool>("unplugFirstTwin");
        for (const bool twinsFirst : { true, false }) {
            for (const int keysChannel : { 5, -1 }) {
                for (const bool unplug : { false, true }) {
                    const QByteArray name = QByteArray(twinsFirst ? "twins first" : "twins last")
                        + (keysChannel >= 0 ? ", Keys forced" : ", Keys as it comes")
                        + (unplug ? ", first twin unplugged" : "");
                    QTest::newRow(name.constData()) << twinsFirst << keysChannel << unplug;
                }
            }
        }
    }
    void devicesWithOneName()
    {
        QFETCH(bool, twinsFirst);
        QFETCH(int, keysChannel);
        QFETCH(bool, unplugFirstTwin);
        pmsim::reset();
        const int twin1 = pmsim::addDevice("Twin", true, false);
        const int twin2 = pmsim::addDevice("Twin", true, false);
        const int keys = pmsim::addDevice("Keys", true, false);
        const int synth = pmsim::addDevice("Synth", false, true);
        PortMidiSession session;
        PumpStepper stepper;
        RoutingEngine engine(stepper.driver());
        RoutingSettings settings;
        settings.inputNames
            = twinsFirst ? QStringList{ "Twin", "Keys" } : QStringList{ "Keys", "Twin" };
        settings.inputChannelNums = twinsFirst ? QList<std::int32_t>{ 3, keysChannel }
                                               : QList<std::int32_t>{ keysChannel, 3 };
        settings.outputName = "Synth";
        engine.start(readDeviceInventory(), settings);
        const QStringList labels = twinsFirst ? QStringList{ "Twin", "Twin #2", "Keys" }
                                              : QStringList{ "Keys", "Twin", "Twin #2" };
        QCOMPARE(engine.inputLabels(), labels);

        QVERIFY(pmsim::sendBytes(twin1, { 0x90, 60, 100, 0xB0, 64, 127 }));
        QVERIFY(pmsim::sendBytes(twin2, { 0x90, 62, 100 }));
        QVERIFY(pmsim::sendBytes(keys, { 0x91, 64, 100 }));
        stepper.pass();
        const auto labelled = [&] {
            QStringList lines;
            engine.takeLogRows([&](const LogRow &row) {
                lines.append(
                    eventLine(row.streamIndex, labels.value(row.streamIndex), row.message));
            });
            return lines;
        };
        const int keysAt = twinsFirst ? 2 : 0;
        const int twinAt = twinsFirst ? 0 : 1;
        QStringList expectedLines{
            eventLine(twinAt, "Twin", noteOn(0, 60, 100)),
            eventLine(twinAt, "Twin", 0x7F40B0),
            eventLine(twinAt + 1, "Twin #2", noteOn(0, 62, 100)),
        };
        expectedLines.insert(twinsFirst ? 3 : 0, eventLine(keysAt, "Keys", noteOn(1, 64, 100)));
        QCOMPARE(labelled(), expectedLines);
        const std::uint8_t keysStatus = keysChannel >= 0 ? 0x90 + keysChannel : 0x91;
        Bytes expected{ 0x93, 60, 100, 0xB3, 64, 127, 0x93, 62, 100 };
        const Bytes keysNote{ keysStatus, 64, 100 };
        expected.insert(twinsFirst ? expected.end() : expected.begin(), keysNote.begin(),
                        keysNote.end());
        QCOMPARE(pmsim::received(synth), expected);

        if (unplugFirstTwin) {
            pmsim::clearOutput(synth);
            pmsim::vanish(twin1);
            const RescanResult result = engine.rescan(session);
            QCOMPARE(result.inputsGone.size(), 1u);
            QCOMPARE(result.inputsGone[0].position, twinAt);
            QCOMPARE(result.inputsGone[0].name, QString("Twin"));
            QCOMPARE(result.inputsGone[0].notes, 1);
            QCOMPARE(result.inputsGone[0].pedals, 1);
            QCOMPARE(pmsim::received(synth), Bytes({ 0x93, 60, 0, 0xB3, 64, 0 }));
            QVERIFY(pmsim::sendBytes(twin2, { 0x90, 65, 100 }));
            stepper.pass();
            QCOMPARE(labelled(),
                     QStringList{ eventLine(twinAt + 1, "Twin #2", noteOn(0, 65, 100)) });
        }
        engine.stop();
        QCOMPARE(stillSounding(pmsim::received(synth)), QString());
    }

    // The output gone, or absent from the start: no event line pretends a message was routed,
    // the messages are counted as not sent; back, it is said to be back and routing goes on.
    void goneOutputSendsNothingAndSaysSo_data()
    {
        QTest::addColumn<bool>("absentAtStart");
        QTest::newRow("gone during the run") << false;
        QTest::newRow("absent at the start") << true;
    }
    void goneOutputSendsNothingAndSaysSo()
    {
        QFETCH(bool, absentAtStart);
        RescanRig rig;
        RescanResult result;
        if (absentAtStart) {
            pmsim::vanish(rig.synth);
            rig.engine->rescan(*rig.session); // stopped: the devices read without Synth
            QCOMPARE(rig.start(),
                     QStringList({ "Synth absent", "Opened input Keys with error 0",
                                   "Opened input Pads with error 0" }));
        } else {
            rig.start();
            pmsim::vanish(rig.synth);
            result = rig.engine->rescan(*rig.session);
            QVERIFY(result.outputGone);
            QVERIFY(!result.outputBack);
        }
        QVERIFY(pmsim::sendShort(rig.keys, noteOn(0, 60, 100)));
        QVERIFY(pmsim::sendShort(rig.pads, noteOn(0, 61, 100)));
        rig.stepper.pass();
        QVERIFY(rig.rows().empty());
        QCOMPARE(rig.engine->takeUnsentCount(), 2u);

        pmsim::reappear(rig.synth);
        result = rig.engine->rescan(*rig.session);
        QVERIFY(!result.outputGone);
        QVERIFY(result.outputBack);
        QVERIFY(pmsim::sendShort(rig.keys, noteOn(0, 62, 100)));
        rig.stepper.pass();
        QCOMPARE(rig.rows().size(), 1u);
        QCOMPARE(rig.received(), Bytes({ 0x94, 62, 100 }));
    }

    // On the MIDI thread: the thread is parked for the rescan and goes on after it, with the
    // streams closed before PortMidi is terminated.
    void threadedRunGoesOn()
    {
        RescanRig rig;
        rig.start(true);
        QVERIFY(pmsim::sendShort(rig.keys, noteOn(0, 60, 100)));
        QVERIFY(waitFor([&] { return rig.received().size() == 3; }));
        pmsim::vanish(rig.spare);
        rig.rescan();
        QVERIFY(!pmsim::terminatedWithOpenStreams());
        QVERIFY(pmsim::sendShort(rig.pads, noteOn(1, 61, 100)));
        QVERIFY(waitFor([&] { return rig.received().size() == 6; }));
        QCOMPARE(rig.received(), Bytes({ 0x94, 60, 100, 0x91, 61, 100 }));
    }
};

QTEST_GUILESS_MAIN(RescanTest)
#include "RescanTest.moc"
