/*
 * Feeds hand-packed MIDI words to OutputGuard and checks what it concludes from them, with no MIDI
 * port opened. Each call to written() gives a source, a word and the result of the write, where a
 * negative result means it was refused. From these calls the guard keeps two kinds of state: which
 * source's unfinished SysEx holds the output, read through holdsBack(), sysexOwner() and tick(),
 * and which notes and pedals are still down, read through releases(). The order of the calls
 * therefore matters, and each test starts with a fresh guard. endsSound() is static and judges a
 * single word without that state.
 */
#include "engine/OutputGuard.h"

#include <QTest>

#include <portmidi.h>

using namespace zonvira;

namespace {

// The first byte sent is the lowest one: F0 7E 7F 09 is written as 0x097F7EF0.
PortMidiEvent word(std::uint32_t message)
{
    PortMidiEvent event;
    event.message = message;
    return event;
}

} // namespace

class OutputGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void sysexHoldsTheOutputForItsSource()
    {
        OutputGuard guard;
        // The result here is 1: a positive value counts as accepted, just as 0 does.
        guard.written(0, word(0x097F7EF0u), 1); // F0 7E 7F 09
        QCOMPARE(guard.sysexOwner(), std::optional<int>(0));
        QVERIFY(!guard.holdsBack(0));
        QVERIFY(guard.holdsBack(1));
        QVERIFY(guard.holdsBack(OutputGuard::kKeys));
        guard.written(0, word(0xF8u), 0); // the owner's own clock does not end it
        QVERIFY(guard.holdsBack(1));
        // The 0xF7 is in the second byte, so looking at the lowest byte alone would miss the end
        // and keep the others waiting.
        guard.written(0, word(0x0000F701u), 0); // 01 F7
        QVERIFY(!guard.holdsBack(1));
        QCOMPARE(guard.sysexOwner(), std::nullopt);
    }

    void sysexEndingInItsFirstEventHoldsNothing_data()
    {
        QTest::addColumn<uint>("message");
        // The rows put 0xF7 in the second, fourth and third byte in turn, since a SysEx may end at
        // any of them.
        QTest::newRow("F0 F7") << 0x0000F7F0u;
        QTest::newRow("F0 01 02 F7") << 0xF70201F0u;
        QTest::newRow("F0 01 F7") << 0x00F701F0u;
    }
    void sysexEndingInItsFirstEventHoldsNothing()
    {
        QFETCH(uint, message);
        OutputGuard guard;
        guard.written(2, word(message), 0);
        // Asked for a source other than the writer, because the owner of a SysEx is not held back
        // by its own.
        QVERIFY(!guard.holdsBack(0));
    }

    void failedWrites()
    {
        OutputGuard guard;
        guard.written(0, word(0x097F7EF0u), -1); // no output open: nothing started
        QVERIFY(!guard.holdsBack(1));
        guard.written(0, word(0x097F7EF0u), 0);
        // The failing word is a complete Note On, not SysEx data. The error alone has to end the
        // hold.
        guard.written(0, word(0x643C90u), pmBadData); // PortMidi dropped the SysEx
        QVERIFY(!guard.holdsBack(1));
        // The port gone in the middle of a dump: the rest can never arrive, so the others
        // must not wait for it.
        guard.written(0, word(0x097F7EF0u), 0);
        guard.written(0, word(0x0000F701u), pmHostError);
        QVERIFY(!guard.holdsBack(1));
        QVERIFY(!guard.sysexOwner());
    }

    // A real-time byte that came between two chunks of a long SysEx sits in the low byte of a
    // word whose higher bytes carry on the SysEx; PortMidi sends them all as SysEx data.
    void realTimeLowByteWithSysexEnd_data()
    {
        QTest::addColumn<quint32>("message");
        QTest::addColumn<bool>("ends");
        QTest::newRow("F8 F7") << 0x0000F7F8u << true;
        QTest::newRow("F8 01 02 F7") << 0xF70201F8u << true;
        QTest::newRow("FE 01 F7") << 0x00F701FEu << true;
        // All four bytes are real-time or data bytes, so the SysEx goes on and the others keep
        // waiting.
        QTest::newRow("F8 01 02 03") << 0x030201F8u << false;
        QTest::newRow("clock alone") << 0x000000F8u << false;
    }

    void realTimeLowByteWithSysexEnd()
    {
        QFETCH(quint32, message);
        QFETCH(bool, ends);
        OutputGuard guard;
        guard.written(0, word(0x097F7EF0u), 0);
        guard.written(0, word(message), 0);
        // Source 0 has an open SysEx from the first word, so source 1 is free exactly when the
        // second word ended it.
        QCOMPARE(guard.holdsBack(1), !ends);
    }

    void unfinishedSysexGoesStale()
    {
        OutputGuard guard;
        QVERIFY(!guard.tick()); // nothing in progress
        guard.written(3, word(0x097F7EF0u), 0);
        // Starting at 1 makes one tick fewer than kStaleTicks, and none of these may report the
        // SysEx as stale yet.
        for (int i = 1; i < OutputGuard::kStaleTicks; ++i)
            QVERIFY(!guard.tick());
        guard.written(3, word(0x04030201u), 0); // progress starts the count again
        for (int i = 1; i < OutputGuard::kStaleTicks; ++i)
            QVERIFY(!guard.tick());
        // This is tick number kStaleTicks since the last progress. A true result asks the caller
        // to close the SysEx, which the next write does.
        QVERIFY(guard.tick());
        guard.written(3, word(0xF7u), 0); // the caller's closing byte
        QVERIFY(!guard.holdsBack(0));
        QVERIFY(!guard.tick());
    }

    void soundingNotes_data()
    {
        QTest::addColumn<QList<uint>>("writes");
        QTest::addColumn<QList<uint>>("releases");
        QTest::newRow("none") << QList<uint>{} << QList<uint>{};
        // Channels are kept in the release: 0x40309F, note 48 on the highest channel, is let go by
        // 0x00309F.
        QTest::newRow("two held") << QList<uint>{ 0x7F3C91u, 0x40309Fu }
                                  << QList<uint>{ 0x003C91u, 0x00309Fu };
        QTest::newRow("note off ends") << QList<uint>{ 0x7F3C90u, 0x403C80u } << QList<uint>{};
        QTest::newRow("velocity 0 ends") << QList<uint>{ 0x7F3C90u, 0x003C90u } << QList<uint>{};
        QTest::newRow("other channel does not end")
            << QList<uint>{ 0x7F3C90u, 0x003C91u } << QList<uint>{ 0x003C90u };
        QTest::newRow("the same note twice needs two ends")
            << QList<uint>{ 0x7F3C90u, 0x7F3C90u } << QList<uint>{ 0x003C90u, 0x003C90u };
        QTest::newRow("the same note twice, one end")
            << QList<uint>{ 0x7F3C90u, 0x7F3C90u, 0x403C80u } << QList<uint>{ 0x003C90u };
        // The count of a note must not fall below zero, or the stray Note Off would cancel the
        // Note On that follows it.
        QTest::newRow("an end without a start ends nothing later")
            << QList<uint>{ 0x403C80u, 0x7F3C90u } << QList<uint>{ 0x003C90u };
        // The pedals come back by channel, not in the order written: B2, B0, BF went in and B0,
        // B2, BF come out. The value 0x40 (64) in 0x4042B0 already counts as down.
        QTest::newRow("pedals down are let go, after the notes")
            << QList<uint>{ 0x7F40B2u, 0x7F3C90u, 0x4042B0u, 0x7F43BFu }
            << QList<uint>{ 0x003C90u, 0x0042B0u, 0x0040B2u, 0x0043BFu };
        // 0x3F is 63, so controller 0x42 never goes down. Controller 0x43 does with 0x7F and is
        // lifted again by 0x20 (32).
        QTest::newRow("a pedal let go, or below 64, is up")
            << QList<uint>{ 0x7F40B0u, 0x0040B0u, 0x3F42B1u, 0x7F43B1u, 0x2043B1u }
            << QList<uint>{};
        // Controllers 0x41 and 0x45 lie right beside the pedals 0x40, 0x42 and 0x43, so a range
        // check that is too wide would fail here.
        QTest::newRow("other controllers are no pedals")
            << QList<uint>{ 0x7F41B0u, 0x7F07B0u, 0x7F45B0u } << QList<uint>{};
        // Three of these words carry 0x3C where a note number would be. Only the status byte tells
        // them from notes.
        QTest::newRow("no notes from other messages")
            << QList<uint>{ 0x7F3CB0u, 0x3CA0u, 0x7F3CE0u, 0xF8u } << QList<uint>{};
    }
    void soundingNotes()
    {
        QFETCH(QList<uint>, writes);
        QFETCH(QList<uint>, releases);
        OutputGuard guard;
        // as_const keeps the range-for from detaching the implicitly shared list.
        for (uint message : std::as_const(writes))
            guard.written(OutputGuard::kKeys, word(message), 0);
        QList<uint> actual;
        for (const PortMidiEvent &release : guard.releases())
            actual.append(release.message);
        QCOMPARE(actual, releases);
        guard.reset();
        QVERIFY(guard.releases().empty());
    }

    // What ends a sound may use the room kept for releases.
    void endsSound_data()
    {
        QTest::addColumn<uint>("message");
        QTest::addColumn<bool>("ends");
        QTest::newRow("note off") << 0x403C85u << true;
        QTest::newRow("velocity 0") << 0x003C90u << true;
        // Velocity 1 is the lowest that still starts a note, one above the row before.
        QTest::newRow("note on") << 0x013C90u << false;
        QTest::newRow("sustain up") << 0x0040B0u << true;
        QTest::newRow("sostenuto at 63") << 0x3F42B3u << true;
        // 0x40 is 64, the lowest value that means down. The row above has 63, the highest that
        // means up.
        QTest::newRow("soft pedal down") << 0x4043B0u << false;
        // The value 0 ends a sound only on a pedal controller, and 0x07 is not one.
        QTest::newRow("volume 0") << 0x0007B0u << false;
        QTest::newRow("note byte BC") << 0x00BC80u << false;
        QTest::newRow("clock") << 0xF8u << false;
    }
    void endsSound()
    {
        QFETCH(uint, message);
        QFETCH(bool, ends);
        QCOMPARE(OutputGuard::endsSound(word(message)), ends);
    }

    void refusedNoteDoesNotSound()
    {
        OutputGuard guard;
        guard.written(0, word(0x7F3C90u), -1);
        QVERIFY(guard.releases().empty());
    }

    // A data byte of 0x80 or above makes no Note On or Note Off: 0xBC must not pass for note 60
    // (0xBC & 0x7F), nor 0x80 for a velocity, or Stop would leave a note sounding.
    void dataBytesAbove7FAreNoNotes_data()
    {
        QTest::addColumn<QList<uint>>("writes");
        QTest::addColumn<QList<uint>>("releases");
        QTest::newRow("note off on note byte BC leaves note 60")
            << QList<uint>{ 0x7F3C90u, 0x40BC80u } << QList<uint>{ 0x003C90u };
        QTest::newRow("velocity 0 on note byte BC leaves note 60")
            << QList<uint>{ 0x7F3C90u, 0x00BC90u } << QList<uint>{ 0x003C90u };
        // The status and note byte match the sounding note exactly, so only the velocity byte 0x80
        // can disqualify this Note Off.
        QTest::newRow("note off with velocity byte 80 leaves the note")
            << QList<uint>{ 0x7F3C91u, 0x803C81u } << QList<uint>{ 0x003C91u };
        QTest::newRow("note on with note byte BC starts nothing")
            << QList<uint>{ 0x7FBC90u } << QList<uint>{};
        QTest::newRow("note on with velocity byte FF starts nothing")
            << QList<uint>{ 0xFF3C90u } << QList<uint>{};
        // Notes 127 and 0 both start on the highest channel. The Note Off 0x7F008F ends note 0,
        // which leaves 0x007F9F as the one release.
        QTest::newRow("highest valid bytes still count")
            << QList<uint>{ 0x7F7F9Fu, 0x7F009Fu, 0x7F008Fu } << QList<uint>{ 0x007F9Fu };
    }
    void dataBytesAbove7FAreNoNotes()
    {
        QFETCH(QList<uint>, writes);
        QFETCH(QList<uint>, releases);
        OutputGuard guard;
        for (uint message : std::as_const(writes))
            guard.written(0, word(message), 0);
        QList<uint> actual;
        for (const PortMidiEvent &release : guard.releases())
            actual.append(release.message);
        QCOMPARE(actual, releases);
    }
};

// Runs without an application object, which these tests don't need: they use no event loop and no
// timers.
QTEST_APPLESS_MAIN(OutputGuardTest)
#include "OutputGuardTest.moc"
