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
        QCOMPARE(ports.started(130, 0, subscribable, ours), startMatters);
        // Only a port that mattered when it came matters when it goes.
        QCOMPARE(ports.exited(130, 0), startMatters);
        QVERIFY(!ports.exited(130, 0));
    }

    // Ports present at the start are known; a client that exits takes its known ports along,
    // and only those.
    void clientsTakeTheirPortsAlong()
    {
        PortAnnouncements ports;
        ports.add(20, 0);
        ports.add(20, 1);
        ports.add(24, 0);
        QVERIFY(!ports.clientExited(21)); // PortMidi's client, say: nothing known of it
        QVERIFY(ports.clientExited(20));
        QVERIFY(!ports.exited(20, 1));
        QVERIFY(ports.exited(24, 0));
        QVERIFY(!ports.clientExited(24));
    }
};

QTEST_GUILESS_MAIN(PortAnnouncementsTest)
#include "PortAnnouncementsTest.moc"
