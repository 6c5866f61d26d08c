/*
 * Checks the helpers that sort MIDI bytes into kinds and that pack, split and judge whole messages
 * held in a 32-bit word. Qt Test pairs each test slot with the slot of the same name ending in
 * _data: that one fills a table, and the test then runs once per row, fetching the columns by
 * name. The rows share no state, so they can be added or reordered freely. In a word the status is
 * the lowest byte, so 0x013C90 reads as status 0x90, note 0x3C and velocity 1.
 */
#include "midi/MidiStatus.h"

#include <QTest>

#include <cstdint>

namespace midi = zonvira::midi;

class MidiStatusTest : public QObject
{
    Q_OBJECT

private slots:
    // What each predicate says of one byte, at the edges between data, channel voice, system
    // common and real-time bytes.
    void bytePredicates_data()
    {
        // The byte is an int, so that a value outside 0 to 255 can be tried as well.
        QTest::addColumn<int>("byte");
        QTest::addColumn<bool>("dataByte");
        QTest::addColumn<bool>("status");
        QTest::addColumn<bool>("channelVoice");
        QTest::addColumn<bool>("realTime");
        QTest::addColumn<bool>("timingTick");

        // -1 has all its bits set, so a check of the top bits alone would take it for real-time,
        // and a bare "less than 0x80" would take it for data. Each predicate has to turn it down.
        QTest::newRow("below any byte") << -1 << false << false << false << false << false;
        QTest::newRow("0x00") << 0x00 << true << false << false << false << false;
        QTest::newRow("0x7F, last data byte") << 0x7F << true << false << false << false << false;
        // Bit 7 parts the two: 0x7F is the last value without it, 0x80 the first with it.
        QTest::newRow("0x80, first status") << 0x80 << false << true << true << false << false;
        QTest::newRow("0xEF, last channel voice")
            << 0xEF << false << true << true << false << false;
        // From 0xF0 on a byte is still a status but no longer channel voice, as its low nibble is
        // not a channel.
        QTest::newRow("0xF0, SysEx start") << 0xF0 << false << true << false << false << false;
        QTest::newRow("0xF7, SysEx end") << 0xF7 << false << true << false << false << false;
        // Real-time begins here, one past 0xF7.
        QTest::newRow("0xF8, Clock") << 0xF8 << false << true << false << true << true;
        QTest::newRow("0xFD, undefined") << 0xFD << false << true << false << true << false;
        // Clock and Active Sensing both count as timing ticks, while 0xFD and 0xFF on either side
        // of this one do not, so a range check could not replace the test for single values.
        QTest::newRow("0xFE, Active Sensing") << 0xFE << false << true << false << true << true;
        QTest::newRow("0xFF, Reset") << 0xFF << false << true << false << true << false;
    }
    void bytePredicates()
    {
        QFETCH(int, byte);
        QFETCH(bool, dataByte);
        QFETCH(bool, status);
        QFETCH(bool, channelVoice);
        QFETCH(bool, realTime);
        QFETCH(bool, timingTick);

        QCOMPARE(midi::isDataByte(byte), dataByte);
        QCOMPARE(midi::isStatus(byte), status);
        QCOMPARE(midi::isChannelVoice(byte), channelVoice);
        QCOMPARE(midi::isRealTime(byte), realTime);
        QCOMPARE(midi::isTimingTick(byte), timingTick);
    }

    void kindAndChannel_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("channel");

        // Channels count from 0, so the low nibble is the channel as it stands: 0x9F gives kNoteOn
        // and 15.
        QTest::newRow("Note Off, channel 0") << 0x80 << midi::kNoteOff << 0;
        QTest::newRow("Note On, channel 15") << 0x9F << midi::kNoteOn << 15;
        QTest::newRow("Control Change, channel 5") << 0xB5 << midi::kControlChange << 5;
        QTest::newRow("Program Change, channel 10") << 0xCA << midi::kProgramChange << 10;
        QTest::newRow("Pitch Bend, channel 15") << 0xEF << midi::kPitchBend << 15;
    }
    void kindAndChannel()
    {
        QFETCH(int, status);
        QFETCH(int, kind);
        QFETCH(int, channel);

        QCOMPARE(midi::kindOf(status), kind);
        QCOMPARE(midi::channelOf(status), channel);
    }

    // An 0xF7 in any of the four places of a word ends a SysEx; an F and a 7 of two bytes, or
    // the bytes next to 0xF7, do not.
    void sysexEnd_data()
    {
        // Qt Test wants each value to have exactly its column's type, which is why the literals
        // are wrapped in quint32.
        QTest::addColumn<quint32>("word");
        QTest::addColumn<bool>("ends");

        QTest::newRow("0xF7 in byte 0") << quint32{ 0x414243F7u } << true;
        QTest::newRow("0xF7 in byte 1") << quint32{ 0x4142F743u } << true;
        QTest::newRow("0xF7 in byte 2") << quint32{ 0x41F74243u } << true;
        QTest::newRow("0xF7 in byte 3") << quint32{ 0xF7414243u } << true;
        // The zero bytes above the 0xF7 must not hide it.
        QTest::newRow("a lone 0xF7") << quint32{ 0x000000F7u } << true;
        QTest::newRow("SysEx data only") << quint32{ 0x7F00417Eu } << false;
        // The bytes from the lowest up are 0x00, 0xF0, 0xF6 and 0xF8: near 0xF7, but none equal to
        // it.
        QTest::newRow("0xF0 and 0xF6, 0xF8") << quint32{ 0xF8F6F000u } << false;
        // The hex digits F7 stand side by side here, yet the bytes are 0x0F and 0x70, so the
        // search has to keep to byte borders.
        QTest::newRow("F and 7 of two bytes") << quint32{ 0x000F7000u } << false;
        QTest::newRow("F and 7 across bytes 2 and 3") << quint32{ 0x7F0F0000u } << false;
        QTest::newRow("zero") << quint32{ 0u } << false;
    }
    void sysexEnd()
    {
        QFETCH(quint32, word);
        QFETCH(bool, ends);

        QCOMPARE(midi::holdsSysexEnd(word), ends);
    }

    // Each maker puts the status in the low byte, then data 1, then data 2, and the split
    // functions give them back.
    void makers_data()
    {
        QTest::addColumn<quint32>("made");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("data1");
        QTest::addColumn<int>("data2");

        QTest::newRow("message, three bytes")
            << quint32{ midi::message(0xF2, 0x01, 0x7F) } << 0xF2 << 0x01 << 0x7F;
        // Data bytes left out become 0, so the word is just 0x0000F8.
        QTest::newRow("message, status only")
            << quint32{ midi::message(midi::kClock) } << 0xF8 << 0 << 0;
        // Channel 3 gives status 0x93, 60 is 0x3C and 100 is 0x64, so the word is 0x643C93.
        QTest::newRow("noteOn") << quint32{ midi::noteOn(3, 60, 100) } << 0x93 << 60 << 100;
        QTest::newRow("noteOn, last channel, note and velocity")
            << quint32{ midi::noteOn(15, 127, 127) } << 0x9F << 127 << 127;
        // Of channel 0x13 only the low nibble, 3, counts. Adding the whole value to 0x90 would
        // give 0xA3, a different kind of message.
        QTest::newRow("noteOn, channel kept in its nibble")
            << quint32{ midi::noteOn(0x13, 60, 1) } << 0x93 << 60 << 1;
        // A release is made as a Note On with velocity 0, hence status 0x99 and not 0x89; endsNote
        // accepts that form too.
        QTest::newRow("noteRelease") << quint32{ midi::noteRelease(9, 36) } << 0x99 << 36 << 0;
        QTest::newRow("controlChange, sustain down")
            << quint32{ midi::controlChange(0, midi::kSustainPedal, 127) } << 0xB0 << 64 << 127;
        QTest::newRow("controlChange, soft pedal up")
            << quint32{ midi::controlChange(14, midi::kSoftPedal, 0) } << 0xBE << 67 << 0;
    }
    void makers()
    {
        QFETCH(quint32, made);
        QFETCH(int, status);
        QFETCH(int, data1);
        QFETCH(int, data2);

        // Widens to unsigned before shifting, so that the result has the same type as the made
        // word, as QCOMPARE needs.
        const auto byte
            = [](int value, int shift) { return static_cast<std::uint32_t>(value) << shift; };
        // Builds the expected word without the makers. Comparing all 32 bits also proves that the
        // top byte stays 0.
        QCOMPARE(made, byte(status, 0) | byte(data1, 8) | byte(data2, 16));
        QCOMPARE(midi::statusOf(made), status);
        QCOMPARE(midi::data1Of(made), data1);
        QCOMPARE(midi::data2Of(made), data2);
    }

    // Which messages start a note and which end one: a Note On with velocity 0 ends it.
    void notes_data()
    {
        QTest::addColumn<quint32>("message");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("ends");

        // Velocity 1 is the smallest that starts a note.
        QTest::newRow("Note On, velocity 1") << quint32{ 0x013C90u } << true << false;
        QTest::newRow("Note On, velocity 127, channel 15") << quint32{ 0x7F3C9Fu } << true << false;
        QTest::newRow("Note On, velocity 0") << quint32{ 0x003C95u } << false << true;
        QTest::newRow("Note Off, velocity 64") << quint32{ 0x403C80u } << false << true;
        QTest::newRow("Note Off, velocity 0, channel 15") << quint32{ 0x003C8Fu } << false << true;
        // Data 2 is 0 here as in a released note, but the kind is not a note message, so it
        // neither starts nor ends one.
        QTest::newRow("Poly Pressure 0") << quint32{ 0x003CA0u } << false << false;
        QTest::newRow("Control Change 0") << quint32{ 0x0040B0u } << false << false;
        // Byte 2, the velocity, is 0 while byte 3 holds 0x40. Shifting down by 16 without masking
        // would leave 0x4000 and wrongly start a note.
        QTest::newRow("velocity in byte 3 only") << quint32{ 0x40003C90u } << false << true;
        QTest::newRow("Clock") << quint32{ 0x0000F8u } << false << false;
    }
    void notes()
    {
        QFETCH(quint32, message);
        QFETCH(bool, starts);
        QFETCH(bool, ends);

        QCOMPARE(midi::startsNote(message), starts);
        QCOMPARE(midi::endsNote(message), ends);
    }
};

// The tests call plain functions only, so no application object or event loop is set up.
QTEST_APPLESS_MAIN(MidiStatusTest)
#include "MidiStatusTest.moc"
