// Shaped routes on a real ALSA sequencer: a keyboard split in two with its pedal reaching both
// halves, a second input whose notes are dropped, and a route's shape changed while a key is
// held, which leaves no note sounding. Messages go in with amidi on "VirMIDI 0-N"; what leaves
// on Midi Through is read back with aseqdump.
#include "AlsaTools.h"
#include "HeadlessProgram.h"

#include "engine/DeviceInventory.h"
#include "engine/MidiThread.h"
#include "session/RunSession.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using alsatest::openedLine;
using alsatest::sendToVirmidi;
using alsatest::sorted;
using namespace zonvira;

namespace {

// Generous: the guest is emulated. Only a broken program waits this long.
constexpr int kWaitMs = alsatest::HeadlessProgram::kWaitMs;
const QString kThrough = QStringLiteral("Midi Through Port-0");
const QString kVirmidi0 = QStringLiteral("VirMIDI 0-0");
const QString kVirmidi1 = QStringLiteral("VirMIDI 0-1");

} // namespace

class AlsaShapingTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void splitWithThePedalToBothHalves();
    void shapeChangedWhileAKeyIsHeld();

private:
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<alsatest::SequencerMonitor> m_through;
};

void AlsaShapingTest::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    m_through = std::make_unique<alsatest::SequencerMonitor>(QStringLiteral("14:0"));
    const QString error = m_through->start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void AlsaShapingTest::cleanup()
{
    m_through.reset();
    m_config.reset();
}

// The left hand to channel 1, the right hand an octave up at half the velocity to channel 2,
// the pedal to both; a second input whose notes are dropped and whose controllers pass. At
// SIGTERM every note and pedal is released where it sounds.
void AlsaShapingTest::splitWithThePedalToBothHalves()
{
    alsatest::HeadlessProgram zonvira(QStringLiteral(ZONVIRA_BINARY), m_config->path());
    zonvira.start({ "--headless", "--quiet",     "--input",     kVirmidi0 + "=0",
                    "--keys",     "0-59",        "--input",     kVirmidi0 + "=1",
                    "--keys",     "C4-127",      "--transpose", "12",
                    "--velocity", "50",          "--input",     kVirmidi1,
                    "--drop",     "notes,clock", "-o",          kThrough });
    const QStringList open{
        openedLine("output", kThrough),
        openedLine("input", kVirmidi0),
        openedLine("input", kVirmidi1),
        QStringLiteral("Input %1 (1) shaped: 0\u201359").arg(kVirmidi0),
        QStringLiteral("Input %1 (2) shaped: 60\u2013127 \u00B7 +12 \u00B7 50 %").arg(kVirmidi0),
        QStringLiteral("Input %1 shaped: no notes, clock").arg(kVirmidi1)
    };
    QVERIFY2(zonvira.waitForLines(open.size()), qPrintable(zonvira.errors()));
    QCOMPARE(zonvira.lines(), open);

    QCOMPARE(sendToVirmidi(0, "B0 40 7F 90 28 64 90 46 64"), QString());
    QCOMPARE(sendToVirmidi(1, "90 3C 64 F8 B0 07 50"), QString());
    QStringList expected{ "Control change 0, controller 64, value 127",
                          "Control change 1, controller 64, value 127",
                          "Note on 0, note 40, velocity 100", "Note on 1, note 82, velocity 50",
                          "Control change 0, controller 7, value 80" };
    QCOMPARE(m_through->waitForEvents(expected.size(), kWaitMs), expected);

    QVERIFY(zonvira.stop());
    const QStringList releases{ "Note off 0, note 40", "Note off 1, note 82",
                                "Control change 0, controller 64, value 0",
                                "Control change 1, controller 64, value 0" };
    const QStringList got = m_through->waitForEvents(expected.size() + releases.size(), kWaitMs);
    QCOMPARE(got.first(expected.size()), expected);
    QCOMPARE(sorted(got.mid(expected.size())), sorted(releases));
}

// The run's own code on the real PortMidi and MIDI thread: a key held while its route's
// transpose and key range change is released where it sounded, and the next key takes the new
// shape; Stop owes nothing after that.
void AlsaShapingTest::shapeChangedWhileAKeyIsHeld()
{
    RunSession session(MidiThread::driver(), RunSession::Watch::DuringRuns);
    const RunSession::DeviceLook look = session.lookAtDevices();
    QCOMPARE(look.portMidiResult, 0);
    RoutingSettings settings;
    settings.inputNames = { kVirmidi0 };
    settings.inputChannelNums = { 2 };
    settings.inputShapes = { RouteShape{ 0, 127, 12, 100, 0 } };
    settings.outputName = kThrough;
    const std::vector<StreamOpen> opens = session.start(look.devices, settings);
    QVERIFY(std::all_of(opens.cbegin(), opens.cend(),
                        [](const StreamOpen &open) { return open.opened(); }));

    QCOMPARE(sendToVirmidi(0, "90 3C 64"), QString());
    QStringList expected{ "Note on 2, note 72, velocity 100" };
    QCOMPARE(m_through->waitForEvents(expected.size(), kWaitMs), expected);
    QVERIFY(session.setShape(0, RouteShape{ 0, 50, -12, 100, 0 }));
    QCOMPARE(sendToVirmidi(0, "80 3C 00 90 30 64"), QString());
    expected << "Note off 2, note 72, velocity 0"
             << "Note on 2, note 36, velocity 100";
    QCOMPARE(m_through->waitForEvents(expected.size(), kWaitMs), expected);
    QCOMPARE(sendToVirmidi(0, "80 30 00"), QString());
    expected << "Note off 2, note 36, velocity 0";
    QCOMPARE(m_through->waitForEvents(expected.size(), kWaitMs), expected);
    session.stop();
    // Nothing sounds, so Stop sends nothing; a short wait shows no more came.
    QTest::qWait(500);
    QCOMPARE(m_through->events(), expected);
}

int main(int argc, char **argv)
{
    if (const auto status = alsatest::cannotRunStatus())
        return *status;
    QCoreApplication app(argc, argv);
    AlsaShapingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AlsaShapingTest.moc"
