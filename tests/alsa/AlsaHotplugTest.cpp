// Devices unplugged and plugged in again while the real zonvira program routes without a window:
// the virtual MIDI card unbound and bound again through sysfs (what a USB unplug does to the
// sequencer) while a note and the sustain pedal are held on it, and the output's receiver
// (aseqdump's own port) gone and back while messages keep coming. What leaves is read with
// aseqdump; the delays are printed, not held to a limit (the guest is emulated).
#include "AlsaTools.h"
#include "HeadlessProgram.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <unistd.h>

using alsatest::sendToVirmidi;

namespace {

constexpr int kWaitMs = alsatest::HeadlessProgram::kWaitMs;
const QString kThrough = QStringLiteral("Midi Through Port-0");
const QString kVirmidi0 = QStringLiteral("VirMIDI 0-0");
// Runs the event loop until `monitor` has shown an event matching `pattern`; answers the
// milliseconds `clock` showed then, or -1 when none came in time.
qint64 waitForEvent(alsatest::SequencerMonitor &monitor, const QString &pattern,
                    const QElapsedTimer &clock)
{
    const QRegularExpression expression(pattern);
    qint64 at = -1;
    const bool came = QTest::qWaitFor(
        [&] {
            for (const QString &event : monitor.events()) {
                if (expression.match(event).hasMatch()) {
                    at = clock.elapsed();
                    return true;
                }
            }
            return false;
        },
        kWaitMs);
    return came ? at : -1;
}

} // namespace

class AlsaHotplugTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        m_zonvira = std::make_unique<alsatest::HeadlessProgram>(QStringLiteral(ZONVIRA_BINARY),
                                                                m_config->path());
    }
    void cleanup()
    {
        m_zonvira.reset();
        m_monitor.reset();
        // Whatever a test left unbound comes back for the next one.
        alsatest::bindVirmidiCard(true);
        QTest::qWait(200);
        m_config.reset();
    }

    // The keyboard's card goes while a note and the sustain pedal are held: both are released
    // on the output, and the log says so in one line. When the card is back, the keyboard is
    // routed again by itself, with its channel.
    void unpluggedInputIsReleasedAndRoutedAgain()
    {
        m_monitor = std::make_unique<alsatest::SequencerMonitor>(QStringLiteral("14:0"));
        QString error = m_monitor->start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_zonvira->start({ QStringLiteral("--headless"), QStringLiteral("--quiet"),
                           QStringLiteral("--input"), kVirmidi0 + QStringLiteral("=2"),
                           QStringLiteral("--output"), kThrough });
        QVERIFY2(
            m_zonvira->waitForLine(QStringLiteral("Opened input %1 with error 0").arg(kVirmidi0)),
            qPrintable(m_zonvira->errors()));
        QCOMPARE(sendToVirmidi(0, QStringLiteral("90 3C 64 B0 40 7F")), QString());
        QCOMPARE(m_monitor->waitForEvents(2, kWaitMs),
                 QStringList({ QStringLiteral("Note on 2, note 60, velocity 100"),
                               QStringLiteral("Control change 2, controller 64, value 127") }));

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(alsatest::bindVirmidiCard(false), QString());
        const qint64 unbound = clock.elapsed();
        const qint64 noteReleased = waitForEvent(
            *m_monitor, QStringLiteral("^Note (on 2, note 60, velocity 0|off 2, note 60)"), clock);
        const qint64 pedalReleased = waitForEvent(
            *m_monitor, QStringLiteral("^Control change 2, controller 64, value 0$"), clock);
        QVERIFY2(noteReleased >= 0 && pedalReleased >= 0,
                 qPrintable(m_monitor->events().join(u'\n')));
        QVERIFY(m_zonvira->waitForLine(
            QStringLiteral("Input %1 disconnected: 1 note and 1 pedal it held released")
                .arg(kVirmidi0)));
        qInfo("released %lld ms after the unbind (which took %lld ms)",
              qMax(noteReleased, pedalReleased) - unbound, unbound);
        QCOMPARE(m_monitor->events().size(), 4); // nothing else: no blanket All Notes Off

        clock.restart();
        QCOMPARE(alsatest::bindVirmidiCard(true), QString());
        QVERIFY2(m_zonvira->waitForLine(QStringLiteral("Input %1 reconnected").arg(kVirmidi0)),
                 qPrintable(m_zonvira->lines().join(u'\n')));
        qInfo("routed again %lld ms after the bind", clock.elapsed());
        QCOMPARE(sendToVirmidi(0, QStringLiteral("90 3E 50")), QString());
        QVERIFY(waitForEvent(*m_monitor, QStringLiteral("^Note on 2, note 62, velocity 80$"), clock)
                >= 0);

        // Devices outside the run come and go (aseqdump's own port): the run is not
        // interrupted, no device is read anew, and it routes on.
        for (int round = 0; round < 3; ++round) {
            alsatest::SequencerMonitor spare{ QString() };
            error = spare.start();
            QVERIFY2(error.isEmpty(), qPrintable(error));
            // Longer than the watcher waits for a burst of announcements to end.
            QTest::qWait(400);
        }
        QTest::qWait(400);
        QCOMPARE(m_zonvira->lines().filter(QStringLiteral("(MIDI devices read anew;")),
                 QStringList());
        QCOMPARE(sendToVirmidi(0, QStringLiteral("80 3E 00")), QString());
        QVERIFY(waitForEvent(*m_monitor, QStringLiteral("^Note off 2, note 62"), clock) >= 0);
        QVERIFY(m_zonvira->stop());
    }

    // The output's receiver goes and comes back: while it is away nothing pretends to be
    // routed, the log says how many messages were not sent, and the receiver back never gets
    // one of them late.
    void outputGoneAndBackGetsNothingLate()
    {
        m_monitor = std::make_unique<alsatest::SequencerMonitor>(QString());
        QString error = m_monitor->start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_zonvira->start({ QStringLiteral("--headless"), QStringLiteral("--input"), kVirmidi0,
                           QStringLiteral("--output"), QStringLiteral("aseqdump") });
        QVERIFY2(
            m_zonvira->waitForLine(QStringLiteral("Opened input %1 with error 0").arg(kVirmidi0)),
            qPrintable(m_zonvira->errors()));
        QCOMPARE(sendToVirmidi(0, QStringLiteral("90 3C 64")), QString());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(
            waitForEvent(*m_monitor, QStringLiteral("^Note on 0, note 60, velocity 100$"), clock)
            >= 0);

        m_monitor.reset();
        QVERIFY2(m_zonvira->waitForLine(QStringLiteral(
                     "Output aseqdump disconnected: nothing is sent until it is back")),
                 qPrintable(m_zonvira->lines().join(u'\n')));
        const qsizetype linesBefore = m_zonvira->lines().size();
        QCOMPARE(sendToVirmidi(0, QStringLiteral("90 3D 64 90 3E 64")), QString());
        QVERIFY(QTest::qWaitFor(
            [&] {
                return m_zonvira->lines()
                    .mid(linesBefore)
                    .join(u'\n')
                    .contains(QLatin1String(" messages not sent: the output did not take them)"));
            },
            kWaitMs));
        // No event line for what was not sent.
        for (const QString &line : m_zonvira->lines().mid(linesBefore))
            QVERIFY2(!line.startsWith(QLatin1String("Device:")), qPrintable(line));

        m_monitor = std::make_unique<alsatest::SequencerMonitor>(QString());
        error = m_monitor->start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        clock.restart();
        QVERIFY(m_zonvira->waitForLine(QStringLiteral("Output aseqdump reconnected")));
        qInfo("output reopened %lld ms after its receiver was back", clock.elapsed());
        QCOMPARE(sendToVirmidi(0, QStringLiteral("90 40 64")), QString());
        QVERIFY(
            waitForEvent(*m_monitor, QStringLiteral("^Note on 0, note 64, velocity 100$"), clock)
            >= 0);
        QTest::qWait(300);
        for (const QString &event : m_monitor->events())
            QVERIFY2(!event.contains(QLatin1String("note 61"))
                         && !event.contains(QLatin1String("note 62")),
                     qPrintable(event));
        QVERIFY(m_zonvira->stop());
    }

    // The output's receiver goes in the middle of a dump: the rest of the dump and what follows
    // it are not sent, and the receiver back gets none of it, late or cut in two: only what
    // is played after it is back.
    void outputGoneMidSysexGetsNoneOfItLate()
    {
        m_monitor = std::make_unique<alsatest::SequencerMonitor>(QString());
        QString error = m_monitor->start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_zonvira->start({ QStringLiteral("--headless"), QStringLiteral("--quiet"),
                           QStringLiteral("--input"), kVirmidi0, QStringLiteral("--output"),
                           QStringLiteral("aseqdump") });
        QVERIFY2(
            m_zonvira->waitForLine(QStringLiteral("Opened input %1 with error 0").arg(kVirmidi0)),
            qPrintable(m_zonvira->errors()));
        // Held open: the dump's parts are one SysEx to the kernel.
        alsatest::RawMidiWriter keyboard(0);
        QCOMPARE(keyboard.write(QStringLiteral("F0 7D ") + QStringLiteral("11 ").repeated(300)),
                 QString());
        QElapsedTimer clock;
        clock.start();
        QVERIFY2(waitForEvent(*m_monitor, QStringLiteral("^System exclusive"), clock) >= 0,
                 qPrintable(m_monitor->events().join(u'\n')));

        m_monitor.reset();
        QVERIFY2(m_zonvira->waitForLine(QStringLiteral(
                     "Output aseqdump disconnected: nothing is sent until it is back")),
                 qPrintable(m_zonvira->lines().join(u'\n')));
        QCOMPARE(
            keyboard.write(QStringLiteral("22 ").repeated(300) + QStringLiteral("F7 90 3D 64")),
            QString());
        QTest::qWait(300);

        m_monitor = std::make_unique<alsatest::SequencerMonitor>(QString());
        error = m_monitor->start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_zonvira->waitForLine(QStringLiteral("Output aseqdump reconnected")));
        QCOMPARE(keyboard.write(QStringLiteral("90 40 64")), QString());
        QVERIFY(
            waitForEvent(*m_monitor, QStringLiteral("^Note on 0, note 64, velocity 100$"), clock)
            >= 0);
        QTest::qWait(300);
        QStringList events = m_monitor->events();
        events.removeIf(
            [](const QString &event) { return event.startsWith(QLatin1String("Port ")); });
        QCOMPARE(events, QStringList{ QStringLiteral("Note on 0, note 64, velocity 100") });
        QVERIFY(m_zonvira->stop());
    }

private:
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<alsatest::HeadlessProgram> m_zonvira;
    std::unique_ptr<alsatest::SequencerMonitor> m_monitor;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (const auto status = alsatest::cannotRunStatus())
        return *status;
    AlsaHotplugTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AlsaHotplugTest.moc"
