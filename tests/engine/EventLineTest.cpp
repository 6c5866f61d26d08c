/*
 * Checks the wording of the text lines built for MIDI messages, panics, competing clock sources,
 * opened devices and rescans. Most checks come in pairs: a function ending in _data fills a table
 * of inputs and expected text, and QTest runs its namesake once for each row, which QFETCH reads
 * by column name. The texts are compared whole, so a changed space or plural fails a row. No state
 * is shared between the tests, so they can run in any order.
 */
#include "engine/EventLine.h"

#include <QTest>

using namespace zonvira;

// Needed for the reports and results to travel through the data tables as columns.
Q_DECLARE_METATYPE(zonvira::RescanResult)
Q_DECLARE_METATYPE(zonvira::PanicReport)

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

        // The message is packed with its status in the lowest byte: 0x90 splits into message 9 and
        // channel 0, then 0x3C is 60 and 0x64 is 100.
        QTest::newRow("note on") << 0 << "Keys" << 0x643C90u
                                 << "Device: 0 Keys  Message: 9  Ch: 0   Data1: 60   Data2: 100";
        QTest::newRow("control change")
            << 2 << "Pads" << 0x7F07B5u
            << "Device: 2 Pads  Message: 11  Ch: 5   Data1: 7   Data2: 127";
        // The status is split the same way for a message without a channel: 0xF8 gives 15 and 8.
        // The space at the end of the name is kept, which makes three spaces before "Message".
        QTest::newRow("clock, no data")
            << 1 << "Clock " << 0xF8u
            << "Device: 1 Clock   Message: 15  Ch: 8   Data1: 0   Data2: 0";
        // The lowest three bytes are F0, 7E and 7F, shown as 15 and 0, 126 and 127; the 09 above
        // them must leave no trace.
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

    // A panic's line names what it let go, counted, leaves out what it had none of, and says
    // what it did first (a SysEx ended) and what it dropped to go first.
    void panicLines_data()
    {
        QTest::addColumn<PanicReport>("report");
        QTest::addColumn<QString>("expected");

        // Sets only the counts and the channels; the rows below that need an ended SysEx or
        // dropped messages set those fields on a copy.
        const auto report = [](int notes, int pedals, int bends) {
            PanicReport r;
            r.notes = notes;
            r.pedals = pedals;
            r.bends = bends;
            r.channels = 16;
            return r;
        };
        // Each count picks its own singular or plural. Bends are counted in channels, so 1 gives
        // "bend on 1 channel".
        QTest::newRow("notes, a pedal and a bend")
            << report(2, 1, 1)
            << "Panic: 2 notes, 1 pedal, bend on 1 channel released; all notes and sound off on "
               "16 channels";
        QTest::newRow("one note, pedals and bends on channels")
            << report(1, 3, 2)
            << "Panic: 1 note, 3 pedals, bend on 2 channels released; all notes and sound off "
               "on 16 channels";
        // Only when all three counts are zero does this one phrase stand in for the list of what
        // was released.
        QTest::newRow("nothing held")
            << report(0, 0, 0)
            << "Panic: no note, pedal or bend was held; all notes and sound off on 16 channels";
        // Fixes the order of the parts: SysEx ended, what was released, everything off, what was
        // dropped. The zero counts of notes and bends leave no words behind.
        PanicReport sysex = report(0, 1, 0);
        sysex.sysexEnded = true;
        sysex.dropped = 1;
        QTest::newRow("a SysEx ended, one message dropped")
            << sysex
            << "Panic: an unfinished SysEx ended; 1 pedal released; all notes and sound off on "
               "16 channels; 1 message waiting for the output dropped";
        PanicReport dropped = report(4, 0, 0);
        dropped.dropped = 812;
        QTest::newRow("messages dropped")
            << dropped
            << "Panic: 4 notes released; all notes and sound off on 16 channels; 812 messages "
               "waiting for the output dropped";
        // A missing output replaces the whole line, so no counts or channels are expected.
        PanicReport missing;
        missing.outputMissing = true;
        QTest::newRow("no output") << missing << "Panic: nothing sent, the output is not connected";
    }
    void panicLines()
    {
        QFETCH(PanicReport, report);
        QFETCH(QString, expected);
        QCOMPARE(panicLine(report), expected);
    }

    void clockSourcesLines_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("expected");
        // Two sources are joined by "and" and called "both"; from three on, commas come before the
        // last "and" and the number is given, as in "all 3".
        QTest::newRow("two") << QStringList{ "VirMIDI 0-0", "VirMIDI 0-1" }
                             << "(clock from VirMIDI 0-0 and VirMIDI 0-1: the output hears both; "
                                "take it from one with Clock from, or --clock-from)";
        QTest::newRow("three") << QStringList{ "Drums", "Twin", "Twin #2" }
                               << "(clock from Drums, Twin and Twin #2: the output hears all 3; "
                                  "take it from one with Clock from, or --clock-from)";
    }
    void clockSourcesLines()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        QCOMPARE(clockSourcesLine(names), expected);
    }

    void inputStreamNames_data()
    {
        QTest::addColumn<int>("stream");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first") << 0 << "Keys";
        QTest::newRow("last") << 2 << "Keys";
        // Index 3 equals the length of the list, the first one out of range; like a negative index
        // it must give an empty name.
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
        // The first argument chooses the direction, true for output, and the error number is
        // printed as it is, zero and negative alike.
        QCOMPARE(openLine(true, QStringLiteral("Synth"), 0),
                 QStringLiteral("Opened output Synth with error 0"));
        QCOMPARE(openLine(false, QStringLiteral("Keys"), -9995),
                 QStringLiteral("Opened input Keys with error -9995"));
        // A device a run names that is not there is never said to be opened.
        QCOMPARE(openLine(StreamOpen::absent(StreamOpen::Direction::Input, QStringLiteral("Keys"))),
                 QStringLiteral("Input Keys not connected: routed once it is back"));
        QCOMPARE(
            openLine(StreamOpen::absent(StreamOpen::Direction::Output, QStringLiteral("Synth"))),
            QStringLiteral("Output Synth not connected: nothing is sent until it is back"));
    }

    // What a rescan during a run says, in order: inputs gone, output gone, inputs back (named by
    // their place in the run), output back; the bare rescan line only when nothing came or went.
    void rescanLines_data()
    {
        QTest::addColumn<RescanResult>("result");
        QTest::addColumn<QStringList>("expected");

        // The base for the other two results, with nothing gone or back. Its gap of 7000
        // microseconds is printed as 7.0 ms.
        RescanResult quiet;
        quiet.outputLabel = QStringLiteral("Synth");
        quiet.inputLabels = QStringList{ "Drums", "Pads", "Keys" };
        quiet.gap = std::chrono::microseconds(7000);
        QTest::newRow("nothing came or went")
            << quiet
            << QStringList{ "(MIDI devices read anew; the inputs were not read for 7.0 ms)" };

        // Copies the labels and the gap, yet the line with the gap must not appear once a device
        // has gone. Each entry holds the input's index, its label, and the notes and pedals
        // released. The lines keep the order of the entries, Keys (2) before Drums (0), and zero
        // counts are written out here, unlike in a panic's line.
        RescanResult gone = quiet;
        gone.inputsGone
            = { { 2, QStringLiteral("Keys"), 1, 2 }, { 0, QStringLiteral("Drums"), 0, 0 } };
        gone.outputGone = true;
        QTest::newRow("inputs and the output gone")
            << gone
            << QStringList{ "Input Keys disconnected: 1 note and 2 pedals it held released",
                            "Input Drums disconnected: 0 notes and 0 pedals it held released",
                            "Output Synth disconnected: nothing is sent until it is back" };

        // Starts again from the quiet result, so no device is gone here. Inputs that are back are
        // given by index alone: 1 and 2 look up Pads and Keys in the labels.
        RescanResult back = quiet;
        back.inputsBack = { 1, 2 };
        back.outputBack = true;
        QTest::newRow("inputs and the output back")
            << back
            << QStringList{ "Input Pads reconnected", "Input Keys reconnected",
                            "Output Synth reconnected" };
    }
    void rescanLines()
    {
        QFETCH(RescanResult, result);
        QFETCH(QStringList, expected);
        // The qualifier is needed: inside the class the plain name finds this test method, which
        // hides the function under test.
        QCOMPARE(zonvira::rescanLines(result), expected);
    }
};

// Runs without an application object, as these functions only turn values into text.
QTEST_APPLESS_MAIN(EventLineTest)
#include "EventLineTest.moc"
