// What the output guard knows per source: which notes each source started and which pedals it
// put down, so that one input's sounds can be let go without touching the others'.
#include "engine/OutputGuard.h"

#include <QTest>

using namespace zonvira;

namespace {

// One call to written(): the source number and the packed MIDI message. The table rows carry no
// result code, because the test passes 0 (accepted) for each of them.
struct Written
{
    int source;
    quint32 message;
};

// The status byte is the lowest, then the two data bytes: 0x643C90 is status 0x90, note 0x3C (60),
// velocity 0x64 (100).
PortMidiEvent word(quint32 message)
{
    PortMidiEvent event;
    event.message = message;
    return event;
}

// Keeps only the message words, in order, so that QCOMPARE checks the order of the releases as
// well as their content.
QList<quint32> messages(const std::vector<PortMidiEvent> &events)
{
    QList<quint32> result;
    for (const PortMidiEvent &event : events)
        result.append(static_cast<quint32>(event.message));
    return result;
}

} // namespace

// Lets QTest hold the list as a column value. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(QList<Written>)

class OutputGuardSourcesTest : public QObject
{
    Q_OBJECT

private slots:
    void releasesOfOneSource_data()
    {
        QTest::addColumn<QList<Written>>("writes");
        QTest::addColumn<QList<quint32>>("ofSource1");
        QTest::addColumn<QList<quint32>>("ofSource2");
        // A release is a Note On with velocity 0 on the same channel, so 0x643C90 is let go by
        // 0x003C90.
        QTest::newRow("each its own note")
            << QList<Written>{ { 1, 0x643C90 }, { 2, 0x503E90 } } << QList<quint32>{ 0x003C90 }
            << QList<quint32>{ 0x003E90 };
        QTest::newRow("the same note from both: one each")
            << QList<Written>{ { 1, 0x643C90 }, { 2, 0x503C90 } } << QList<quint32>{ 0x003C90 }
            << QList<quint32>{ 0x003C90 };
        QTest::newRow("started twice, released twice")
            << QList<Written>{ { 1, 0x643C90 }, { 1, 0x643C90 } }
            << QList<quint32>{ 0x003C90, 0x003C90 } << QList<quint32>{};
        // Both sources started note 60. The end from source 2 is taken from its own start, so
        // source 1 still owes one release.
        QTest::newRow("ended by its own source")
            << QList<Written>{ { 1, 0x643C90 }, { 2, 0x503C90 }, { 2, 0x003C90 } }
            << QList<quint32>{ 0x003C90 } << QList<quint32>{};
        // The keys started nothing here, so their Note Off ends the note that source 1 started.
        QTest::newRow("ended by another source (a key up on screen)")
            << QList<Written>{ { 1, 0x643C90 }, { OutputGuard::kKeys, 0x403C80 } }
            << QList<quint32>{} << QList<quint32>{};
        // The pedals were written first, yet the note's release comes before theirs. 0x7F40B3
        // becomes 0x0040B3: same controller and channel, value 0.
        QTest::newRow("pedals it put down, on their channels, after its notes")
            << QList<Written>{ { 1, 0x7F40B3 }, { 1, 0x6443B3 }, { 1, 0x643C93 }, { 2, 0x7F42B0 } }
            << QList<quint32>{ 0x003C93, 0x0040B3, 0x0043B3 } << QList<quint32>{ 0x0042B0 };
        // Unlike notes, pedals are not counted per source: one value of 0 from source 2 also
        // clears what source 1 put down.
        QTest::newRow("a pedal let go by anyone is up")
            << QList<Written>{ { 1, 0x7F40B0 }, { 2, 0x0040B0 } } << QList<quint32>{}
            << QList<quint32>{};
        QTest::newRow("a pedal down from two sources is down for both")
            << QList<Written>{ { 1, 0x7F40B0 }, { 2, 0x7F40B0 } } << QList<quint32>{ 0x0040B0 }
            << QList<quint32>{ 0x0040B0 };
    }
    void releasesOfOneSource()
    {
        QFETCH(QList<Written>, writes);
        QFETCH(QList<quint32>, ofSource1);
        QFETCH(QList<quint32>, ofSource2);
        OutputGuard guard;
        for (const Written &written : writes)
            guard.written(written.source, word(written.message), 0);
        QCOMPARE(messages(guard.releasesOf(1)), ofSource1);
        QCOMPARE(messages(guard.releasesOf(2)), ofSource2);
        QCOMPARE(messages(guard.releasesOf(7)), QList<quint32>{}); // never wrote
    }

    // Releasing one source through the guard ends exactly its sounds: the others' stay, and
    // nothing of it is left for the end of the run.
    void releasingOneSourceLeavesTheOthers()
    {
        OutputGuard guard;
        guard.written(0, word(0x643C90), 0);
        guard.written(1, word(0x643C90), 0);
        guard.written(0, word(0x7F40B0), 0);
        guard.written(1, word(0x503091), 0);
        // releasesOf() only reports. The guard learns that the sounds have ended when the releases
        // are written back under the same source.
        for (const PortMidiEvent &release : guard.releasesOf(0))
            guard.written(0, release, 0);
        QCOMPARE(messages(guard.releasesOf(0)), QList<quint32>{});
        // Note 60 was also started by source 0, whose release must use up only its own start.
        QCOMPARE(messages(guard.releasesOf(1)), (QList<quint32>{ 0x003C90, 0x003091 }));
        QCOMPARE(messages(guard.releases()), (QList<quint32>{ 0x003C90, 0x003091 }));
    }

    // A refused write starts nothing for anyone, and reset() forgets every source.
    void failedWritesAndReset()
    {
        OutputGuard guard;
        guard.written(0, word(0x643C90), -1);
        QCOMPARE(messages(guard.releasesOf(0)), QList<quint32>{});
        // The same word as the refused one, now accepted, so that reset() has something to forget.
        guard.written(0, word(0x643C90), 0);
        guard.reset();
        QCOMPARE(messages(guard.releasesOf(0)), QList<quint32>{});
    }
};

QTEST_GUILESS_MAIN(OutputGuardSourcesTest)
#include "OutputGuardSourcesTest.moc"
