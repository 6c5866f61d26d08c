// Setups on a real ALSA sequencer, as a player uses them from a board: two saved from the
// command line, one run headless, the other selected by a footswitch's Program Change on a
// second input during the run. A note held across the switch is released where it went, and no
// Program Change of the footswitch reaches the output. Messages go in with amidi on
// "VirMIDI 0-N"; what leaves on Midi Through is read back with aseqdump.
#include "AlsaTools.h"
#include "HeadlessProgram.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using alsatest::sendToVirmidi;
using alsatest::sorted;

namespace {

constexpr int kWaitMs = alsatest::HeadlessProgram::kWaitMs;
const QString kThrough = QStringLiteral("Midi Through Port-0");
const QString kKeys = QStringLiteral("VirMIDI 0-0");
const QString kPedal = QStringLiteral("VirMIDI 0-1");
const QString kPads = QStringLiteral("VirMIDI 0-2");

} // namespace

class AlsaSetupsTest : public QObject
{
    Q_OBJECT

private slots:
    void switchedByAFootswitchDuringARun();
};

void AlsaSetupsTest::switchedByAFootswitchDuringARun()
{
    QTemporaryDir config;
    QVERIFY(config.isValid());
    {
        alsatest::HeadlessProgram save(QStringLiteral(ZONVIRA_BINARY), config.path());
        QVERIFY(save.run({ "--save-setup", "Verse", "--program", "1", "--input", kKeys + "=0",
                           "--transpose", "12", "--output", kThrough }));
        QCOMPARE(save.exitCode(), 0);
        QVERIFY(save.run({ "--save-setup", "Chorus", "--program", "2", "--input", kKeys + "=1",
                           "--input", kPads + "=9", "--output", kThrough }));
        QCOMPARE(save.exitCode(), 0);
        QVERIFY(save.run({ "--list-setups" }));
        QCOMPARE(
            save.lines(),
            (QStringList{ QStringLiteral("Chorus\t2\t%1\t%2=1, %3=9").arg(kThrough, kKeys, kPads),
                          QStringLiteral("Verse\t1\t%1\t%2=0 (+12)").arg(kThrough, kKeys) }));
    }

    alsatest::SequencerMonitor through(QStringLiteral("14:0"));
    const QString error = through.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    alsatest::HeadlessProgram zonvira(QStringLiteral(ZONVIRA_BINARY), config.path());
    zonvira.start({ "--headless", "--quiet", "--setup", "Verse", "--switch-from", kPedal });
    const QStringList open{ QStringLiteral("Opened output %1 with error 0").arg(kThrough),
                            QStringLiteral("Opened input %1 with error 0").arg(kKeys),
                            QStringLiteral("Opened input %1 with error 0").arg(kPedal),
                            QStringLiteral("Input %1 shaped: +12").arg(kKeys) };
    QVERIFY2(zonvira.waitForLines(open.size()), qPrintable(zonvira.errors()));
    QCOMPARE(zonvira.lines(), open);

    QCOMPARE(sendToVirmidi(0, "90 3C 64"), QString());
    QStringList expected{ "Note on 0, note 72, velocity 100" };
    QCOMPARE(through.waitForEvents(expected.size(), kWaitMs), expected);

    // Program 2 on the footswitch (its Program Change carries 1).
    QCOMPARE(sendToVirmidi(1, "C0 01"), QString());
    QVERIFY2(zonvira.waitForLine("Switched to setup Chorus"),
             qPrintable(zonvira.lines().join('\n')));
    QVERIFY(zonvira.waitForLine(QStringLiteral("Opened input %1 with error 0").arg(kPads)));
    QCOMPARE(sendToVirmidi(0, "80 3C 00 90 3E 64"), QString());
    QCOMPARE(sendToVirmidi(2, "90 24 50"), QString());
    expected << "Note off 0, note 72, velocity 0"
             << "Note on 1, note 62, velocity 100"
             << "Note on 9, note 36, velocity 80";
    QCOMPARE(through.waitForEvents(expected.size(), kWaitMs), expected);

    // No setup has program 6: it says so, and nothing reaches the output.
    QCOMPARE(sendToVirmidi(1, "C0 05"), QString());
    QVERIFY(zonvira.waitForLine("(Program Change 6 on the input that switches setups: no setup "
                                "has program 6; not routed)"));
    QVERIFY(zonvira.stop());
    const QStringList releases{ "Note off 1, note 62", "Note off 9, note 36" };
    const QStringList got = through.waitForEvents(expected.size() + releases.size(), kWaitMs);
    QCOMPARE(got.first(expected.size()), expected);
    QCOMPARE(sorted(got.mid(expected.size())), sorted(releases));
    QVERIFY(std::none_of(got.cbegin(), got.cend(), [](const QString &event) {
        return event.startsWith(QLatin1String("Program change"));
    }));
}

int main(int argc, char **argv)
{
    if (const auto status = alsatest::cannotRunStatus())
        return *status;
    QCoreApplication app(argc, argv);
    AlsaSetupsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AlsaSetupsTest.moc"
