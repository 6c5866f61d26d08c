// Output through the simulated PortMidi with latency 0: bytes per status and the SysEx rules of
// PortMidi 217, as a receiver on the port sees them.

#include "SimTestSupport.h"

#include <QtTest>

using simtest::note;

namespace {

// Serves both as the port's position in the simulator and as its PortMidi id. The two agree
// because it is the first device added and is present when Pm_Initialize builds the id table.
constexpr int Out = 0;

// `length` still counts the F7 that is cut off: sysexWords(1105, fill) yields 1104 bytes, which
// fill 276 words exactly.
QList<quint32> sysexWords(int length, int fill)
{
    QByteArray bytes = simtest::sysex(length, fill);
    bytes.chop(1); // no F7: unfinished
    return simtest::packWords(bytes);
}

// `count` includes the first byte, so repeated(0xF0, 0x55, 1024) is F0 followed by 1023 bytes of
// 55.
QByteArray repeated(int first, int fill, int count)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(first));
    bytes.append(QByteArray(count - 1, static_cast<char>(fill)));
    return bytes;
}

} // namespace

// Each test row gets a fresh simulated port and an open stream from init(), writes packed words to
// it, then compares the answers with what pmsim recorded. Three places can hold bytes and explain
// most expectations: the stream's unfinished SysEx, the process-wide output buffer, and the
// receiver. A stream's sticky host error decides whether a short message is taken at all. Tests
// must close the stream themselves, because cleanup() only counts.
class SimOutputTest : public QObject
{
    Q_OBJECT

private:
    ::PortMidiStream *m_out = nullptr;

private slots:
    // The order matters: the reset also discards messages stuck in the shared buffer by an earlier
    // row, and the port must exist before Pm_Initialize, which does not rebuild the id table once
    // it has run.
    void init()
    {
        pmsim::reset();
        QCOMPARE(pmsim::addDevice("Synth", false, true), Out);
        QCOMPARE(int(Pm_Initialize()), 0);
        m_out = nullptr;
        QCOMPARE(int(Pm_OpenOutput(&m_out, Out, nullptr, 0, nullptr, nullptr, 0)), 0);
        QVERIFY(m_out);
    }

    // A failed check leaves a test before its Pm_Close, so this count then fails as well. The
    // reset in init() keeps the leftover stream away from the next row.
    void cleanup()
    {
        // Every test closes its stream.
        QCOMPARE(pmsim::openStreamCount(), 0);
    }

    void bytesPerStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("count");
        for (const int status : { 0x80, 0x9F, 0xA3, 0xB0, 0xEF, 0xF2 })
            QTest::addRow("%02X", status) << status << 3;
        for (const int status : { 0xC0, 0xDA, 0xF1, 0xF3 })
            QTest::addRow("%02X", status) << status << 2;
        for (const int status : { 0xF6, 0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF })
            QTest::addRow("%02X", status) << status << 1;
        // Undefined statuses are accepted with answer 0, yet put nothing into the output buffer.
        for (const int status : { 0xF4, 0xF5, 0xF9, 0xFD })
            QTest::addRow("%02X", status) << status << 0;
    }

    void bytesPerStatus()
    {
        QFETCH(int, status);
        QFETCH(int, count);
        // The status sits in the lowest byte. For 0x90 the word is 0x55643C90, that is 90 3C 64
        // and a fourth byte, 55, which no short message may send.
        const quint32 word = quint32(status) | 0x3C00u | 0x640000u | 0x55000000u;
        QCOMPARE(int(simtest::write(m_out, word)), 0);
        QByteArray all;
        all.append(static_cast<char>(status));
        all.append(static_cast<char>(0x3C));
        all.append(static_cast<char>(0x64));
        QCOMPARE(simtest::toBytes(pmsim::received(Out)), all.left(count));
        // Holds for the undefined statuses too: a message of zero bytes is still recorded as
        // written.
        QCOMPARE(pmsim::written(Out).size(), std::size_t(1));
        QCOMPARE(pmsim::writeCallCount(Out), 1);
        QCOMPARE(int(Pm_Close(m_out)), 0);
    }

    // Words are read from the lowest byte up, so 0x097F7EF0 is F0 7E 7F 09. Result -9994 is
    // pmBadData.
    void sysexWrites_data()
    {
        QTest::addColumn<QList<quint32>>("words");
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<QByteArray>("received");

        // The second word is 01 F7 00 00. Reading stops at the F7, so the two zeros are not sent.
        QTest::newRow("complete SysEx, two words")
            << QList<quint32>{ 0x097F7EF0, 0x0000F701 } << QList<int>{ 0, 0 }
            << QByteArray::fromHex("f07e7f0901f7");
        QTest::newRow("complete SysEx, one word")
            << QList<quint32>{ 0xF70201F0 } << QList<int>{ 0 } << QByteArray::fromHex("f00102f7");
        QTest::newRow("empty SysEx")
            << QList<quint32>{ 0x0000F7F0 } << QList<int>{ 0 } << QByteArray::fromHex("f0f7");
        QTest::newRow("F7 opening a continuation word ends it")
            << QList<quint32>{ 0x097F7EF0, 0x000000F7 } << QList<int>{ 0, 0 }
            << QByteArray::fromHex("f07e7f09f7");
        // While a SysEx is open Pm_Write does not drain, and these 8 bytes are far below the 1024
        // that would move a piece to the output buffer. Closing the stream drops them.
        QTest::newRow("nothing sent before the F7")
            << QList<quint32>{ 0x097F7EF0, 0x05040302 } << QList<int>{ 0, 0 } << QByteArray();
        QTest::newRow("SysEx then note")
            << QList<quint32>{ 0xF70201F0, note(60, 100) } << QList<int>{ 0, 0 }
            << QByteArray::fromHex("f00102f7903c64");
        // The note ends the SysEx and is itself refused. The last word then starts with 01, a data
        // byte outside any SysEx, so it is refused too.
        QTest::newRow("note during SysEx loses both")
            << QList<quint32>{ 0x097F7EF0, note(60, 100), 0x0000F701 }
            << QList<int>{ 0, -9994, -9994 } << QByteArray();
        QTest::newRow("note during SysEx, then a new SysEx goes out alone")
            << QList<quint32>{ 0x097F7EF0, note(60, 100), 0xF70201F0 } << QList<int>{ 0, -9994, 0 }
            << QByteArray::fromHex("f00102f7");
        // The interrupting F0 does not start a SysEx of its own. Its word is lost with the old
        // one, and the third word begins afresh.
        QTest::newRow("second F0, then a new SysEx goes out alone")
            << QList<quint32>{ 0x097F7EF0, 0x000201F0, 0xF70201F0 } << QList<int>{ 0, -9994, 0 }
            << QByteArray::fromHex("f00102f7");
        QTest::newRow("program change during SysEx, then a note")
            << QList<quint32>{ 0x097F7EF0, 0x000005C0, note(60, 100) } << QList<int>{ 0, -9994, 0 }
            << QByteArray::fromHex("903c64");
        QTest::newRow("second F0 clears the SysEx")
            << QList<quint32>{ 0x097F7EF0, 0x000201F0, 0x0000F703, note(60, 100) }
            << QList<int>{ 0, -9994, -9994, 0 } << QByteArray::fromHex("903c64");
        // F8 goes out once as a realtime message and once more when the whole word is fed to the
        // SysEx, which keeps the three zero bytes. Both clocks arrive first because the SysEx is
        // still waiting for its F7.
        QTest::newRow("clock during SysEx: sent twice, three zeros added")
            << QList<quint32>{ 0x097F7EF0, 0x000000F8, 0x0000F701 } << QList<int>{ 0, 0, 0 }
            << QByteArray::fromHex("f8f8f07e7f0900000001f7");
        QTest::newRow("packed clock word during SysEx: its data lands in the SysEx")
            << QList<quint32>{ 0x097F7EF0, 0x030201F8, 0x0000F701 } << QList<int>{ 0, 0, 0 }
            << QByteArray::fromHex("f8f8f07e7f0901020301f7");
        // Bad data, unlike a host error, does not stick, so the following note is sent.
        QTest::newRow("data word outside SysEx")
            << QList<quint32>{ 0x00000040, note(60, 100) } << QList<int>{ -9994, 0 }
            << QByteArray::fromHex("903c64");
        QTest::newRow("F7 outside SysEx")
            << QList<quint32>{ 0x000000F7 } << QList<int>{ -9994 } << QByteArray();
        {
            // 1104 bytes without F7: the first 1024 wait in the output buffer as one piece, the
            // rest die with the note; the piece leaves with the next drain, the next note's.
            QList<quint32> words = sysexWords(1105, 0x55);
            // All 276 words succeed: word 256 completes the 1024-byte piece, and the other 80
            // bytes stay with the stream.
            QList<int> results(words.size(), 0);
            // This refusal makes Pm_Write return before its drain, so the buffered piece does not
            // leave yet. Only the note with 62 (3E) pushes it out and follows it.
            words.append(note(60, 100));
            results.append(-9994);
            words.append(note(62, 100));
            results.append(0);
            QTest::newRow("long SysEx: a piece of 1024 bytes leaves with the next drain")
                << words << results << repeated(0xF0, 0x55, 1024) + QByteArray::fromHex("903e64");
        }
    }

    void sysexWrites()
    {
        QFETCH(QList<quint32>, words);
        QFETCH(QList<int>, results);
        QFETCH(QByteArray, received);
        QList<int> got;
        // One call per word, carrying on after refusals: within a single call Pm_Write would stop
        // at the first refused event and the later results would be missing.
        for (const quint32 word : words)
            got.append(simtest::write(m_out, word));
        QCOMPARE(got, results);
        QCOMPARE(simtest::toBytes(pmsim::received(Out)), received);

        // writes() has every call with its answer, written() the accepted ones.
        QCOMPARE(pmsim::writeCallCount(Out), int(words.size()));
        const std::vector<pmsim::Write> all = pmsim::writes(Out);
        QCOMPARE(all.size(), std::size_t(words.size()));
        QList<quint32> accepted;
        for (qsizetype i = 0; i < words.size(); ++i) {
            QCOMPARE(quint32(all[std::size_t(i)].event.message), words[i]);
            QCOMPARE(all[std::size_t(i)].result, results[i]);
            if (results[i] >= 0)
                accepted.append(words[i]);
        }
        QList<quint32> written;
        for (const PmEvent &event : pmsim::written(Out))
            written.append(quint32(event.message));
        QCOMPARE(written, accepted);
        QCOMPARE(int(Pm_Close(m_out)), 0);
    }

    void closeDuringSysex_data()
    {
        QTest::addColumn<QList<quint32>>("words");
        QTest::addColumn<QByteArray>("received");
        QTest::newRow("one word") << QList<quint32>{ 0x097F7EF0 } << QByteArray();
        QTest::newRow("several words") << sysexWords(40, 0x11) << QByteArray();
        // Of 1100 bytes, 1024 already wait in the shared buffer and outlive the stream. The
        // remaining 76 belong to the stream and go with it.
        QTest::newRow("past 1024 bytes") << sysexWords(1101, 0x22) << repeated(0xF0, 0x22, 1024);
    }

    // `received`: what the SysEx left in the output buffer, which the next drain delivers.

    void closeDuringSysex()
    {
        QFETCH(QList<quint32>, words);
        QFETCH(QByteArray, received);
        for (const quint32 word : words)
            QCOMPARE(int(simtest::write(m_out, word)), 0);
        QCOMPARE(int(Pm_Close(m_out)), 0);
        // Closing an output does not drain the buffer, so even the finished piece has not reached
        // the receiver here.
        QCOMPARE(simtest::toBytes(pmsim::received(Out)), QByteArray());

        // The next stream on the port starts clean.
        m_out = nullptr;
        QCOMPARE(int(Pm_OpenOutput(&m_out, Out, nullptr, 0, nullptr, nullptr, 0)), 0);
        QCOMPARE(int(simtest::write(m_out, note(60, 100))), 0);
        QCOMPARE(simtest::toBytes(pmsim::received(Out)), received + QByteArray::fromHex("903c64"));
        QCOMPARE(int(Pm_Close(m_out)), 0);
    }

    void vanishedOutput_data()
    {
        QTest::addColumn<QList<quint32>>("words");
        QTest::newRow("note") << QList<quint32>{ note(60, 100) };
        QTest::newRow("SysEx") << QList<quint32>{ 0x097F7EF0, 0x0000F701 };
        // The missing port is checked before the status, so F4 and 0x40 answer -10000 here instead
        // of their usual 0 and -9994.
        QTest::newRow("clock, undefined, data") << QList<quint32>{ 0xF8, 0xF4, 0x40 };
    }

    void vanishedOutput()
    {
        QFETCH(QList<quint32>, words);
        pmsim::vanish(Out);
        for (const quint32 word : words)
            QCOMPARE(int(simtest::write(m_out, word)), -10000);
        QVERIFY(pmsim::received(Out).empty());
        QVERIFY(pmsim::written(Out).empty());
        QCOMPARE(pmsim::writeCallCount(Out), int(words.size()));
        char text[PM_HOST_ERROR_MSG_LEN] = {};
        // Reading the text also clears it in the simulator, so it can be fetched once per error.
        Pm_GetHostErrorText(text, sizeof text);
        QVERIFY(text[0] != '\0');
        // The close reports the host error but still removes the stream, so the handle must not be
        // closed again.
        QCOMPARE(int(Pm_Close(m_out)), -10000);
        QCOMPARE(pmsim::openStreamCount(), 0);
        m_out = nullptr;
        // The close also marked the id as not opened. Otherwise the answer would be
        // pmInvalidDeviceId (-9999) rather than the host error.
        QCOMPARE(int(Pm_OpenOutput(&m_out, Out, nullptr, 0, nullptr, nullptr, 0)), -10000);
        QVERIFY(!m_out);
    }

    // A receiver that stops reading: the first refused write's message waits in the shared
    // buffer; the error then sticks (short writes refused, nothing sent, a one-byte message
    // still buffered) until a write with no events drains the buffer.
    void stickyWriteError()
    {
        pmsim::stallReceiver(Out, true);
        QCOMPARE(int(simtest::write(m_out, note(60, 100))), -10000);
        pmsim::stallReceiver(Out, false);
        // The receiver reads again, but the sticky error refuses the note before any drain is
        // tried. Note 62 is lost, not delayed.
        QCOMPARE(int(simtest::write(m_out, note(62, 100))), -10000);
        QCOMPARE(int(simtest::write(m_out, 0xF8)), -10000);
        QVERIFY(pmsim::received(Out).empty());
        PmEvent none{};
        // `none` is never read with length 0, but a null buffer would be answered with pmBadPtr
        // before the drain.
        QCOMPARE(int(Pm_Write(m_out, &none, 0)), 0);
        const std::vector<std::uint8_t> expected{ 0x90, 60, 100, 0xF8 };
        QCOMPARE(pmsim::received(Out), expected);
        QCOMPARE(int(simtest::write(m_out, note(64, 100))), 0);
        // Four bytes from before plus the three of note 64, which shows that the error is gone.
        QCOMPARE(pmsim::received(Out).size(), std::size_t{ 7 });
        QCOMPARE(int(Pm_Close(m_out)), 0);
    }

    // A SysEx drains the buffer at its 0xF7 and so clears the error; a flush into a receiver
    // that is still stalled keeps it.
    void stickyErrorAndSysex()
    {
        pmsim::stallReceiver(Out, true);
        QCOMPARE(int(simtest::write(m_out, note(60, 100))), -10000);
        PmEvent none{};
        QCOMPARE(int(Pm_Write(m_out, &none, 0)), -10000);
        QCOMPARE(pmsim::outputBufferMessages(), 1);
        pmsim::stallReceiver(Out, false);
        // An F0 is handled before the sticky error is looked at, so this word is accepted. Its F7
        // ends the SysEx, which lets Pm_Write drain: the stuck note leaves first, then the SysEx.
        QCOMPARE(int(simtest::write(m_out, 0xF70201F0)), 0);
        const std::vector<std::uint8_t> expected{ 0x90, 60, 100, 0xF0, 0x01, 0x02, 0xF7 };
        QCOMPARE(pmsim::received(Out), expected);
        QCOMPARE(int(simtest::write(m_out, note(62, 100))), 0);
        QCOMPARE(int(Pm_Close(m_out)), 0);
    }

    // The buffer is the process's: a message stuck for one receiver holds back every output.
    void sharedOutputBuffer()
    {
        // Close before the reset, which forgets all streams: afterwards this handle would count as
        // misuse. The reset is needed to get two ports into the id table.
        QCOMPARE(int(Pm_Close(m_out)), 0);
        pmsim::reset();
        QCOMPARE(pmsim::addDevice("Synth", false, true), 0);
        QCOMPARE(pmsim::addDevice("Other", false, true), 1);
        QCOMPARE(int(Pm_Initialize()), 0);
        ::PortMidiStream *first = nullptr;
        ::PortMidiStream *second = nullptr;
        QCOMPARE(int(Pm_OpenOutput(&first, 0, nullptr, 0, nullptr, nullptr, 0)), 0);
        QCOMPARE(int(Pm_OpenOutput(&second, 1, nullptr, 0, nullptr, nullptr, 0)), 0);
        pmsim::stallReceiver(0, true);
        QCOMPARE(int(simtest::write(first, note(60, 100))), -10000);
        // The second port is not stalled, but its note queues behind the first port's, and a drain
        // stops at the first message it cannot deliver.
        QCOMPARE(int(simtest::write(second, note(61, 100))), -10000);
        QVERIFY(pmsim::received(1).empty());
        pmsim::stallReceiver(0, false);
        PmEvent none{};
        // A drain works on the whole buffer, so flushing through the second stream also delivers
        // the first stream's note.
        QCOMPARE(int(Pm_Write(second, &none, 0)), 0);
        QCOMPARE(pmsim::received(0).size(), std::size_t{ 3 });
        QCOMPARE(pmsim::received(1).size(), std::size_t{ 3 });
        // This stream still has its sticky error, since the flush cleared only the second's.
        // Pm_Close answers 0 because it considers only whether the port has gone.
        QCOMPARE(int(Pm_Close(first)), 0);
        QCOMPARE(int(Pm_Close(second)), 0);
        m_out = nullptr;
    }
};

QTEST_GUILESS_MAIN(SimOutputTest)
#include "tst_sim_output.moc"
