/*
 * Checks the log model by itself: lines go in as free text, as single events or as batches, and
 * must read back exactly and in order. Most tests keep their expectation beside the log, either as
 * literal text or through the same event formatter, and compare row by row. A model tester or
 * signal spies check that the announcements made to views agree with the rows. The log can be
 * built with a line limit, and the tests of that limit also follow the count of lines it has
 * dropped and the row that reports it.
 */
#include "engine/StatusLogModel.h"
#include "engine/EventLine.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <cstdint>
#include <vector>

using namespace zonvira;

class StatusLogModelTest : public QObject
{
    Q_OBJECT

private slots:
    void keepsLinesInOrderExactly()
    {
        StatusLogModel log;
        QAbstractItemModelTester tester(&log);
        // The doubled blanks would be lost if the log trimmed or simplified its text.
        const QString opened = QStringLiteral("Opened input  Two  spaces  with error 0");
        log.appendText(opened);
        log.appendEvent(0, QStringLiteral("Keys"), 0x643C90u);
        log.appendEvent(1, QStringLiteral("Pads"), 0x7F07B5u);
        log.appendEvent(0, QStringLiteral("Keys"), 0x003C80u);
        // A null string is still a line: it takes row 4 and reads back as empty.
        log.appendText(QString());

        QCOMPARE(log.rowCount(), 5);
        QCOMPARE(log.line(0), opened);
        QCOMPARE(log.line(1), eventLine(0, QStringLiteral("Keys"), 0x643C90u));
        QCOMPARE(log.line(2), eventLine(1, QStringLiteral("Pads"), 0x7F07B5u));
        QCOMPARE(log.line(3), eventLine(0, QStringLiteral("Keys"), 0x003C80u));
        QCOMPARE(log.line(4), QString());
        QCOMPARE(log.data(log.index(2), Qt::DisplayRole).toString(), log.line(2));
        // Roles other than display need not give text; asking for the edit role must return an
        // invalid value.
        QVERIFY(!log.data(log.index(2), Qt::EditRole).isValid());
    }

    // The same stream index may show another name once the settings change between runs.
    void sourcesAreTellApart()
    {
        // All three events use stream 0, so a name remembered by stream index alone would relabel
        // the first line as Pads. Each line has to keep the name it was appended with.
        StatusLogModel log;
        log.appendEvent(0, QStringLiteral("Keys"), 0x90u);
        log.appendEvent(0, QStringLiteral("Pads"), 0x90u);
        log.appendEvent(0, QStringLiteral("Keys"), 0x90u);
        QVERIFY(log.line(0).startsWith(u"Device: 0 Keys  "));
        QVERIFY(log.line(1).startsWith(u"Device: 0 Pads  "));
        QVERIFY(log.line(2).startsWith(u"Device: 0 Keys  "));
    }

    void clearEmptiesAndStartsAfresh()
    {
        StatusLogModel log;
        QAbstractItemModelTester tester(&log);
        log.clear(); // on an empty log: nothing to do, nothing breaks
        QCOMPARE(log.rowCount(), 0);
        // Just the number of rows and the changing stream index matter here; the messages are
        // plain counters.
        for (int i = 0; i < 100; ++i)
            log.appendEvent(i % 3, QStringLiteral("In"), static_cast<std::uint32_t>(i));
        // Made after the appends and after the first clear, so the single reset counted is the one
        // from clearing a filled log.
        QSignalSpy reset(&log, &QAbstractItemModel::modelReset);
        log.clear();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(log.rowCount(), 0);
        // Asking for a row that does not exist gives an empty string instead of failing.
        QCOMPARE(log.line(0), QString());
        log.appendText(QStringLiteral("first"));
        QCOMPARE(log.rowCount(), 1);
        QCOMPARE(log.line(0), QStringLiteral("first"));
    }

    // Past its limit the log lets its oldest eighth go at once; row 0 then says how many went in
    // all, and the rest are the newest lines, exactly and in order, text lines among them.
    void oldestLinesAreLetGo_data()
    {
        // The limit is 16 in each row, so an eighth is 2 lines. The row with 16 appended stands
        // exactly at the limit, the one with 17 just past it.
        QTest::addColumn<int>("appended");
        QTest::addColumn<int>("inBatches"); // 0: one line at a time
        QTest::newRow("at the limit: nothing let go") << 16 << 0;
        QTest::newRow("one over: an eighth goes") << 17 << 0;
        QTest::newRow("many times over") << 1000 << 0;
        QTest::newRow("handed over in runs' batches") << 1000 << 7;
        QTest::newRow("a batch larger than the log") << 100 << 40;
    }
    void oldestLinesAreLetGo()
    {
        QFETCH(int, appended);
        QFETCH(int, inBatches);
        StatusLogModel log(nullptr, 16);
        QAbstractItemModelTester tester(&log);
        QStringList all;
        std::vector<LogRow> batch;
        const QStringList names{ QStringLiteral("Keys") };
        for (int i = 0; i < appended; ++i) {
            // The remainder keeps the first data byte within 0 to 127: i = 130 gives 0x400290.
            // Neighbouring events therefore differ, and a swapped or lost line shows in the
            // comparison.
            const auto message = static_cast<std::uint32_t>(0x400090 | ((i % 128) << 8));
            if (i % 5 == 0) {
                // Waiting events must go in before the text line, or the log's order would differ
                // from the order kept in all. The batch is often empty here, which has to add
                // nothing.
                log.appendEvents(batch, names);
                batch.clear();
                all.append(QStringLiteral("text %1").arg(i));
                log.appendText(all.back());
            } else if (inBatches > 0) {
                batch.push_back({ 0, message });
                all.append(eventLine(0, names[0], message));
                if (static_cast<int>(batch.size()) == inBatches) {
                    log.appendEvents(batch, names);
                    batch.clear();
                }
            } else {
                log.appendEvent(0, names[0], message);
                all.append(eventLine(0, names[0], message));
            }
        }
        // Hands over the events still waiting after the last text line; without this the log would
        // lack lines that all already holds.
        log.appendEvents(batch, names);

        // One row above the limit of 16 is allowed for.
        QVERIFY(log.count() <= 17);
        // Works out the dropped lines from what is left: once lines have gone, row 0 is the report
        // and not an appended line, so it is taken off the count. With 17 appended and a count of
        // 16, 15 lines are left and 2 went.
        const qsizetype letGo = all.size() - (log.count() - (log.letGoCount() > 0 ? 1 : 0));
        QCOMPARE(log.letGoCount(), static_cast<std::uint64_t>(letGo));
        QStringList expected = all.mid(letGo);
        if (letGo > 0) {
            expected.prepend(letGoLinesText(static_cast<std::uint64_t>(letGo)));
            // The report is a text row and carries no event message, which is how callers can tell
            // it from an event.
            QVERIFY(!log.eventMessage(0));
        }
        QStringList lines;
        for (int row = 0; row < log.count(); ++row)
            lines.append(log.line(row));
        QCOMPARE(lines, expected);

        log.clear();
        QCOMPARE(log.count(), 0);
        // Clearing also forgets how many lines went, so the next line is row 0 with no report
        // above it.
        QCOMPARE(log.letGoCount(), 0u);
        log.appendText(QStringLiteral("after"));
        QCOMPARE(log.line(0), QStringLiteral("after"));
    }

    // The singular form is used for exactly one line.
    void letGoLineText()
    {
        QCOMPARE(letGoLinesText(1), QStringLiteral("1 older line let go"));
        QCOMPARE(letGoLinesText(125000), QStringLiteral("125000 older lines let go"));
        // Counted in 64 bits: a festival weekend at 2000 messages a second is far past 2^32.
        QCOMPARE(letGoLinesText(std::uint64_t(1) << 33),
                 QStringLiteral("8589934592 older lines let go"));
    }

    void appendsAnnounceOneRowEach()
    {
        StatusLogModel log;
        QSignalSpy inserted(&log, &QAbstractItemModel::rowsInserted);
        log.appendText(QStringLiteral("a"));
        log.appendEvent(0, QStringLiteral("Keys"), 0x90u);
        QCOMPARE(inserted.count(), 2);
        // The arguments of rowsInserted are parent, first and last. The second append must
        // announce row 1 through row 1, a single row at the end.
        QCOMPARE(inserted.at(1).at(1).toInt(), 1);
        QCOMPARE(inserted.at(1).at(2).toInt(), 1);
    }
};

QTEST_APPLESS_MAIN(StatusLogModelTest)
#include "StatusLogModelTest.moc"
