#include "engine/EventLine.h"

#include <QTest>

using namespace zonvira;

class EventLineTest : public QObject
{
    Q_OBJECT

private slots:
    void eventLines_data()
    {
        QTest::addColumn<int>("stream");
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("message");
        QTest::addColumn<QString>("expected");

        QTest::newRow("note on") << 0 << "Keys" << 0x643C90u
                                 << "Device: 0 Keys  Message: 9  Ch: 0   Data1: 60   Data2: 100";
        QTest::newRow("control change")
            << 2 << "Pads" << 0x7F07B5u
            << "Device: 2 Pads  Message: 11  Ch: 5   Data1: 7   Data2: 127";
        QTest::newRow("clock, no data")
            << 1 << "Clock " << 0xF8u
            << "Device: 1 Clock   Message: 15  Ch: 8   Data1: 0   Data2: 0";
        QTest::newRow("byte 3 is not shown")
            << 0 << "K" << 0x097F7EF0u
            << "Device: 0 K  Message: 15  Ch: 0   Data1: 126   Data2: 127";
        QTest::newRow("no name") << 3 << "" << 0x000090u
                                 << "Device: 3   Message: 9  Ch: 0   Data1: 0   Data2: 0";
    }
    void eventLines()
    {
        QFETCH(int, stream);
        QFETCH(QString, name);
        QFETCH(uint, message);
        QFETCH(QString, expected);
        QCOMPARE(eventLine(stream, name, message), expected);
    }

    void inputStreamNames_data()
    {
        QTest::addColumn<int>("stream");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first") << 0 << "Keys";
        QTest::newRow("last") << 2 << "Keys";
        QTest::newRow("past the end") << 3 << "";
        QTest::newRow("negative") << -1 << "";
    }
    void inputStreamNames()
    {
        QFETCH(int, stream);
        QFETCH(QString, expected);
        // One name twice: a stream is named by its index, not by a search for the name.
        const QStringList names{ "Keys", "Pads", "Keys" };
        QCOMPARE(inputStreamName(names, stream), expected);
    }

    void openLines()
    {
        QCOMPARE(openLine(true, QStringLiteral("Synth"), 0),
                 QStringLiteral("Opened output Synth with error 0"));
        QCOMPARE(openLine(false, QStringLiteral("Keys"), -9995),
                 QStringLiteral("Opened input Keys with error -9995"));
    }
};

QTEST_APPLESS_MAIN(EventLineTest)
#include "EventLineTest.moc"
