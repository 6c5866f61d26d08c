/*
 * Checks, row by row, how forcedStatus() puts a forced channel into the low four bits of a MIDI
 * status byte. Only the voice statuses 0x80 to 0xEF change; a negative channel leaves the byte as
 * it is.
 */
#include "engine/ChannelRewrite.h"

#include <QTest>

using zonvira::forcedStatus;

class ChannelRewriteTest : public QObject
{
    Q_OBJECT

private slots:
    void rewrite_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("expected");

        QTest::newRow("keep: -1") << 0x95 << -1 << 0x95;
        QTest::newRow("keep: any negative") << 0x95 << -4 << 0x95;
        QTest::newRow("note on to channel 3") << 0x90 << 3 << 0x93;
        QTest::newRow("control change to channel 0") << 0xB5 << 0 << 0xB0;
        QTest::newRow("note off") << 0x81 << 9 << 0x89;
        QTest::newRow("pitch bend, last voice status") << 0xEF << 2 << 0xE2;
        // Channels count from 0, so 15 is the highest. Adding 16 to 0x90 would carry into the high
        // half and give 0xA0, another kind of message; the channel is held at 15 instead.
        QTest::newRow("16 is the last channel, no carry") << 0x9F << 16 << 0x9F;
        QTest::newRow("300 is the last channel") << 0x90 << 300 << 0x9F;
        QTest::newRow("huge") << 0xC0 << 2147483647 << 0xCF;
        // From 0xF0 up the low four bits are part of the message type: 0xF8 with channel 2 would
        // turn into 0xF2, a song position.
        QTest::newRow("timing clock passes") << 0xF8 << 2 << 0xF8;
        QTest::newRow("sysex start passes") << 0xF0 << 5 << 0xF0;
        QTest::newRow("sysex end passes") << 0xF7 << 5 << 0xF7;
        QTest::newRow("song position passes") << 0xF2 << 1 << 0xF2;
        QTest::newRow("sysex data word passes") << 0x7E << 3 << 0x7E;
    }
    void rewrite()
    {
        QFETCH(int, status);
        QFETCH(int, channel);
        QFETCH(int, expected);
        QCOMPARE(forcedStatus(status, channel), expected);
    }
};

QTEST_APPLESS_MAIN(ChannelRewriteTest)
#include "ChannelRewriteTest.moc"
