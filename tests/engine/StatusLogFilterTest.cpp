/*
 * Drives a log model and the filter on top of it together, and checks that the filter's rows, its
 * hidden count and its signal stay in step with the log. Lines go into the log alone; the filter
 * is built on that log and learns of appends, dropped old lines and clearing from it. The checks
 * then read the filter's rows back as display text and compare them with text built by the same
 * line formatter or read from the log. Where the model's shape changes, a model tester watches the
 * filter for inconsistent row announcements while the test runs.
 */
#include "engine/StatusLogFilter.h"
#include "engine/EventLine.h"
#include "engine/StatusLogModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <vector>

using namespace zonvira;

namespace {

// Reads through index() and data() with the default display role, so the result is what a view
// would show, in row order.
QStringList shownLines(const StatusLogFilter &shown)
{
    QStringList lines;
    for (int row = 0; row < shown.rowCount(); ++row)
        lines.append(shown.index(row).data().toString());
    return lines;
}

// Expected text comes from eventLine itself, so these tests check which lines are shown and do not
// depend on how a line is worded.
QString keys(std::uint32_t message)
{
    return eventLine(0, QStringLiteral("Keys"), message);
}

} // namespace

class StatusLogFilterTest : public QObject
{
    Q_OBJECT

private slots:
    // A message is packed with its status byte lowest and the data bytes above it: 0x643C90 is
    // status 0x90, then 0x3C, then 0x64. The rows pin down that the low byte alone decides, and
    // that of the values tried here just 0xF8 and 0xFE count as clock.
    void clockMessages_data()
    {
        QTest::addColumn<uint>("message");
        QTest::addColumn<bool>("clock");
        QTest::newRow("clock") << 0xF8u << true;
        QTest::newRow("active sensing") << 0xFEu << true;
        // Masked to its low byte this is 0xF8, so the 0x02 and 0x01 above it must not change the
        // answer.
        QTest::newRow("clock, stray data bytes") << 0x0102F8u << true;
        QTest::newRow("tick (0xF9)") << 0xF9u << false;
        QTest::newRow("start") << 0xFAu << false;
        QTest::newRow("stop") << 0xFCu << false;
        QTest::newRow("reset") << 0xFFu << false;
        QTest::newRow("MTC quarter frame") << 0x01F1u << false;
        QTest::newRow("song position") << 0x0000F2u << false;
        QTest::newRow("note on") << 0x643C90u << false;
        // Here 0xF8 sits in the second byte while the status is 0x90. A search for the value
        // anywhere in the message would wrongly hide this note.
        QTest::newRow("F8 as a data byte") << 0x00F890u << false;
    }
    void clockMessages()
    {
        QFETCH(uint, message);
        QFETCH(bool, clock);
        QCOMPARE(isClockMessage(message), clock);
    }

    // Hiding leaves the log whole: the lines come back when shown again, and lines that arrive
    // meanwhile are sorted as they come. The views see a consistent model throughout.
    void hidesAndShowsAgain()
    {
        StatusLogModel log;
        // The filter refers to the log, so the log is declared first and is destroyed last.
        StatusLogFilter shown(log);
        QAbstractItemModelTester tester(&shown);
        QSignalSpy hidden(&shown, &StatusLogFilter::hiddenCountChanged);
        log.appendText(QStringLiteral("Opened input Keys with error 0"));
        log.appendEvent(0, QStringLiteral("Keys"), 0xF8u);
        log.appendEvent(0, QStringLiteral("Keys"), 0x643C90u);
        log.appendEvent(0, QStringLiteral("Keys"), 0xFEu);
        QCOMPARE(shown.rowCount(), 4); // nothing hidden yet
        QCOMPARE(shown.hiddenCount(), 0u);

        // Log rows 1 (0xF8) and 3 (0xFE) drop out; rows 0 and 2 stay as shown rows 0 and 1.
        shown.setHideClock(true);
        QVERIFY(shown.hidesClock());
        QCOMPARE(shownLines(shown),
                 QStringList({ "Opened input Keys with error 0", keys(0x643C90u) }));
        QCOMPARE(shown.hiddenCount(), 2u);
        // One signal for the whole switch, carrying the new total, and none from the four appends
        // made while nothing was hidden.
        QCOMPARE(hidden.size(), 1);
        QCOMPARE(hidden.last().at(0).value<std::uint64_t>(), 2u);

        // A batch as a run hands it over: only what is shown reaches the views, in order.
        const std::vector<LogRow> rows{
            { 0, 0xF8u }, { 0, 0x003C80u }, { 0, 0xF8u }, { 0, 0xFAu }, { 0, 0xF8u }
        };
        // Three of the five messages are clock, so the hidden count goes from 2 to 5 and two rows
        // are added behind the two already shown.
        log.appendEvents(rows, { QStringLiteral("Keys") });
        QCOMPARE(shownLines(shown).mid(2), QStringList({ keys(0x003C80u), keys(0xFAu) }));
        QCOMPARE(shown.hiddenCount(), 5u);
        // A batch of clock alone adds no row at all.
        log.appendEvents(std::vector<LogRow>{ { 0, 0xF8u }, { 0, 0xF8u } },
                         { QStringLiteral("Keys") });
        QCOMPARE(shown.rowCount(), 4);
        QCOMPARE(shown.hiddenCount(), 7u);
        // The shown rows now stand for log rows 0, 2, 5 and 7. The batch began at log row 4, so
        // its fourth message, 0xFA, is log row 7.
        QCOMPARE(shown.logRow(3), 7);

        shown.setHideClock(false);
        // The log holds 4 + 5 + 2 = 11 lines by now, and each must come back at its own place, not
        // at the end.
        QCOMPARE(shown.rowCount(), log.count());
        QCOMPARE(shown.hiddenCount(), 0u);
        for (int row = 0; row < log.count(); ++row)
            QCOMPARE(shown.index(row).data().toString(), log.line(row));
        QCOMPARE(hidden.last().at(0).value<std::uint64_t>(), 0u);
    }

    // As the log lets its oldest lines go, the list shows the log's lines that are left (the
    // line saying how many went first), with or without the clock lines, and the hidden count
    // counts those left.
    void followsTheLogLettingLinesGo_data()
    {
        QTest::addColumn<bool>("hideClock");
        QTest::addColumn<bool>("oldestIsClock"); // the line whose row turns into the let-go line
        QTest::newRow("every line shown") << false << false;
        QTest::newRow("clock hidden, a clock line first") << true << true;
        QTest::newRow("clock hidden, a note first") << true << false;
    }
    void followsTheLogLettingLinesGo()
    {
        QFETCH(bool, hideClock);
        QFETCH(bool, oldestIsClock);
        // A limit of 24 lines is passed many times over by the 200 appends below, so lines go
        // while the filter is in use.
        StatusLogModel log(nullptr, 24);
        StatusLogFilter shown(log);
        QAbstractItemModelTester tester(&shown);
        shown.setHideClock(hideClock);
        for (int i = 0; i < 200; ++i) {
            const bool clock = (i % 3 == 0) == oldestIsClock;
            // The index stays below 256, so shifted by 8 it fills just the second byte and leaves
            // status 0x90 intact: i = 10 gives 0x400A90.
            log.appendEvent(0, QStringLiteral("Keys"), clock ? 0xF8u : 0x400090u | (i << 8));
        }
        QVERIFY(log.letGoCount() > 0);
        QStringList expected;
        std::uint64_t hiddenExpected = 0;
        for (int row = 0; row < log.count(); ++row) {
            // The let-go line carries no message, so the first test is false for it and it is
            // expected among the shown lines even with the clock hidden.
            const bool clock = log.eventMessage(row) && isClockMessage(*log.eventMessage(row));
            if (hideClock && clock)
                ++hiddenExpected;
            else
                expected.append(log.line(row));
        }
        QCOMPARE(expected.first(), letGoLinesText(log.letGoCount()));
        QCOMPARE(shownLines(shown), expected);
        QCOMPARE(shown.hiddenCount(), hiddenExpected);
    }

    void clearEmptiesBoth()
    {
        StatusLogModel log;
        StatusLogFilter shown(log);
        QAbstractItemModelTester tester(&shown);
        // Set while the log is still empty, so the first clock line is sorted out on arrival and
        // not by a later switch.
        shown.setHideClock(true);
        log.appendEvent(0, QStringLiteral("Keys"), 0xF8u);
        log.appendEvent(0, QStringLiteral("Keys"), 0x90u);
        QCOMPARE(shown.hiddenCount(), 1u);
        log.clear();
        QCOMPARE(shown.rowCount(), 0);
        QCOMPARE(shown.hiddenCount(), 0u);
        // Clearing resets the count but not the choice to hide: the new clock line is hidden at
        // once and counted from 0 again.
        log.appendEvent(0, QStringLiteral("Keys"), 0xF8u);
        QCOMPARE(shown.rowCount(), 0);
        QCOMPARE(shown.hiddenCount(), 1u);
    }

    void hiddenLinesText()
    {
        QCOMPARE(hiddenClockLinesText(0), QStringLiteral("0 clock lines hidden"));
        QCOMPARE(hiddenClockLinesText(1), QStringLiteral("1 clock line hidden"));
        QCOMPARE(hiddenClockLinesText(3624), QStringLiteral("3624 clock lines hidden"));
    }
};

QTEST_MAIN(StatusLogFilterTest)
#include "StatusLogFilterTest.moc"
