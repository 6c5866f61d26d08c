/*
 * Checks that a log model gives back each text and event line in the order it was appended, tells
 * its views about each change, and can be emptied and used again. Events go in as an index, a name
 * and a packed message, and their lines must equal what eventLine() makes of the same three
 * values.
 */
#include "engine/StatusLogModel.h"
#include "engine/EventLine.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace zonvira;

class StatusLogModelTest : public QObject
{
    Q_OBJECT

private slots:
    void keepsLinesInOrderExactly()
    {
        StatusLogModel log;
        QAbstractItemModelTester tester(&log);
        // The doubled blanks must survive: a text is stored as given, not simplified.
        const QString opened = QStringLiteral("Opened input  Two  spaces  with error 0");
        log.appendText(opened);
        log.appendEvent(0, QStringLiteral("Keys"), 0x643C90u);
        log.appendEvent(1, QStringLiteral("Pads"), 0x7F07B5u);
        log.appendEvent(0, QStringLiteral("Keys"), 0x003C80u);
        // An empty text still takes a row of its own, which makes the count 5.
        log.appendText(QString());

        QCOMPARE(log.rowCount(), 5);
        QCOMPARE(log.line(0), opened);
        QCOMPARE(log.line(1), eventLine(0, QStringLiteral("Keys"), 0x643C90u));
        QCOMPARE(log.line(2), eventLine(1, QStringLiteral("Pads"), 0x7F07B5u));
        QCOMPARE(log.line(3), eventLine(0, QStringLiteral("Keys"), 0x003C80u));
        QCOMPARE(log.line(4), QString());
        QCOMPARE(log.data(log.index(2), Qt::DisplayRole).toString(), log.line(2));
        // The text is offered for display only; another role gets an invalid QVariant.
        QVERIFY(!log.data(log.index(2), Qt::EditRole).isValid());
    }

    // The same stream index may show another name once the settings change between runs.
    void sourcesAreTellApart()
    {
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
        for (int i = 0; i < 100; ++i)
            log.appendEvent(i % 3, QStringLiteral("In"), static_cast<std::uint32_t>(i));
        // Created after the appends and the first clear(), so it counts the second clear() alone.
        QSignalSpy reset(&log, &QAbstractItemModel::modelReset);
        log.clear();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(log.rowCount(), 0);
        // Row 0 no longer exists; asking for it gives an empty string.
        QCOMPARE(log.line(0), QString());
        log.appendText(QStringLiteral("first"));
        QCOMPARE(log.rowCount(), 1);
        QCOMPARE(log.line(0), QStringLiteral("first"));
    }

    void appendsAnnounceOneRowEach()
    {
        StatusLogModel log;
        QSignalSpy inserted(&log, &QAbstractItemModel::rowsInserted);
        log.appendText(QStringLiteral("a"));
        log.appendEvent(0, QStringLiteral("Keys"), 0x90u);
        QCOMPARE(inserted.count(), 2);
        // The arguments of rowsInserted are parent, first and last, so the second append reports
        // row 1 as both first and last.
        QCOMPARE(inserted.at(1).at(1).toInt(), 1);
        QCOMPARE(inserted.at(1).at(2).toInt(), 1);
    }
};

QTEST_APPLESS_MAIN(StatusLogModelTest)
#include "StatusLogModelTest.moc"
