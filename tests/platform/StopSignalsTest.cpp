// StopSignals against more signals at once than anything can hold, a panic signal among them,
// and a program started while it watches. The signals are raised with the C library's raise(); a
// program's descriptors are listed from /proc (Linux).
#include "platform/StopSignals.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace zonvira;

Q_DECLARE_METATYPE(StopSignals::HangUp)

namespace {

// The descriptors a program started from here has open, by number (its own listing of the
// folder among them).
QByteArray descriptorsOfAProgramStarted()
{
    QProcess ls;
    ls.start(QStringLiteral("ls"), { QStringLiteral("/proc/self/fd") });
    if (!ls.waitForFinished(60000) || ls.exitCode() != 0)
        return QByteArray("ls failed: ") + ls.readAllStandardError();
    return ls.readAllStandardOutput();
}

} // namespace

class StopSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    // Raised 100,000 times before the event loop runs: whatever carries them to the loop fills
    // up long before that, and a handler that waited for room would wait for ever, here on the
    // very thread that would make the room.
    void aFloodOfSignals_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<StopSignals::HangUp>("hangUp");
        QTest::addColumn<bool>("stops");
        QTest::addColumn<bool>("panics");

        QTest::newRow("SIGINT") << SIGINT << StopSignals::HangUp::Ignore << true << false;
        QTest::newRow("SIGTERM") << SIGTERM << StopSignals::HangUp::Ignore << true << false;
        QTest::newRow("SIGHUP, a stop") << SIGHUP << StopSignals::HangUp::Stop << true << false;
        QTest::newRow("SIGHUP, ignored") << SIGHUP << StopSignals::HangUp::Ignore << false << false;
        QTest::newRow("SIGPIPE, always ignored")
            << SIGPIPE << StopSignals::HangUp::Stop << false << false;
        // A stuck footswitch: the run goes on, the panics that reach the loop are few.
        QTest::newRow("SIGUSR1, a panic") << SIGUSR1 << StopSignals::HangUp::Stop << false << true;
    }

    void aFloodOfSignals()
    {
        QFETCH(int, signalNumber);
        QFETCH(StopSignals::HangUp, hangUp);
        QFETCH(bool, stops);
        QFETCH(bool, panics);

        const StopSignals stopSignals(hangUp);
        QVERIFY2(stopSignals.isValid(), qPrintable(stopSignals.errorText()));
        QSignalSpy requested(&stopSignals, &StopSignals::stopRequested);
        QSignalSpy panicked(&stopSignals, &StopSignals::panicRequested);
        for (int i = 0; i < 100000; ++i)
            QCOMPARE(std::raise(signalNumber), 0);
        if (stops) {
            QTRY_VERIFY(stopSignals.requested());
            QCOMPARE(requested.first().first().toInt(), signalNumber);
        } else {
            // Given the time a stop takes to come through, many times over.
            QTest::qWait(500);
            QVERIFY(!stopSignals.requested());
            QCOMPARE(requested.count(), 0);
        }
        QCOMPARE(panicked.count() > 0, panics);
    }

    // However many panics came first, a stop still comes through: the panics never fill what
    // carries the signals to the loop.
    void aStopAfterAFloodOfPanics()
    {
        const StopSignals stopSignals;
        QVERIFY2(stopSignals.isValid(), qPrintable(stopSignals.errorText()));
        QSignalSpy panicked(&stopSignals, &StopSignals::panicRequested);
        for (int i = 0; i < 100000; ++i)
            QCOMPARE(std::raise(SIGUSR1), 0);
        QCOMPARE(std::raise(SIGTERM), 0);
        QTRY_VERIFY(stopSignals.requested());
        QVERIFY(panicked.count() > 0);
        // And once the loop has taken one, the next panic comes through again.
        const auto before = panicked.count();
        QCOMPARE(std::raise(SIGUSR1), 0);
        QTRY_VERIFY(panicked.count() > before);
    }

    // Whatever StopSignals opens stays with this process: a program started meanwhile has the
    // same descriptors as one started without it.
    void programsStartedInheritNothing()
    {
        const QByteArray without = descriptorsOfAProgramStarted();
        QVERIFY2(!without.startsWith("ls failed"), without.constData());
        const StopSignals stopSignals;
        QVERIFY2(stopSignals.isValid(), qPrintable(stopSignals.errorText()));
        QCOMPARE(descriptorsOfAProgramStarted(), without);
    }
};

QTEST_GUILESS_MAIN(StopSignalsTest)
#include "StopSignalsTest.moc"
