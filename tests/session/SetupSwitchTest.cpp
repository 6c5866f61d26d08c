// Setups switched during a run, over the simulated PortMidi: what the synth hears from devices
// kept, dropped and new, from a footswitch's Program Change, and from another output.
#include "session/RunSession.h"

#include "engine/PumpStepper.h"
#include "portmidi_sim/PortMidiSim.h"

#include <QTest>

#include <optional>
#include <vector>

using namespace zonvira;

namespace {

using Bytes = std::vector<std::uint8_t>;

RoutingSettings routes(std::initializer_list<std::pair<const char *, int>> inputs,
                       const QString &output = QStringLiteral("Synth"))
{
    RoutingSettings settings;
    for (const auto &[name, channel] : inputs) {
        settings.inputNames.append(QString::fromLatin1(name));
        settings.inputChannelNums.append(channel);
    }
    settings.outputName = output;
    return settings;
}

Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Keys, Pads, Drums and a footswitch into Synth (or Organ), a session stepped by the test, and
// its lines kept.
class SwitchRig
{
public:
    SwitchRig()
    {
        pmsim::reset();
        keys = pmsim::addDevice("Keys", true, false);
        pads = pmsim::addDevice("Pads", true, false);
        drums = pmsim::addDevice("Drums", true, false);
        pedal = pmsim::addDevice("Pedal", true, false);
        synth = pmsim::addDevice("Synth", false, true);
        organ = pmsim::addDevice("Organ", false, true);
        session.emplace(stepper.driver(), RunSession::Watch::DuringRuns);
        QObject::connect(&*session, &RunSession::statusLine,
                         [this](const QString &line, RunSession::LineKind) { lines.append(line); });
        QObject::connect(&*session, &RunSession::eventRows,
                         [this](const std::vector<LogRow> &rows, const QStringList &labels) {
                             for (const LogRow &row : rows)
                                 rowLabels.append(labels.value(row.streamIndex));
                         });
    }
    ~SwitchRig() { session.reset(); }
    SwitchRig(const SwitchRig &) = delete;
    SwitchRig &operator=(const SwitchRig &) = delete;

    void start(RoutingSettings settings)
    {
        session->start(session->lookAtDevices().devices, settings);
        lines.clear();
    }
    void play(int device, const Bytes &bytes)
    {
        QVERIFY(pmsim::sendBytes(device, bytes));
        stepper.pass();
        session->deliver();
    }

    int keys = 0, pads = 0, drums = 0, pedal = 0, synth = 0, organ = 0;
    PumpStepper stepper;
    std::optional<RunSession> session;
    QStringList lines;
    QStringList rowLabels;
};

} // namespace

class SetupSwitchTest : public QObject
{
    Q_OBJECT

private slots:
    // Keys stays (on another channel now), Pads goes, Drums comes: what Pads held is released
    // at once and it is closed, a Keys note held across the switch is released where it went,
    // and the next Keys note takes the new route.
    void notesHeldOnKeptAndDroppedDevices()
    {
        SwitchRig rig;
        RoutingSettings verse = routes({ { "Keys", 0 }, { "Pads", 9 } });
        verse.inputShapes = { RouteShape{ 0, 127, 12, 100, 0 }, {} };
        rig.start(verse);
        rig.play(rig.keys, { 0x90, 60, 100 });
        rig.play(rig.pads, { 0x90, 36, 90, 0xB0, 64, 127 });
        const int streamsBefore = pmsim::openStreamCount();

        QVERIFY(rig.session->switchTo({ "Chorus", routes({ { "Keys", 1 }, { "Drums", 9 } }) }));
        QCOMPARE(rig.lines,
                 (QStringList{ "Switched to setup Chorus",
                               "Input Pads no longer routed: 1 note and 1 pedal it held released",
                               "Opened input Drums with error 0" }));
        QCOMPARE(pmsim::openStreamCount(), streamsBefore);
        const Bytes before{ 0x90, 72, 100, 0x99, 36, 90, 0xB9, 64, 127 };
        const Bytes released{ 0x99, 36, 0, 0xB9, 64, 0 };
        QCOMPARE(pmsim::received(rig.synth), joined({ before, released }));

        rig.play(rig.keys, { 0x80, 60, 0, 0x90, 62, 100 });
        QVERIFY(!pmsim::sendBytes(rig.pads, { 0x90, 40, 100 })); // closed: nobody reads it
        rig.play(rig.drums, { 0x90, 38, 100 });
        const Bytes after{ 0x80, 72, 0, 0x91, 62, 100, 0x99, 38, 100 };
        QCOMPARE(pmsim::received(rig.synth), joined({ before, released, after }));
        // The rows name the routes of their time.
        QCOMPARE(rig.rowLabels, (QStringList{ "Keys", "Pads", "Pads", "Keys", "Keys", "Drums" }));
        // Stop owes only the notes started since.
        rig.session->stop();
        const Bytes end{ 0x91, 62, 0, 0x99, 38, 0 };
        QCOMPARE(pmsim::received(rig.synth), joined({ before, released, after, end }));
    }

    // A Program Change on the switching input selects the setup with that program number and
    // goes nowhere; one for which there is no setup says so; the footswitch stays the run's.
    void programChangeFromAFootswitch()
    {
        SwitchRig rig;
        RoutingSettings verse = routes({ { "Keys", 0 } });
        verse.switchFrom = QStringLiteral("Pedal");
        rig.start(verse);
        QStringList asked;
        rig.session->setSetupFinder([&](int program) -> std::optional<RunSession::SetupChoice> {
            asked.append(QString::number(program));
            if (program == 2)
                return RunSession::SetupChoice{ "Chorus", routes({ { "Keys", 5 } }) };
            return std::nullopt;
        });
        rig.play(rig.pedal, { 0xC0, 1 }); // program 2
        QCOMPARE(rig.lines.first(), QStringLiteral("Switched to setup Chorus"));
        rig.play(rig.keys, { 0x90, 60, 100 });
        rig.play(rig.pedal, { 0xC0, 6, 0xB0, 1, 20 });
        QCOMPARE(asked, (QStringList{ "2", "7" }));
        QVERIFY(rig.lines.contains("(Program Change 7 on the input that switches setups: no setup "
                                   "has program 7; not routed)"));
        // The footswitch's other messages are routed only where a route takes it: none here.
        QCOMPARE(pmsim::received(rig.synth), (Bytes{ 0x95, 60, 100 }));
    }

    // Another output: what sounds on the one before is released there, and the run goes on
    // into the new one.
    void anotherOutput()
    {
        SwitchRig rig;
        rig.start(routes({ { "Keys", 0 } }));
        rig.play(rig.keys, { 0x90, 60, 100 });
        QVERIFY(rig.session->switchTo({ "Organ", routes({ { "Keys", 0 } }, "Organ") }));
        QCOMPARE(pmsim::received(rig.synth), (Bytes{ 0x90, 60, 100, 0x90, 60, 0 }));
        QVERIFY(rig.lines.contains("Opened output Organ with error 0"));
        rig.play(rig.keys, { 0x80, 60, 0, 0x90, 64, 100 });
        QCOMPARE(pmsim::received(rig.organ), (Bytes{ 0x90, 64, 100 }));
    }

    // A face that lists the routes in its own order finds each by its device: after a switch to
    // a setup that lists Pads before Keys, Keys's route is the second, and reshaping it moves
    // Keys's notes, not Pads's.
    void routesFoundByTheirDevice()
    {
        SwitchRig rig;
        rig.start(routes({ { "Keys", 0 }, { "Pads", 1 } }));
        QCOMPARE(rig.session->routesOfDevice("Keys", 0), QList<int>{ 0 });
        QVERIFY(rig.session->switchTo({ "Chorus", routes({ { "Pads", 1 }, { "Keys", 0 } }) }));
        QCOMPARE(rig.session->routesOfDevice("Keys", 0), QList<int>{ 1 });
        QCOMPARE(rig.session->routesOfDevice("Keys", 1), QList<int>{});
        for (const int route : rig.session->routesOfDevice("Keys", 0))
            QVERIFY(rig.session->setShape(route, RouteShape{ 0, 127, 12, 100, 0 }));
        rig.play(rig.keys, { 0x90, 60, 100 });
        rig.play(rig.pads, { 0x90, 60, 100 });
        QCOMPARE(pmsim::received(rig.synth), (Bytes{ 0x90, 72, 100, 0x91, 60, 100 }));
    }

    void nothingOutsideARun()
    {
        SwitchRig rig;
        QVERIFY(!rig.session->switchTo({ "Chorus", routes({ { "Keys", 0 } }) }));
        QVERIFY(rig.lines.isEmpty());
    }
};

QTEST_GUILESS_MAIN(SetupSwitchTest)
#include "SetupSwitchTest.moc"
