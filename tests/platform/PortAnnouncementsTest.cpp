// Which of the sequencer's announcements tell the device watcher that something a run cares
// about came or went. PortMidi's own ports come and go at every rescan: reacting to them would
// rescan for ever.
#include "platform/linux/PortAnnouncements.h"

#include <QTest>

using namespace zonvira;

class PortAnnouncementsTest : public QObject
{
    Q_OBJECT

private slots:
    void whatMatters_data()
    {
        QTest::addColumn<bool>("subscribable");
        QTest::addColumn<bool>("ours");
        QTest::addColumn<bool>("startMatters");
        QTest::newRow("another program's port") << true << false << true;
        QTest::newRow("a port nobody can connect to (PortMidi's)") << false << false << false;
        QTest::newRow("one of this process's clients") << true << true << false;
        QTest::newRow("ours and not connectable") << false << true << false;
    }
    void whatMatters()
    {
        QFETCH(bool, subscribable);
        QFETCH(bool, ours);
        QFETCH(bool, startMatters);
        PortAnnouncements ports;
        QCOMPARE(ports.started(130, 0, QStringLiteral("Out"), subscribable, ours), startMatters);
        // Only a port that mattered when it came matters when it goes.
        QCOMPARE(ports.exited(130, 0), startMatters);
        QVERIFY(!ports.exited(130, 0));
        const PortChanges changes = ports.takeChanges();
        QCOMPARE(changes.names, startMatters ? QStringList{ "Out" } : QStringList());
        QVERIFY(!changes.unknown);
    }

    // Ports present at the start are known; a client that exits takes its known ports along,
    // and only those.
    void clientsTakeTheirPortsAlong()
    {
        PortAnnouncements ports;
        ports.add(20, 0, QStringLiteral("Keys"));
        ports.add(20, 1, QStringLiteral("Pads"));
        ports.add(24, 0, QStringLiteral("Synth"));
        ports.add(28, 0, QStringLiteral("Keys"));
        QVERIFY(!ports.clientExited(21)); // PortMidi's client, say: nothing known of it
        QVERIFY(ports.takeChanges().names.isEmpty());
        QVERIFY(ports.clientExited(20));
        QVERIFY(!ports.exited(20, 1));
        QVERIFY(ports.exited(28, 0));
        // Each name once, whatever came or went under it; then nothing until the next change.
        QCOMPARE(ports.takeChanges().names, QStringList({ "Keys", "Pads" }));
        QVERIFY(ports.takeChanges().names.isEmpty());
        QVERIFY(ports.exited(24, 0));
        QVERIFY(!ports.clientExited(24));
        QCOMPARE(ports.takeChanges().names, QStringList({ "Synth" }));
    }

    // Announcements lost: what was known is forgotten and learned afresh, a port known then is
    // told when it goes, one forgotten is not, and the change says anything may have changed.
    void lostTrackLearnsAfresh()
    {
        PortAnnouncements ports;
        ports.add(20, 0, QStringLiteral("Keys"));
        ports.add(24, 0, QStringLiteral("Gone meanwhile"));
        ports.lostTrack();
        ports.add(20, 0, QStringLiteral("Keys"));
        QVERIFY(!ports.exited(24, 0));
        const PortChanges lost = ports.takeChanges();
        QVERIFY(lost.unknown);
        QVERIFY(ports.exited(20, 0));
        const PortChanges next = ports.takeChanges();
        QVERIFY(!next.unknown);
        QCOMPARE(next.names, QStringList({ "Keys" }));
    }
};

QTEST_GUILESS_MAIN(PortAnnouncementsTest)
#include "PortAnnouncementsTest.moc"
