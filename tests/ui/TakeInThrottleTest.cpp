// How often the status log takes in new rows: the interval rule, and the requests it spaces out.
#include "ui/TakeInThrottle.h"

#include <QSignalSpy>
#include <QTest>

using zonvira::TakeInThrottle;

class TakeInThrottleTest : public QObject
{
    Q_OBJECT

private slots:
    void interval_data()
    {
        QTest::addColumn<qint64>("paintNs");
        QTest::addColumn<qint64>("intervalMs");
        // 150 times the paint time, within 75 ms and 1 s.
        QTest::newRow("never timed") << qint64(0) << qint64(75);
        QTest::newRow("a fast paint keeps the shortest") << qint64(300'000) << qint64(75);
        QTest::newRow("just under the shortest") << qint64(499'999) << qint64(75);
        QTest::newRow("just over the shortest") << qint64(510'000) << qint64(76);
        QTest::newRow("1 ms") << qint64(1'000'000) << qint64(150);
        QTest::newRow("3 ms") << qint64(3'000'000) << qint64(450);
        QTest::newRow("just under the longest") << qint64(6'660'000) << qint64(999);
        QTest::newRow("at the longest") << qint64(6'666'667) << qint64(1000);
        QTest::newRow("a slow paint waits no more than 1 s") << qint64(50'000'000) << qint64(1000);
        // Whatever the paint took, the sum does not overflow into a short interval.
        QTest::newRow("a day") << qint64(86'400'000'000'000) << qint64(1000);
    }
    void interval()
    {
        QFETCH(qint64, paintNs);
        QFETCH(qint64, intervalMs);
        QCOMPARE(TakeInThrottle::interval(paintNs), intervalMs);
    }

    void requestsAreSpacedOut()
    {
        TakeInThrottle throttle;
        QSignalSpy due(&throttle, &TakeInThrottle::due);
        // Nothing taken in yet: due at once.
        throttle.request();
        QCOMPARE(due.count(), 1);
        throttle.tookIn();
        // A slow paint: the next take-in a second after this one, once, however often it is
        // asked for meanwhile.
        throttle.paintTook(10'000'000);
        throttle.request();
        throttle.request();
        QCOMPARE(due.count(), 1);
        QVERIFY(due.wait(5000));
        QCOMPARE(due.count(), 2);
        // Once the interval has passed since the last take-in, due at once again.
        throttle.tookIn();
        throttle.paintTook(0);
        QTest::qWait(3 * TakeInThrottle::kTakeInInterval);
        QCOMPARE(due.count(), 2); // nothing comes unasked
        throttle.request();
        QCOMPARE(due.count(), 3);
    }

    void onlyTheMarkedPaintIsTimed()
    {
        TakeInThrottle throttle;
        QVERIFY(!throttle.takeTimedPaint());
        throttle.timeNextPaint();
        QVERIFY(throttle.takeTimedPaint());
        QVERIFY(!throttle.takeTimedPaint()); // the paints after it are not
    }
};

QTEST_GUILESS_MAIN(TakeInThrottleTest)
#include "TakeInThrottleTest.moc"
