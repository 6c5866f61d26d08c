// Our C++ layer over PortMidi (src/portmidi), run against the simulated PortMidi.

#include "SimTestSupport.h"

#include "portmidi/PortMidi.h"
#include "portmidi/PortMidiEvent.h"
#include "portmidi/PortMidiSession.h"
#include "portmidi/PortMidiStream.h"

#include <QtTest>

#include <array>
#include <memory>
#include <optional>
#include <vector>

using simtest::note;

namespace {

// The ids follow from the order in which init() adds the devices, so both must change together. A
// duplex device takes two ids, its output entry first.
enum Ids { In = 0, Out = 1, DuplexOut = 2, DuplexIn = 3 };

// Lets a table row choose the direction. The buffer size is used for inputs; outputs are opened
// with zeros.
std::int32_t openAs(zonvira::PortMidiStream &stream, int id, bool input, int bufferSize = 0)
{
    return input ? stream.OpenInput(id, bufferSize) : stream.OpenOutput(id, 0, 0);
}

// Gives -1 for an id without device info, so a comparison with 0 or 1 fails cleanly instead of
// following a null pointer.
int openedFlag(int id)
{
    const PmDeviceInfo *info = Pm_GetDeviceInfo(id);
    return info ? info->opened : -1;
}

// A recognisable event to put in place before a read, so that a read which leaves its argument
// untouched is noticed.
zonvira::PortMidiEvent sentinelEvent()
{
    return zonvira::PortMidiEvent(PmEvent{ static_cast<PmMessage>(0x7F7F7FF8), 4242 });
}

} // namespace

// Each test, and each row of a data table, runs between init() and cleanup(). It therefore starts
// with a fresh simulation of four device entries and a live session, and is checked for leaks and
// misuse at the end.
class PortMidiLayerTest : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that a test can end the session and start another, and so that cleanup()
    // can end it before looking at what was left behind.
    std::unique_ptr<zonvira::PortMidiSession> m_session;

private slots:
    // The simulation's state outlives a single test, so it is reset first. The devices are added
    // before the session starts, to be there when it initialises.
    void init()
    {
        pmsim::reset();
        // Misuse of a closed or unknown stream is counted here instead of aborting.
        pmsim::setAbortOnMisuse(false);
        // Comparing the returned ids with the enum stops a test at once if the numbering ever
        // shifts.
        QCOMPARE(pmsim::addDevice("Keys", true, false), int(In));
        QCOMPARE(pmsim::addDevice("Synth ", false, true), int(Out));
        QCOMPARE(pmsim::addDuplex("Thru \xc3\xbc"), int(DuplexOut));
        m_session = std::make_unique<zonvira::PortMidiSession>();
        QCOMPARE(m_session->result(), 0);
    }

    // Streams local to a test are gone by now. The session ends first because
    // terminatedWithOpenStreams() tells what was still open at that moment. The misuse count then
    // catches calls on closed or unknown streams, which init() set to be counted.
    void cleanup()
    {
        m_session.reset();
        QCOMPARE(pmsim::openStreamCount(), 0);
        QVERIFY(!pmsim::terminatedWithOpenStreams());
        QCOMPARE(pmsim::misuseCount(), 0);
    }

    void sessionInitialisesAndTerminates()
    {
        QVERIFY(pmsim::initialised());
        // Destroying the session object is what terminates PortMidi; there is no separate call.
        m_session.reset();
        QVERIFY(!pmsim::initialised());
        // A new session sees the devices again.
        m_session = std::make_unique<zonvira::PortMidiSession>();
        QCOMPARE(m_session->result(), 0);
        // Four entries from three added devices, since the duplex one counts twice.
        QCOMPARE(zonvira::PortMidi().CountDevices(), 4);
    }

    // Names have to come through unchanged, with the trailing space and the UTF-8 letter intact.
    // The last two rows sit just outside the valid ids 0 to 3.
    void deviceInfo_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("input");
        QTest::addColumn<bool>("output");
        QTest::newRow("input") << int(In) << true << QString("Keys") << true << false;
        QTest::newRow("output, trailing space kept")
            << int(Out) << true << QString("Synth ") << false << true;
        QTest::newRow("duplex output entry, UTF-8")
            << int(DuplexOut) << true << QString::fromUtf8("Thru \xc3\xbc") << false << true;
        QTest::newRow("duplex input entry")
            << int(DuplexIn) << true << QString::fromUtf8("Thru \xc3\xbc") << true << false;
        QTest::newRow("negative") << -1 << false << QString() << false << false;
        QTest::newRow("past the end") << 4 << false << QString() << false << false;
    }

    void deviceInfo()
    {
        QFETCH(int, id);
        QFETCH(bool, present);
        QFETCH(QString, name);
        QFETCH(bool, input);
        QFETCH(bool, output);
        const zonvira::PortMidi portMidi;
        QCOMPARE(portMidi.CountDevices(), 4);
        const std::optional<zonvira::PortMidiDeviceInfo> info = portMidi.DeviceInfo(id);
        QCOMPARE(info.has_value(), present);
        // The rows without a device end here, as there is nothing to look into.
        if (!info)
            return;
        QCOMPARE(info->Name(), name);
        QCOMPARE(info->HasInput(), input);
        QCOMPARE(info->HasOutput(), output);
    }

    // Different ways to end up with a stream object that holds no open stream; the object must
    // behave the same after each.
    void withoutStream_data()
    {
        QTest::addColumn<QString>("history");
        QTest::newRow("never opened") << "none";
        QTest::newRow("opened and closed") << "closed";
        QTest::newRow("open failed") << "failed";
        QTest::newRow("open failed while holding one") << "failedWhileOpen";
    }

    void withoutStream()
    {
        QFETCH(QString, history);
        zonvira::PortMidiStream stream;
        if (history == "closed") {
            QCOMPARE(stream.OpenOutput(Out, 0, 0), 0);
            stream.Close();
        } else if (history == "failed") {
            // In is an input, so opening it as an output is refused with -9999.
            QCOMPARE(stream.OpenOutput(In, 0, 0), -9999);
        } else if (history == "failedWhileOpen") {
            // The first open succeeds and the second fails. The failure must not leave the first
            // stream in place.
            QCOMPARE(stream.OpenOutput(Out, 0, 0), 0);
            QCOMPARE(stream.OpenOutput(99, 0, 0), -9999);
        }
        QVERIFY(!stream.isOpen());
        QCOMPARE(pmsim::openStreamCount(), 0);

        // Without a stream the layer answers -1 by itself. The misuse count at the end shows that
        // no closed stream was passed on to PortMidi.
        QCOMPARE(stream.Poll(), -1);
        // Starts out filled, because a failed read must empty the event and not leave an old one
        // to be taken for new.
        std::optional<zonvira::PortMidiEvent> event = sentinelEvent();
        QCOMPARE(stream.Read(event), -1);
        QVERIFY(!event.has_value());
        std::array<zonvira::PortMidiEvent, 4> events;
        QCOMPARE(stream.Read(events), -1);
        // An unchanged count shows that the write was stopped before it reached the simulated
        // device.
        const int writesBefore = pmsim::writeCallCount(Out);
        QCOMPARE(
            stream.Write(zonvira::PortMidiEvent(PmEvent{ static_cast<PmMessage>(note(60, 1)), 0 })),
            -1);
        QCOMPARE(pmsim::writeCallCount(Out), writesBefore);
        // Closing twice with nothing open must do no harm, as the two counts below confirm.
        stream.Close();
        stream.Close();
        QCOMPARE(pmsim::openStreamCount(), 0);
        QCOMPARE(pmsim::misuseCount(), 0);
    }

    // Opening the same device twice works only if the old stream is closed before the new one is
    // opened: a device that is already open answers -9999, as the "opened elsewhere" row further
    // down shows.
    void openClosesFirst_data()
    {
        QTest::addColumn<int>("firstId");
        QTest::addColumn<bool>("firstInput");
        QTest::addColumn<int>("secondId");
        QTest::addColumn<bool>("secondInput");
        QTest::newRow("input twice, same device") << int(In) << true << int(In) << true;
        QTest::newRow("output twice, same device") << int(Out) << false << int(Out) << false;
        QTest::newRow("input, then an output") << int(In) << true << int(Out) << false;
        QTest::newRow("output, then an input") << int(Out) << false << int(In) << true;
        QTest::newRow("duplex output entry, then its input entry")
            << int(DuplexOut) << false << int(DuplexIn) << true;
    }

    void openClosesFirst()
    {
        QFETCH(int, firstId);
        QFETCH(bool, firstInput);
        QFETCH(int, secondId);
        QFETCH(bool, secondInput);
        zonvira::PortMidiStream stream;
        QCOMPARE(openAs(stream, firstId, firstInput), 0);
        QCOMPARE(openAs(stream, secondId, secondInput), 0);
        QVERIFY(stream.isOpen());
        QCOMPARE(pmsim::openStreamCount(), 1);
        QCOMPARE(openedFlag(secondId), 1);
        // If both ids are the same, the flag belongs to the new stream and is 1. For In followed
        // by Out, In must be back to 0.
        QCOMPARE(openedFlag(firstId), firstId == secondId ? 1 : 0);
    }

    void destructionCloses_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("input");
        QTest::addColumn<QList<quint32>>("writes");
        QTest::newRow("input") << int(In) << true << QList<quint32>{};
        QTest::newRow("output") << int(Out) << false << QList<quint32>{ note(60, 100) };
        // The word is sent lowest byte first, as F0 7E 7F 09. There is no F7, so the SysEx is
        // still unfinished when the stream is destroyed.
        QTest::newRow("output in the middle of a SysEx")
            << int(Out) << false << QList<quint32>{ 0x097F7EF0 };
    }

    void destructionCloses()
    {
        QFETCH(int, id);
        QFETCH(bool, input);
        QFETCH(QList<quint32>, writes);
        QByteArray expected;
        {
            zonvira::PortMidiStream stream;
            QCOMPARE(openAs(stream, id, input), 0);
            for (const quint32 word : writes)
                QCOMPARE(stream.Write(
                             zonvira::PortMidiEvent(PmEvent{ static_cast<PmMessage>(word), 0 })),
                         0);
            // Taken while the stream is still open. Anything the destructor sent would make the
            // later comparison differ. For the input row both sides are empty.
            expected = simtest::toBytes(pmsim::received(Out));
            QCOMPARE(pmsim::openStreamCount(), 1);
        }
        QCOMPARE(pmsim::openStreamCount(), 0);
        QCOMPARE(openedFlag(id), 0);
        // Closing sent nothing more (an unfinished SysEx is dropped).
        QCOMPARE(simtest::toBytes(pmsim::received(Out)), expected);
    }

    // Whatever the reason for the failure, the stream object must end up holding nothing. The
    // column streamsAfter counts open streams in the whole simulation, including one that the test
    // opened outside the layer.
    void failedOpenHoldsNone_data()
    {
        QTest::addColumn<bool>("holdingOne");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("input");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("streamsAfter");
        QTest::newRow("out of range") << false << "none" << 99 << true << -9999 << 0;
        QTest::newRow("wrong direction, holding one")
            << true << "none" << int(Out) << true << -9999 << 0;
        QTest::newRow("vanished") << false << "vanished" << int(In) << true << -10000 << 0;
        // The simulated error -9995 must come back unchanged as the result of the open.
        QTest::newRow("failing once, holding one")
            << true << "fail" << int(Out) << false << -9995 << 0;
        QTest::newRow("opened elsewhere")
            << false << "openElsewhere" << int(In) << true << -9999 << 1;
    }

    void failedOpenHoldsNone()
    {
        QFETCH(bool, holdingOne);
        QFETCH(QString, problem);
        QFETCH(int, id);
        QFETCH(bool, input);
        QFETCH(int, result);
        QFETCH(int, streamsAfter);
        zonvira::PortMidiStream stream;
        // No row opens DuplexIn afterwards, so its opened flag, checked below, tells whether the
        // held stream was closed.
        if (holdingOne)
            QCOMPARE(stream.OpenInput(DuplexIn, 0), 0);
        ::PortMidiStream *elsewhere = nullptr;
        // The last case opens the device with PortMidi's own C call, so the layer's stream finds
        // it taken by a stream it knows nothing about.
        if (problem == "vanished")
            pmsim::vanish(id);
        else if (problem == "fail")
            pmsim::failNextOpen(id, -9995);
        else if (problem == "openElsewhere")
            QCOMPARE(int(Pm_OpenInput(&elsewhere, id, nullptr, 0, nullptr, nullptr)), 0);
        QCOMPARE(openAs(stream, id, input), result);
        QVERIFY(!stream.isOpen());
        QCOMPARE(pmsim::openStreamCount(), streamsAfter);
        QCOMPARE(openedFlag(DuplexIn), 0);
        // The layer does not own this stream, so the test closes it; otherwise cleanup() would
        // find it open.
        if (elsewhere)
            QCOMPARE(int(Pm_Close(elsewhere)), 0);
    }

    // The column readsBefore is how many reads go ahead of the one that is checked. In the last
    // two rows three events meet a buffer of one: the second read reports the overflow with -9996,
    // and the third finds nothing.
    void readEmptiesEvent_data()
    {
        QTest::addColumn<int>("bufferSize");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("readsBefore");
        QTest::addColumn<int>("result");
        QTest::newRow("nothing waiting") << 8 << 0 << 0 << 0;
        QTest::newRow("event waiting") << 8 << 1 << 0 << 1;
        QTest::newRow("second event waiting") << 8 << 2 << 1 << 1;
        QTest::newRow("overflow pending") << 1 << 3 << 1 << -9996;
        QTest::newRow("overflow just reported") << 1 << 3 << 2 << 0;
    }

    void readEmptiesEvent()
    {
        QFETCH(int, bufferSize);
        QFETCH(int, sent);
        QFETCH(int, readsBefore);
        QFETCH(int, result);
        zonvira::PortMidiStream stream;
        QCOMPARE(stream.OpenInput(In, bufferSize), 0);
        for (int i = 0; i < sent; ++i) {
            // The clock moves on by 7 before each event, which gives every event its own time: 7,
            // 14 and so on.
            pmsim::advanceClock(7);
            QVERIFY(pmsim::sendShort(In, note(60 + i, 100)));
        }
        std::optional<zonvira::PortMidiEvent> event;
        for (int i = 0; i < readsBefore; ++i)
            stream.Read(event);
        // Filled again after the earlier reads, so that an empty event below can only be the work
        // of the read under test.
        event = sentinelEvent();
        QCOMPARE(stream.Read(event), result);
        // Only an answer of 1 comes with an event; both 0 and an error leave it empty.
        QCOMPARE(event.has_value(), result == 1);
        if (event) {
            QCOMPARE(event->Status(), 0x90);
            QCOMPARE(event->Data1(), 60 + readsBefore);
            QCOMPARE(event->Data2(), 100);
            // With one read before, this is the second event: key 61 at time 14.
            QCOMPARE(event->When, 7 * (readsBefore + 1));
        }
    }

    // Several events a read: in order, as many as wait and no more than the span holds, or
    // PortMidi's overflow answer.
    void readsSeveralEvents_data()
    {
        QTest::addColumn<int>("bufferSize");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QList<int>>("results");
        QTest::newRow("fewer waiting than asked") << 8 << 3 << 4 << QList<int>{ 3, 0 };
        QTest::newRow("more waiting than asked") << 8 << 6 << 4 << QList<int>{ 4, 2, 0 };
        // One read hands over at most 64 events, however large the span. Of the 70 sent, 6 are
        // left for the second read.
        QTest::newRow("more asked than one read takes") << 100 << 70 << 100 << QList<int>{ 64, 6 };
        // After three events the overflow is reported in place of more data, and then the stream
        // is empty: the other events sent are not delivered.
        QTest::newRow("overflow reached") << 4 << 6 << 3 << QList<int>{ 3, -9996, 0 };
    }

    void readsSeveralEvents()
    {
        QFETCH(int, bufferSize);
        QFETCH(int, sent);
        QFETCH(int, asked);
        QFETCH(QList<int>, results);
        zonvira::PortMidiStream stream;
        QCOMPARE(stream.OpenInput(In, bufferSize), 0);
        for (int i = 0; i < sent; ++i)
            QVERIFY(pmsim::sendShort(In, note(i, 100)));
        std::vector<zonvira::PortMidiEvent> events(static_cast<std::size_t>(asked));
        // Counts on across reads, so the keys must continue without a gap or a repeat. For results
        // of 4 and 2 the reads hold keys 0 to 3 and then 4 and 5. A result of 0 or below skips the
        // inner loop.
        int next = 0;
        for (const int expected : results) {
            QCOMPARE(stream.Read(events), expected);
            for (int i = 0; i < expected; ++i)
                QCOMPARE(events[static_cast<std::size_t>(i)].Data1(), next++);
        }
    }

    void writePassesEvent_data()
    {
        QTest::addColumn<quint32>("message");
        QTest::addColumn<int>("when");
        QTest::addColumn<QByteArray>("received");
        // The status is in the lowest byte: 0x00643C90 goes out as 90 3C 64.
        QTest::newRow("note") << quint32(0x00643C90) << 12 << QByteArray::fromHex("903c64");
        // A program change is two bytes long, so C3 05 goes out and the upper half of the word
        // does not, although the event handed to PortMidi still carries it.
        QTest::newRow("program change, junk above")
            << quint32(0x55AA05C3) << 0 << QByteArray::fromHex("c305");
        QTest::newRow("clock") << quint32(0xF8) << -5 << QByteArray::fromHex("f8");
    }

    void writePassesEvent()
    {
        QFETCH(quint32, message);
        QFETCH(int, when);
        QFETCH(QByteArray, received);
        zonvira::PortMidiStream stream;
        QCOMPARE(stream.OpenOutput(Out, 0, 0), 0);
        QCOMPARE(
            stream.Write(zonvira::PortMidiEvent(PmEvent{ static_cast<PmMessage>(message), when })),
            0);
        // Two views of the same write: the event as PortMidi was given it, with its time, and the
        // bytes that reached the device. A negative time has to pass unchanged too.
        const std::vector<PmEvent> written = pmsim::written(Out);
        QCOMPARE(written.size(), std::size_t(1));
        QCOMPARE(quint32(written.front().message), message);
        QCOMPARE(written.front().timestamp, when);
        QCOMPARE(simtest::toBytes(pmsim::received(Out)), received);
    }

    // Each setter replaces its own byte and leaves the other three alone. The value is cut to its
    // low 8 bits: 0x1F0 is stored as F0, and -1 as FF.
    void eventSetters_data()
    {
        QTest::addColumn<quint32>("initial");
        QTest::addColumn<int>("which"); // 0 status, 1 data1, 2 data2
        QTest::addColumn<int>("value");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("status") << quint32(0xAABBCCDD) << 0 << 0x90 << quint32(0xAABBCC90);
        QTest::newRow("status, wide value")
            << quint32(0xAABBCCDD) << 0 << 0x1F0 << quint32(0xAABBCCF0);
        QTest::newRow("status, negative") << quint32(0xAABBCCDD) << 0 << -1 << quint32(0xAABBCCFF);
        QTest::newRow("data1") << quint32(0xAABBCCDD) << 1 << 0x3C << quint32(0xAABB3CDD);
        QTest::newRow("data1, wide value")
            << quint32(0xAABBCCDD) << 1 << 0x17F << quint32(0xAABB7FDD);
        QTest::newRow("data2, zero") << quint32(0xAABBCCDD) << 2 << 0 << quint32(0xAA00CCDD);
        // 0x280 becomes 80, which shows that 8 bits are kept and not the 7 of a MIDI data byte.
        QTest::newRow("data2, wide value")
            << quint32(0xAABBCCDD) << 2 << 0x280 << quint32(0xAA80CCDD);
        QTest::newRow("top byte kept") << quint32(0x12000000) << 0 << 0x90 << quint32(0x12000090);
    }

    void eventSetters()
    {
        QFETCH(quint32, initial);
        QFETCH(int, which);
        QFETCH(int, value);
        QFETCH(quint32, expected);
        zonvira::PortMidiEvent event(PmEvent{ static_cast<PmMessage>(initial), 31337 });
        if (which == 0)
            event.setStatus(value);
        else if (which == 1)
            event.setData1(value);
        else
            event.setData2(value);
        QCOMPARE(event.message, expected);
        QCOMPARE(event.When, 31337);
        // The matching getter has to return the stored byte as a number from 0 to 255, so for -1
        // it gives 255.
        const int read = which == 0 ? event.Status() : which == 1 ? event.Data1() : event.Data2();
        QCOMPARE(read, value & 0xFF);
        // Converting back must lose nothing, neither the top byte of the message nor the time.
        const PmEvent raw = event.toPmEvent();
        QCOMPARE(quint32(raw.message), expected);
        QCOMPARE(raw.timestamp, 31337);
    }
};

// Runs under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(PortMidiLayerTest)
#include "tst_portmidi_layer.moc"
