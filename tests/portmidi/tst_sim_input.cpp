// Input through the simulated PortMidi: the shared kernel FIFO, the per-stream queues with
// their overflow (and the Pm_Poll trap), and SysEx packing, held to PortMidi 217 on ALSA.

#include "SimTestSupport.h"

#include <QtTest>

using simtest::note;

namespace {

// Drives simulated input ports and checks what a reader gets back, in which order and with which
// error. A sent message first takes cells in one kernel FIFO shared by all inputs; Pm_Poll or
// Pm_Read on one stream then moves the FIFO's contents into the queue of each open stream.
// Messages can therefore be lost in two places: a full stream queue reports it once to its own
// reader, while a full FIFO empties itself for every input without an error. Each test starts from
// freshly added devices and has to close its streams before cleanup().
enum Ids { A = 0, B = 1 };

::PortMidiStream *openInput(int id, int bufferSize)
{
    ::PortMidiStream *stream = nullptr;
    // The buffer size is passed on unchanged, zero and negative included, because queueOverflow()
    // checks how Pm_OpenInput treats those. A failed open comes back as null, which the callers
    // check before using the stream.
    if (Pm_OpenInput(&stream, id, nullptr, bufferSize, nullptr, nullptr) != pmNoError)
        return nullptr;
    return stream;
}

// A note per index, every one different.
quint32 numbered(int i)
{
    // The key is the remainder and the velocity the quotient plus one, so the velocity never is 0:
    // index 300 gives key 44, velocity 3. Values stay distinct and within seven bits up to index
    // 16255.
    return note(i % 128, i / 128 + 1);
}

} // namespace

class SimInputTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The reset has to come first, since cleanup() does not terminate PortMidi. The devices
        // have to be added before Pm_Initialize, which fixes the table, and in this order, so that
        // their ids match the enum.
        pmsim::reset();
        QCOMPARE(pmsim::addDevice("A", true, false), int(A));
        QCOMPARE(pmsim::addDevice("B", true, false), int(B));
        QCOMPARE(int(Pm_Initialize()), 0);
    }

    void cleanup()
    {
        // Every test closes what it opened.
        QCOMPARE(pmsim::openStreamCount(), 0);
    }

    // A row overflows only when sent is greater than capacity. The last two rows show that zero
    // and negative sizes both give a queue of 256, one row going past it and one filling it
    // exactly.
    void queueOverflow_data()
    {
        QTest::addColumn<int>("bufferSize");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("capacity");
        QTest::newRow("fills exactly") << 4 << 4 << 4;
        QTest::newRow("one too many") << 4 << 5 << 4;
        QTest::newRow("many too many") << 4 << 50 << 4;
        QTest::newRow("capacity one") << 1 << 3 << 1;
        QTest::newRow("zero means 256, overflowing") << 0 << 300 << 256;
        QTest::newRow("negative means 256, full") << -3 << 256 << 256;
    }

    void queueOverflow()
    {
        QFETCH(int, bufferSize);
        QFETCH(int, sent);
        QFETCH(int, capacity);
        ::PortMidiStream *in = openInput(A, bufferSize);
        QVERIFY(in);
        // In batches, each drained by a poll, so the kernel FIFO never overflows.
        for (int i = 0; i < sent; ++i) {
            QVERIFY(pmsim::sendShort(A, numbered(i)));
            // Polls after every 100 messages and after the last one, well below the 200 cells of
            // the FIFO. With 300 sent, the polls come at i = 99, 199 and 299; the third finds room
            // for only 56 more, yet still answers 1 because the queue holds data.
            if (i % 100 == 99 || i == sent - 1)
                QCOMPARE(int(Pm_Poll(in)), 1); // never an overflow report
        }
        int last = 0;
        const QList<quint32> got = simtest::readUntilNone(in, last);
        QList<quint32> expected;
        // A full queue keeps the oldest messages and drops the newest: of 300 sent to a queue of
        // 256, numbers 0 to 255 arrive.
        for (int i = 0; i < std::min(sent, capacity); ++i)
            expected.append(numbered(i));
        QCOMPARE(got, expected);
        // The value that ended the reading tells the two cases apart: the overflow code comes only
        // after all queued events have been read, and 0 means the queue was simply empty.
        QCOMPARE(last, sent > capacity ? -9996 : 0);
        // Overflow reported once, then the queue works again.
        PmEvent event{};
        QCOMPARE(Pm_Read(in, &event, 1), 0);
        QVERIFY(pmsim::sendShort(A, note(1, 2)));
        QCOMPARE(Pm_Read(in, &event, 1), 1);
        QCOMPARE(quint32(event.message), note(1, 2));
        QCOMPARE(int(Pm_Close(in)), 0);
    }

    // A read of several events takes what the queue holds, fewer than asked once it is empty.
    // One that reaches a pending overflow answers it and drops what it had taken, as 217's
    // Pm_Read does ("ignore data retrieved so far").
    void batchReadReachingOverflowDropsWhatItTook()
    {
        ::PortMidiStream *in = openInput(A, 4);
        QVERIFY(in);
        for (int i = 0; i < 3; ++i)
            QVERIFY(pmsim::sendShort(A, numbered(i)));
        PmEvent events[8]{};
        QCOMPARE(Pm_Read(in, events, 8), 3);
        QCOMPARE(quint32(events[2].message), numbered(2));

        for (int i = 3; i < 9; ++i)
            QVERIFY(pmsim::sendShort(A, numbered(i))); // 3 to 6 fit, 7 and 8 overflow
        // The overflow waits behind the queued events, so a read that stops short of it still
        // succeeds. This one returns 3, 4 and 5 and leaves 6 in the queue.
        QCOMPARE(Pm_Read(in, events, 3), 3);
        QCOMPARE(quint32(events[0].message), numbered(3));
        QCOMPARE(Pm_Read(in, events, 3), -9996); // took 6, dropped it
        QCOMPARE(Pm_Read(in, events, 3), 0);
        QVERIFY(pmsim::sendShort(A, numbered(9)));
        QCOMPARE(Pm_Read(in, events, 3), 1);
        QCOMPARE(quint32(events[0].message), numbered(9));
        QCOMPARE(int(Pm_Close(in)), 0);
    }

    void pollTrap_data()
    {
        QTest::addColumn<int>("bufferSize");
        QTest::addColumn<int>("overflowBy");
        QTest::newRow("capacity 1, one over") << 1 << 1;
        QTest::newRow("capacity 4, one over") << 4 << 1;
        QTest::newRow("capacity 4, ten over") << 4 << 10;
        QTest::newRow("capacity 16, three over") << 16 << 3;
    }

    // Pm_Poll answers 1 only when an event can be read, and a pending overflow is not an event. A
    // reader that calls Pm_Read only after a 1 therefore never makes the call that would clear the
    // overflow, and gets nothing more.
    void pollTrap()
    {
        QFETCH(int, bufferSize);
        QFETCH(int, overflowBy);
        ::PortMidiStream *in = openInput(A, bufferSize);
        QVERIFY(in);
        int n = 0;
        for (int i = 0; i < bufferSize + overflowBy; ++i)
            QVERIFY(pmsim::sendShort(A, numbered(n++)));
        QCOMPARE(simtest::readWhilePollSaysData(in).size(), bufferSize);

        // The overflow is pending: the queue looks empty and the polling reader stays deaf.
        for (int round = 0; round < 3; ++round) {
            // n keeps counting across the rounds, so these 15 messages differ from those sent
            // after the recovery. They are lost, and one turning up in the final comparison would
            // fail the test.
            for (int i = 0; i < 5; ++i)
                QVERIFY(pmsim::sendShort(A, numbered(n++)));
            QCOMPARE(int(Pm_Poll(in)), 0);
            QVERIFY(simtest::readWhilePollSaysData(in).isEmpty());
        }

        // One read after Pm_Poll said 0 clears it.
        PmEvent event{};
        QCOMPARE(Pm_Read(in, &event, 1), -9996);
        QList<quint32> later;
        // Sends no more than the queue can hold, or a new overflow would spoil the check: a queue
        // of 1 gets one message, the larger ones get three.
        for (int i = 0; i < std::min(3, bufferSize); ++i) {
            // Has to come before the send, which increments n.
            later.append(numbered(n));
            QVERIFY(pmsim::sendShort(A, numbered(n++)));
        }
        QCOMPARE(simtest::readWhilePollSaysData(in), later);
        QCOMPARE(int(Pm_Close(in)), 0);
    }

    // The FIFO holds 200 cells. A short message takes one, and a SysEx takes one for every 20
    // bytes or part of them, so 39 messages of 100 bytes fill 195 cells; 5 shorts more just fit,
    // and 6 are one too many.
    void sharedFifo_data()
    {
        QTest::addColumn<int>("shortsA");
        QTest::addColumn<int>("shortsB");
        QTest::addColumn<int>("sysexOnA");
        QTest::addColumn<int>("sysexLength");
        QTest::addColumn<bool>("lost");
        QTest::newRow("200 cells over two inputs fit") << 100 << 100 << 0 << 0 << false;
        QTest::newRow("201 cells over two inputs") << 101 << 100 << 0 << 0 << true;
        QTest::newRow("201 cells on one input") << 201 << 0 << 0 << 0 << true;
        QTest::newRow("SysEx of 100 bytes takes 5 cells, 200 fit") << 5 << 0 << 39 << 100 << false;
        QTest::newRow("SysEx of 100 bytes takes 5 cells, 201") << 6 << 0 << 39 << 100 << true;
        QTest::newRow("SysEx of 20 bytes takes 1 cell") << 0 << 0 << 200 << 20 << false;
        QTest::newRow("SysEx of 21 bytes takes 2 cells, 200 fit") << 0 << 0 << 100 << 21 << false;
        QTest::newRow("SysEx of 21 bytes takes 2 cells, 201") << 0 << 1 << 100 << 21 << true;
    }

    // The stream queues are made far larger than any row needs, so that a loss can only come from
    // the shared FIFO.
    void sharedFifo()
    {
        QFETCH(int, shortsA);
        QFETCH(int, shortsB);
        QFETCH(int, sysexOnA);
        QFETCH(int, sysexLength);
        QFETCH(bool, lost);
        ::PortMidiStream *a = openInput(A, 100000);
        ::PortMidiStream *b = openInput(B, 100000);
        QVERIFY(a && b);
        for (int i = 0; i < shortsA; ++i)
            QVERIFY(pmsim::sendShort(A, numbered(i)));
        for (int i = 0; i < shortsB; ++i)
            QVERIFY(pmsim::sendShort(B, numbered(i)));
        const QByteArray message = simtest::sysex(sysexLength);
        for (int i = 0; i < sysexOnA; ++i)
            QVERIFY(pmsim::sendBytes(A, simtest::toVector(message)));

        // Received SysEx data is counted in words of four bytes: 100 bytes make 25 words, so 39
        // such messages and 5 shorts are read as 980 events.
        const int wordsPerSysex = sysexOnA ? int(simtest::packWords(message).size()) : 0;
        int lastA = 0;
        int lastB = 0;
        const QList<quint32> gotA = simtest::readUntilNone(a, lastA);
        const QList<quint32> gotB = simtest::readUntilNone(b, lastB);
        // One cell too many costs the whole contents of the FIFO, not just the message that did
        // not fit, and for both inputs, even if only one of them sent too much.
        QCOMPARE(gotA.size(), lost ? 0 : shortsA + sysexOnA * wordsPerSysex);
        QCOMPARE(gotB.size(), lost ? 0 : shortsB);
        // The loss is silent.
        QCOMPARE(lastA, 0);
        QCOMPARE(lastB, 0);
        // Counts overflows, not lost messages: 201 lost cells are one loss.
        QCOMPARE(pmsim::kernelFifoLosses(), lost ? 1 : 0);

        // Afterwards input flows again.
        QVERIFY(pmsim::sendShort(B, note(5, 6)));
        QCOMPARE(simtest::readUntilNone(b, lastB), QList<quint32>{ note(5, 6) });
        QCOMPARE(int(Pm_Close(a)), 0);
        QCOMPARE(int(Pm_Close(b)), 0);
    }

    void drainFillsEveryQueue_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("survives");
        QTest::newRow("Pm_Poll on A") << "poll" << true;
        QTest::newRow("Pm_Read on A") << "read" << true;
        QTest::newRow("no call") << "none" << false;
    }

    // B's note survives the flood only if a call on A has moved it out of the FIFO first. This
    // matters to a program with several inputs, as serving any one of them protects the others.
    void drainFillsEveryQueue()
    {
        QFETCH(QString, call);
        QFETCH(bool, survives);
        ::PortMidiStream *a = openInput(A, 1000);
        ::PortMidiStream *b = openInput(B, 1000);
        QVERIFY(a && b);
        QVERIFY(pmsim::sendShort(B, note(60, 1)));
        // Nothing moves by itself.
        QCOMPARE(pmsim::kernelFifoCells(), 1);
        PmEvent event{};
        if (call == "poll")
            QCOMPARE(int(Pm_Poll(a)), 0);
        else if (call == "read")
            QCOMPARE(Pm_Read(a, &event, 1), 0);
        QCOMPARE(pmsim::kernelFifoCells(), survives ? 0 : 1);

        // A flood empties the kernel FIFO: what already sits in B's queue is safe.
        for (int i = 0; i < 201; ++i)
            QVERIFY(pmsim::sendShort(A, numbered(i)));
        // Without a call, B's note holds one cell, so the 200th message from A overflows the FIFO.
        // The 201st is lost as well, since A must read nothing at all.
        int last = 0;
        QVERIFY(simtest::readUntilNone(a, last).isEmpty());
        QCOMPARE(int(Pm_Poll(b)), survives ? 1 : 0);
        QCOMPARE(simtest::readUntilNone(b, last),
                 survives ? QList<quint32>{ note(60, 1) } : QList<quint32>{});
        QCOMPARE(int(Pm_Close(a)), 0);
        QCOMPARE(int(Pm_Close(b)), 0);
    }

    // The first byte of a message goes into the lowest byte of the word, so 90 3C 64 becomes
    // 0x00643C90. Unused high bytes are zero.
    void packing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<quint32>>("messages");

        QTest::newRow("note on") << QByteArray::fromHex("903c64") << QList<quint32>{ 0x00643C90 };
        QTest::newRow("program change")
            << QByteArray::fromHex("c507") << QList<quint32>{ 0x000007C5 };
        // The second note has no status byte of its own on the wire; the 90 before it is filled
        // in, so each event can be read alone. Velocity 0 stays a note on.
        QTest::newRow("running status")
            << QByteArray::fromHex("903c643e00") << QList<quint32>{ 0x00643C90, 0x00003E90 };
        QTest::newRow("song position")
            << QByteArray::fromHex("f20102") << QList<quint32>{ 0x000201F2 };
        QTest::newRow("clock passes") << QByteArray::fromHex("f8") << QList<quint32>{ 0xF8 };
        QTest::newRow("active sensing filtered")
            << QByteArray::fromHex("fe903c64") << QList<quint32>{ 0x00643C90 };
        // Six bytes need two words: F0 7E 7F 09 fills the first, and 01 F7 goes into the second
        // with two zero bytes above it.
        QTest::newRow("identity request")
            << QByteArray::fromHex("f07e7f0901f7") << QList<quint32>{ 0x097F7EF0, 0x0000F701 };
        QTest::newRow("four bytes")
            << QByteArray::fromHex("f00102f7") << QList<quint32>{ 0xF70201F0 };
        QTest::newRow("empty SysEx") << QByteArray::fromHex("f0f7") << QList<quint32>{ 0x0000F7F0 };
        QTest::newRow("SysEx then note")
            << QByteArray::fromHex("f00102f7903c64") << QList<quint32>{ 0xF70201F0, 0x00643C90 };
        // The clock is taken out and delivered ahead of the SysEx it interrupted, whose words are
        // the same as in the identity request row.
        QTest::newRow("clock inside a short SysEx comes first")
            << QByteArray::fromHex("f07ef87f0901f7")
            << QList<quint32>{ 0xF8, 0x097F7EF0, 0x0000F701 };
        QTest::newRow("active sensing inside a short SysEx dropped")
            << QByteArray::fromHex("f001fe02f7") << QList<quint32>{ 0xF70201F0 };

        // 300 bytes: two ALSA chunks, packed straight through.
        {
            // 300 bytes make 75 words: F0 with three data bytes, 73 words of data, and three data
            // bytes with F7. The chunk boundary at 256 bytes falls between two words, so it leaves
            // no trace.
            QList<quint32> words{ 0x333333F0 };
            for (int i = 0; i < 73; ++i)
                words.append(0x33333333);
            words.append(0xF7333333);
            QTest::newRow("SysEx over two chunks") << simtest::sysex(300, 0x33) << words;
        }
        // A clock after the first 256 bytes lands between the chunks: packed as data.
        {
            // Without its F7 the message is exactly 256 bytes long, which gives the first 64
            // words. F8 then starts the next word as its lowest byte, 0x222222F8, instead of
            // coming out as a message of its own, and F7 is left alone in the last.
            QByteArray bytes = simtest::sysex(257, 0x11); // F0, 255 data, F7
            bytes.chop(1);
            bytes += QByteArray::fromHex("f8222222f7");
            QList<quint32> words{ 0x111111F0 };
            for (int i = 0; i < 63; ++i)
                words.append(0x11111111);
            words.append(0x222222F8);
            words.append(0x000000F7);
            QTest::newRow("clock between chunks of a long SysEx") << bytes << words;
        }
    }

    void packing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<quint32>, messages);
        ::PortMidiStream *in = openInput(A, 1000);
        QVERIFY(in);
        QVERIFY(pmsim::sendBytes(A, simtest::toVector(bytes)));
        int last = 0;
        QCOMPARE(simtest::readUntilNone(in, last), messages);
        QCOMPARE(last, 0);
        QCOMPARE(int(Pm_Close(in)), 0);
    }

    void timestamps_data()
    {
        QTest::addColumn<QList<int>>("gaps");
        QTest::newRow("steady") << QList<int>{ 10, 10, 10 };
        QTest::newRow("uneven") << QList<int>{ 0, 1, 250, 3 };
    }

    // An event carries the time at which it was sent, not the time of the read. The notes are all
    // alike, so only the timestamps tell them apart: gaps of 0, 1, 250 and 3 put them 0, 1, 251
    // and 254 after the start.
    void timestamps()
    {
        QFETCH(QList<int>, gaps);
        ::PortMidiStream *in = openInput(A, 100);
        QVERIFY(in);
        QList<int> expected;
        for (const int gap : gaps) {
            pmsim::advanceClock(gap);
            expected.append(pmsim::now());
            QVERIFY(pmsim::sendShort(A, note(60, 1)));
        }
        pmsim::advanceClock(1000); // reading later changes nothing
        QList<int> got;
        PmEvent event{};
        while (Pm_Read(in, &event, 1) == 1)
            got.append(event.timestamp);
        QCOMPARE(got, expected);
        QCOMPARE(int(Pm_Close(in)), 0);
    }

    void quietInputs_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("closeResult");
        QTest::newRow("never opened") << "unopened" << 0;
        QTest::newRow("closed") << "closed" << 0;
        QTest::newRow("vanished while open") << "vanished" << -10000;
    }

    // An input that is not open, or whose port has vanished, accepts nothing, and its traffic must
    // not show up on the other open input either.
    void quietInputs()
    {
        QFETCH(QString, state);
        QFETCH(int, closeResult);
        ::PortMidiStream *other = openInput(B, 100);
        QVERIFY(other);
        ::PortMidiStream *in = nullptr;
        if (state != "unopened") {
            in = openInput(A, 100);
            QVERIFY(in);
            QVERIFY(pmsim::sendShort(A, note(1, 1))); // queued before anything happens
        }
        if (state == "closed") {
            QCOMPARE(int(Pm_Close(in)), closeResult);
            in = nullptr;
        } else if (state == "vanished") {
            pmsim::vanish(A);
        }
        QVERIFY(!pmsim::sendShort(A, note(2, 2)));
        QVERIFY(!pmsim::sendBytes(A, simtest::toVector(QByteArray::fromHex("f00102f7"))));
        int last = 0;
        // This read also empties the shared FIFO, so in the vanished case A's first note moves
        // into A's own queue here and is read from there below.
        QVERIFY(simtest::readUntilNone(other, last).isEmpty());
        if (in) {
            // What arrived before the port went is still there; nothing after.
            QCOMPARE(simtest::readUntilNone(in, last), QList<quint32>{ note(1, 1) });
            // Closing a vanished input reports an error but still frees the stream; otherwise the
            // count in cleanup() would not be 0.
            QCOMPARE(int(Pm_Close(in)), closeResult);
            QCOMPARE(Pm_OpenInput(&in, A, nullptr, 0, nullptr, nullptr), pmHostError);
            // The variable still held the closed stream before the call, so null shows that a
            // failed open overwrites it.
            QVERIFY(!in);
        }
        QCOMPARE(int(Pm_Close(other)), 0);
    }
};

QTEST_GUILESS_MAIN(SimInputTest)
#include "tst_sim_input.moc"
