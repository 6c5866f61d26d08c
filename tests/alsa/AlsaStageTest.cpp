// The real zonvira program without a window on a real ALSA sequencer, as a player on stage
// uses it: SIGUSR1 silences the output (notes on two channels, the sustain pedal, a bend) and
// the run goes on; two inputs that both send clock, with and without --clock-from. Messages go
// in with amidi on "VirMIDI 0-N"; what leaves on Midi Through is read back with aseqdump.
#include "AlsaTools.h"
#include "HeadlessProgram.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

using alsatest::openedLine;
using alsatest::sendToVirmidi;

namespace {

// Generous: the guest is emulated. Only a broken program waits this long.
constexpr int kWaitMs = alsatest::HeadlessProgram::kWaitMs;
const QString kThrough = QStringLiteral("Midi Through Port-0");
const QString kVirmidi0 = QStringLiteral("VirMIDI 0-0");
const QString kVirmidi1 = QStringLiteral("VirMIDI 0-1");

} // namespace

class AlsaStageTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void usr1SilencesTheOutputAndTheRunGoesOn();
    void twoClockSources_data();
    void twoClockSources();

private:
    // Starts Midi Through's monitor, then zonvira with `arguments`, and waits for `openLines`.
    void startRun(const QStringList &arguments, const QStringList &openLines);

    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<alsatest::SequencerMonitor> m_through;
    std::unique_ptr<alsatest::HeadlessProgram> m_zonvira;
};

void AlsaStageTest::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    m_zonvira = std::make_unique<alsatest::HeadlessProgram>(QStringLiteral(ZONVIRA_BINARY),
                                                            m_config->path());
}

void AlsaStageTest::cleanup()
{
    m_zonvira.reset();
    m_through.reset();
    m_config.reset();
}

void AlsaStageTest::startRun(const QStringList &arguments, const QStringList &openLines)
{
    m_through = std::make_unique<alsatest::SequencerMonitor>(QStringLiteral("14:0"));
    const QString error = m_through->start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_zonvira->start(arguments);
    QVERIFY2(m_zonvira->waitForLines(openLines.size()), qPrintable(m_zonvira->errors()));
    QCOMPARE(m_zonvira->lines(), openLines);
}

// A note held on channel 1 with the sustain pedal down, one on channel 6 with its bend moved,
// as `systemctl --user kill -s SIGUSR1` sends it: each is let go where it sounds, then every
// channel gets All Sound Off and All Notes Off, the line says so, and the next note plays.
void AlsaStageTest::usr1SilencesTheOutputAndTheRunGoesOn()
{
    startRun({ QStringLiteral("--headless"), QStringLiteral("--quiet"), QStringLiteral("-i"),
               kVirmidi0, QStringLiteral("-i"), kVirmidi1 + QStringLiteral("=5"),
               QStringLiteral("-o"), kThrough },
             { openedLine(QStringLiteral("output"), kThrough),
               openedLine(QStringLiteral("input"), kVirmidi0),
               openedLine(QStringLiteral("input"), kVirmidi1) });
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(sendToVirmidi(0, QStringLiteral("90 3C 64 B0 40 7F")), QString());
    QCOMPARE(sendToVirmidi(1, QStringLiteral("90 40 50 E0 00 60")), QString());
    QStringList expected{ QStringLiteral("Note on 0, note 60, velocity 100"),
                          QStringLiteral("Control change 0, controller 64, value 127"),
                          QStringLiteral("Note on 5, note 64, velocity 80"),
                          QStringLiteral("Pitch bend 5, value 4096") };
    QCOMPARE(m_through->waitForEvents(expected.size(), kWaitMs), expected);

    // Made before the signal, so that only the panic itself is waited for.
    expected << QStringLiteral("Note off 0, note 60") << QStringLiteral("Note off 5, note 64")
             << QStringLiteral("Control change 0, controller 64, value 0")
             << QStringLiteral("Pitch bend 5, value 0");
    for (int channel = 0; channel < 16; ++channel)
        expected << QStringLiteral("Control change %1, controller 120, value 0").arg(channel)
                 << QStringLiteral("Control change %1, controller 123, value 0").arg(channel);
    const QString line = QStringLiteral("Panic: 2 notes, 1 pedal, bend on 1 channel released; "
                                        "all notes and sound off on 16 channels");
    m_zonvira->signal(SIGUSR1);
    QCOMPARE(m_through->waitForEvents(expected.size(), kWaitMs), expected);
    QVERIFY2(m_zonvira->waitForLine(line), qPrintable(m_zonvira->lines().join(u'\n')));
    QVERIFY(m_zonvira->running());

    QCOMPARE(sendToVirmidi(0, QStringLiteral("90 3E 60")), QString());
    expected << QStringLiteral("Note on 0, note 62, velocity 96");
    QCOMPARE(m_through->waitForEvents(expected.size(), kWaitMs), expected);
    // Stop owes only the note played since.
    m_zonvira->signal(SIGTERM);
    QVERIFY(m_zonvira->finish());
    QVERIFY(m_zonvira->exitedNormally());
    QCOMPARE(m_zonvira->exitCode(), 0);
    expected << QStringLiteral("Note off 0, note 62");
    QCOMPARE(m_through->waitForEvents(expected.size(), kWaitMs), expected);
    QCOMPARE(m_zonvira->lines().size(), 4);
}

// A drum machine and a sequencer, both started: without a choice both reach the synth and a
// line says so; with --clock-from only the sequencer's clock and transport do, and no other
// line comes.
void AlsaStageTest::twoClockSources_data()
{
    QTest::addColumn<QStringList>("clockFrom");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("said");

    const QString clock = QStringLiteral("Clock");
    const QString note = QStringLiteral("Note on 0, note 60, velocity 100");
    QTest::newRow("both")
        << QStringList() << QStringList{ QStringLiteral("Start"),    clock, clock, clock,
                                         QStringLiteral("Continue"), clock, clock, note }
        << QStringList{ QStringLiteral("(clock from %1 and %2: the output hears both; take it "
                                       "from one with Clock from, or --clock-from)")
                            .arg(kVirmidi0, kVirmidi1) };
    QTest::newRow("--clock-from the sequencer")
        << QStringList{ QStringLiteral("--clock-from"), kVirmidi1 }
        << QStringList{ QStringLiteral("Continue"), clock, clock, note } << QStringList();
}

void AlsaStageTest::twoClockSources()
{
    QFETCH(QStringList, clockFrom);
    QFETCH(QStringList, events);
    QFETCH(QStringList, said);
    startRun(QStringList{ QStringLiteral("--headless"), QStringLiteral("--quiet"),
                          QStringLiteral("-i"), kVirmidi0, QStringLiteral("-i"), kVirmidi1,
                          QStringLiteral("-o"), kThrough }
                 + clockFrom,
             { openedLine(QStringLiteral("output"), kThrough),
               openedLine(QStringLiteral("input"), kVirmidi0),
               openedLine(QStringLiteral("input"), kVirmidi1) });
    if (QTest::currentTestFailed())
        return;

    // Each input's in order; the note after both tells that everything has been through.
    QCOMPARE(sendToVirmidi(0, QStringLiteral("FA F8 F8 F8")), QString());
    QCOMPARE(sendToVirmidi(1, QStringLiteral("FB F8 F8 90 3C 64")), QString());
    QCOMPARE(m_through->waitForEvents(events.size(), kWaitMs), events);
    if (!said.isEmpty())
        QVERIFY2(m_zonvira->waitForLine(said.constFirst()),
                 qPrintable(m_zonvira->lines().join(u'\n')));
    m_zonvira->signal(SIGTERM);
    QVERIFY(m_zonvira->finish());
    QCOMPARE(m_zonvira->exitCode(), 0);
    QCOMPARE(m_zonvira->lines().mid(3), said);
    // Nothing more reached the synth than the note's release.
    QCOMPARE(m_through->waitForEvents(events.size() + 1, kWaitMs),
             events + QStringList{ QStringLiteral("Note off 0, note 60") });
}

int main(int argc, char **argv)
{
    if (const auto status = alsatest::cannotRunStatus())
        return *status;
    QCoreApplication app(argc, argv);
    AlsaStageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AlsaStageTest.moc"
