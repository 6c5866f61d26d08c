// The simulated PortMidi's device table, initialisation and opening, held to how PortMidi 217
// behaves on ALSA.

#include "SimTestSupport.h"

#include <QtTest>

#include <cstring>

namespace {

// The ids are positions in the order init() adds the devices, and they equal the PortMidi ids
// because no port is missing when the table is built. A duplex device takes two ids, output first,
// so "Through" is 2 as an output and 3 as an input. A device added ahead of these would shift the
// numbers the data rows rely on.
enum Ids { KeysIn = 0, SynthOut = 1, ThroughOut = 2, ThroughIn = 3 };

// Buffer size 0 gives an input the default queue of 256 events. Callers cast the result to int to
// compare it with the plain numbers in the data rows: -10000 is a host error, -9999 an invalid
// device id, -9995 a bad pointer.
PmError openAs(::PortMidiStream **stream, int id, bool input)
{
    return input ? Pm_OpenInput(stream, id, nullptr, 0, nullptr, nullptr)
                 : Pm_OpenOutput(stream, id, nullptr, 0, nullptr, nullptr, 0);
}

// Fetching the text also clears it, so a second call gives an empty string until another host
// error occurs.
std::string takeHostError()
{
    char text[PM_HOST_ERROR_MSG_LEN] = {};
    Pm_GetHostErrorText(text, sizeof text);
    return text;
}

} // namespace

// Each test runs once per row of its _data() function, on a fresh simulation with the same four
// table entries. PortMidi is still uninitialised when a test starts, so each test decides when, or
// through which call, initialisation happens.
class SimOpenTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row. The reset drops streams, counters and settings left
    // by the previous row, including the abort-on-misuse switch, which goes back to on. Devices
    // have to be added before Pm_Initialize, which copies the ports present at that moment into
    // the table.
    void init()
    {
        pmsim::reset();
        QCOMPARE(pmsim::addDevice("Keys", true, false), int(KeysIn));
        QCOMPARE(pmsim::addDevice("Synth", false, true), int(SynthOut));
        QCOMPARE(pmsim::addDuplex("Through"), int(ThroughOut));
    }

    // In vanishId, failId and preOpenId, -1 means the step is skipped; in id it is a real
    // argument. The rows also fix the order of the checks in an open: id range, direction, already
    // open, armed failure, vanished port.
    void openChecks_data()
    {
        QTest::addColumn<bool>("initialise");
        QTest::addColumn<int>("vanishId");
        QTest::addColumn<int>("failId");
        QTest::addColumn<int>("failCode");
        QTest::addColumn<int>("preOpenId");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("input");
        QTest::addColumn<int>("expected");
        // Differs from expected where the cause goes away (not initialised, already open, a single
        // failure) and equals it where the cause stays (bad id, wrong direction, vanished port).
        QTest::addColumn<int>("nextOpen"); // after closing everything and initialising

        QTest::newRow("before initialisation")
            << false << -1 << -1 << 0 << -1 << int(KeysIn) << true << -9999 << 0;
        QTest::newRow("input, fine")
            << true << -1 << -1 << 0 << -1 << int(KeysIn) << true << 0 << 0;
        QTest::newRow("output, fine")
            << true << -1 << -1 << 0 << -1 << int(SynthOut) << false << 0 << 0;
        QTest::newRow("duplex output entry")
            << true << -1 << -1 << 0 << -1 << int(ThroughOut) << false << 0 << 0;
        QTest::newRow("duplex input entry")
            << true << -1 << -1 << 0 << -1 << int(ThroughIn) << true << 0 << 0;
        QTest::newRow("negative id") << true << -1 << -1 << 0 << -1 << -1 << true << -9999 << -9999;
        // The table holds ids 0 to 3, so 4 is the first one out of range.
        QTest::newRow("id past the end")
            << true << -1 << -1 << 0 << -1 << 4 << false << -9999 << -9999;
        QTest::newRow("input opened as output")
            << true << -1 << -1 << 0 << -1 << int(KeysIn) << false << -9999 << -9999;
        QTest::newRow("output opened as input")
            << true << -1 << -1 << 0 << -1 << int(SynthOut) << true << -9999 << -9999;
        // A duplex port is two entries with one direction each, so id 2 refuses input although the
        // device as a whole can do both.
        QTest::newRow("duplex output entry as input")
            << true << -1 << -1 << 0 << -1 << int(ThroughOut) << true << -9999 << -9999;
        QTest::newRow("duplex input entry as output")
            << true << -1 << -1 << 0 << -1 << int(ThroughIn) << false << -9999 << -9999;
        QTest::newRow("already open")
            << true << -1 << -1 << 0 << int(KeysIn) << int(KeysIn) << true << -9999 << 0;
        // The port goes after initialisation, so its entry stays in the table and the id is still
        // valid; the failure is a host error instead of -9999. Initialising again changes nothing
        // while PortMidi is initialised, so the next open fails the same way.
        QTest::newRow("vanished input")
            << true << int(KeysIn) << -1 << 0 << -1 << int(KeysIn) << true << -10000 << -10000;
        QTest::newRow("vanished output")
            << true << int(SynthOut) << -1 << 0 << -1 << int(SynthOut) << false << -10000 << -10000;
        QTest::newRow("failing once, host error")
            << true << -1 << int(KeysIn) << -10000 << -1 << int(KeysIn) << true << -10000 << 0;
        // A failure with a code other than -10000 leaves no host error text.
        QTest::newRow("failing once, bad pointer")
            << true << -1 << int(SynthOut) << -9995 << -1 << int(SynthOut) << false << -9995 << 0;
        QTest::newRow("wrong direction checked before vanished")
            << true << int(KeysIn) << -1 << 0 << -1 << int(KeysIn) << false << -9999 << -9999;
        // The refused open does not use up the armed failure. Once the first stream is closed, the
        // next open gets past the opened check and meets it: -9999 first, then -10000.
        QTest::newRow("already open checked before failing")
            << true << -1 << int(KeysIn) << -10000 << int(KeysIn) << int(KeysIn) << true << -9999
            << -10000;
        QTest::newRow("out of range with another failing")
            << true << -1 << int(KeysIn) << -10000 << -1 << 7 << true << -9999 << -9999;
    }

    // The preparations run in a fixed order: initialise, vanish, open the first stream, arm the
    // failure. The open under test follows, then everything is closed and the same open is tried
    // again.
    void openChecks()
    {
        QFETCH(bool, initialise);
        QFETCH(int, vanishId);
        QFETCH(int, failId);
        QFETCH(int, failCode);
        QFETCH(int, preOpenId);
        QFETCH(int, id);
        QFETCH(bool, input);
        QFETCH(int, expected);
        QFETCH(int, nextOpen);

        if (initialise)
            QCOMPARE(int(Pm_Initialize()), 0);
        if (vanishId >= 0)
            pmsim::vanish(vanishId);
        ::PortMidiStream *first = nullptr;
        // This has to come before failNextOpen(), or the preparatory open would use up the failure
        // meant for the open under test.
        if (preOpenId >= 0)
            QCOMPARE(int(openAs(&first, preOpenId, preOpenId == KeysIn || preOpenId == ThroughIn)),
                     0);
        if (failId >= 0)
            pmsim::failNextOpen(failId, failCode);
        // Drops older text, so that the check after the open sees only what that open left.
        takeHostError();

        // The handle starts out non-null, so a failed open passes only if it really sets the
        // handle to null. The address is never meant to be used as a stream.
        int sentinel = 0;
        ::PortMidiStream *stream = &sentinel;
        QCOMPARE(int(openAs(&stream, id, input)), expected);
        QCOMPARE(stream == nullptr, expected != 0);
        // For "already open" this is 1 + 0, for a plain success 0 + 1: a refused open must not
        // leave a stream behind.
        QCOMPARE(pmsim::openStreamCount(), (first ? 1 : 0) + (expected == 0 ? 1 : 0));
        QCOMPARE(takeHostError().empty(), expected != -10000);

        if (stream)
            QCOMPARE(int(Pm_Close(stream)), 0);
        if (first)
            QCOMPARE(int(Pm_Close(first)), 0);
        // In the "before initialisation" row this is the first initialisation, which is why
        // nextOpen is 0 there. In the others it succeeds without rebuilding the table.
        QCOMPARE(int(Pm_Initialize()), 0);
        stream = &sentinel;
        QCOMPARE(int(openAs(&stream, id, input)), nextOpen);
        QCOMPARE(stream == nullptr, nextOpen != 0);
        if (stream)
            QCOMPARE(int(Pm_Close(stream)), 0);
        QCOMPARE(pmsim::openStreamCount(), 0);
    }

    void reopenAfterClose_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("input");
        QTest::newRow("input") << int(KeysIn) << true;
        QTest::newRow("output") << int(SynthOut) << false;
        QTest::newRow("duplex output entry") << int(ThroughOut) << false;
        QTest::newRow("duplex input entry") << int(ThroughIn) << true;
    }

    // Three rounds, because a close that left the opened flag set would only show at the following
    // open, as -9999.
    void reopenAfterClose()
    {
        QFETCH(int, id);
        QFETCH(bool, input);
        QCOMPARE(int(Pm_Initialize()), 0);
        // The pointer leads into the device table, which stays in place until Pm_Terminate, so one
        // fetch is enough to watch opened change from 0 to 1 and back.
        const PmDeviceInfo *info = Pm_GetDeviceInfo(id);
        QVERIFY(info);
        QList<::PortMidiStream *> handles;
        for (int round = 0; round < 3; ++round) {
            ::PortMidiStream *stream = nullptr;
            QCOMPARE(int(openAs(&stream, id, input)), 0);
            QVERIFY(stream);
            // Handles are counted up in steps of 16 and not reused, so the three rounds give h, h
            // + 16 and h + 32. That is how a closed handle can be told from a live one.
            QVERIFY(!handles.contains(stream));
            handles.append(stream);
            QCOMPARE(info->opened, 1);
            QCOMPARE(pmsim::openStreamCount(), 1);
            QCOMPARE(int(Pm_Close(stream)), 0);
            QCOMPARE(info->opened, 0);
            QCOMPARE(pmsim::openStreamCount(), 0);
        }
    }

    // The ids are plain numbers here, which also pins ThroughIn to 3, a value init() does not
    // compare.
    void deviceTable_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("input");
        QTest::addColumn<bool>("output");
        QTest::newRow("plain input") << 0 << true << QByteArray("Keys") << true << false;
        QTest::newRow("plain output") << 1 << true << QByteArray("Synth") << false << true;
        QTest::newRow("duplex, output first")
            << 2 << true << QByteArray("Through") << false << true;
        QTest::newRow("duplex, then input") << 3 << true << QByteArray("Through") << true << false;
        QTest::newRow("negative") << -1 << false << QByteArray() << false << false;
        QTest::newRow("one past the end") << 4 << false << QByteArray() << false << false;
        QTest::newRow("far past the end") << 1000 << false << QByteArray() << false << false;
    }

    void deviceTable()
    {
        QFETCH(int, id);
        QFETCH(bool, present);
        QFETCH(QByteArray, name);
        QFETCH(bool, input);
        QFETCH(bool, output);
        // Two plain devices plus two entries for the duplex one. This call also initialises
        // PortMidi, which nothing before it has done.
        QCOMPARE(Pm_CountDevices(), 4);
        const PmDeviceInfo *info = Pm_GetDeviceInfo(id);
        QCOMPARE(info != nullptr, present);
        if (!info)
            return;
        QCOMPARE(QByteArray(info->name), name);
        QCOMPARE(QByteArray(info->interf), QByteArray("ALSA"));
        QCOMPARE(info->input != 0, input);
        QCOMPARE(info->output != 0, output);
        QCOMPARE(info->opened, 0);
    }

    // The meaning of result depends on the call: a device count, 1 for a non-null info pointer, or
    // an error code from an open.
    void implicitInitialisation_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("initialises");
        QTest::addColumn<int>("result");
        QTest::newRow("Pm_CountDevices") << "count" << true << 4;
        QTest::newRow("Pm_GetDeviceInfo") << "info" << true << 1;
        QTest::newRow("Pm_OpenInput") << "openInput" << false << -9999;
        QTest::newRow("Pm_OpenOutput") << "openOutput" << false << -9999;
    }

    // The two queries initialise PortMidi by themselves; the two opens refuse with -9999 and leave
    // it uninitialised.
    void implicitInitialisation()
    {
        QFETCH(QString, call);
        QFETCH(bool, initialises);
        QFETCH(int, result);
        QVERIFY(!pmsim::initialised());
        int answer = 0;
        ::PortMidiStream *stream = nullptr;
        if (call == "count")
            answer = Pm_CountDevices();
        else if (call == "info")
            answer = Pm_GetDeviceInfo(KeysIn) ? 1 : 0;
        else if (call == "openInput")
            answer = Pm_OpenInput(&stream, KeysIn, nullptr, 0, nullptr, nullptr);
        else
            answer = Pm_OpenOutput(&stream, SynthOut, nullptr, 0, nullptr, nullptr, 0);
        QCOMPARE(answer, result);
        QCOMPARE(pmsim::initialised(), initialises);
    }

    void deviceSetFixedAtInitialisation_data()
    {
        QTest::addColumn<bool>("initialiseAgain");
        QTest::addColumn<bool>("terminateFirst");
        QTest::addColumn<int>("count");
        QTest::newRow("no new initialisation") << false << false << 4;
        QTest::newRow("Pm_Initialize while initialised") << true << false << 4;
        QTest::newRow("Pm_Terminate, Pm_Initialize") << true << true << 5;
    }

    // A port added later gets its position at once, but enters the table only when the table is
    // built again, after Pm_Terminate.
    void deviceSetFixedAtInitialisation()
    {
        QFETCH(bool, initialiseAgain);
        QFETCH(bool, terminateFirst);
        QFETCH(int, count);
        QCOMPARE(int(Pm_Initialize()), 0);
        QCOMPARE(Pm_CountDevices(), 4);
        QCOMPARE(pmsim::addDevice("Late", true, false), 4);
        // Terminating has to come first, since Pm_Initialize does nothing while PortMidi is
        // initialised.
        if (terminateFirst)
            QCOMPARE(int(Pm_Terminate()), 0);
        if (initialiseAgain)
            QCOMPARE(int(Pm_Initialize()), 0);
        QCOMPARE(Pm_CountDevices(), count);
        QCOMPARE(Pm_GetDeviceInfo(4) != nullptr, count == 5);
    }

    // Each row leaves at most one stream open, so the test can pick the leftover handle by seeing
    // which of the two is set.
    void terminate_data()
    {
        QTest::addColumn<bool>("openInput");
        QTest::addColumn<bool>("openOutput");
        QTest::addColumn<bool>("closeFirst");
        QTest::addColumn<bool>("flagged");
        QTest::newRow("nothing open") << false << false << false << false;
        QTest::newRow("both closed before") << true << true << true << false;
        QTest::newRow("input left open") << true << false << false << true;
        QTest::newRow("output left open") << false << true << false << true;
    }

    void terminate()
    {
        QFETCH(bool, openInput);
        QFETCH(bool, openOutput);
        QFETCH(bool, closeFirst);
        QFETCH(bool, flagged);
        QCOMPARE(int(Pm_Initialize()), 0);
        ::PortMidiStream *in = nullptr;
        ::PortMidiStream *out = nullptr;
        if (openInput)
            QCOMPARE(int(openAs(&in, KeysIn, true)), 0);
        if (openOutput)
            QCOMPARE(int(openAs(&out, SynthOut, false)), 0);
        if (closeFirst) {
            if (in)
                QCOMPARE(int(Pm_Close(in)), 0);
            if (out)
                QCOMPARE(int(Pm_Close(out)), 0);
        }
        // Taken before Pm_Terminate, which marks open streams as orphaned but keeps them in the
        // count.
        const int stillOpen = pmsim::openStreamCount();
        QCOMPARE(int(Pm_Terminate()), 0);
        QVERIFY(!pmsim::initialised());
        QCOMPARE(pmsim::terminatedWithOpenStreams(), flagged);
        // Terminating closes nothing.
        QCOMPARE(pmsim::openStreamCount(), stillOpen);
        if (flagged) {
            // With the default setting, closing an orphaned stream would abort the whole test
            // program. The reset in init() restores the default for the next row.
            pmsim::setAbortOnMisuse(false);
            QCOMPARE(int(Pm_Close(in ? in : out)), -9995);
            QCOMPARE(pmsim::misuseCount(), 1);
        }
    }

    // A null stream or one of the wrong direction just answers -9995. A handle that belongs to no
    // live stream answers the same and also counts as a misuse.
    void badStreams_data()
    {
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("misuses");
        QTest::newRow("NULL, poll") << "null"
                                    << "poll" << -9995 << 0;
        QTest::newRow("NULL, read") << "null"
                                    << "read" << -9995 << 0;
        QTest::newRow("NULL, write") << "null"
                                     << "write" << -9995 << 0;
        QTest::newRow("NULL, close") << "null"
                                     << "close" << -9995 << 0;
        QTest::newRow("output, poll") << "output"
                                      << "poll" << -9995 << 0;
        QTest::newRow("output, read") << "output"
                                      << "read" << -9995 << 0;
        QTest::newRow("input, write") << "input"
                                      << "write" << -9995 << 0;
        // The closed stream was an output, yet polling it counts as a misuse: the handle is looked
        // up before the direction is checked.
        QTest::newRow("closed, poll") << "closed"
                                      << "poll" << -9995 << 1;
        QTest::newRow("closed, read") << "closed"
                                      << "read" << -9995 << 1;
        QTest::newRow("closed, write") << "closed"
                                       << "write" << -9995 << 1;
        QTest::newRow("closed, close again") << "closed"
                                             << "close" << -9995 << 1;
        QTest::newRow("not a stream, poll") << "foreign"
                                            << "poll" << -9995 << 1;
    }

    void badStreams()
    {
        QFETCH(QString, stream);
        QFETCH(QString, call);
        QFETCH(int, result);
        QFETCH(int, misuses);
        // Has to be set before the bad call, as a misuse would otherwise end the process.
        pmsim::setAbortOnMisuse(false);
        QCOMPARE(int(Pm_Initialize()), 0);
        ::PortMidiStream *in = nullptr;
        ::PortMidiStream *out = nullptr;
        QCOMPARE(int(openAs(&in, KeysIn, true)), 0);
        QCOMPARE(int(openAs(&out, SynthOut, false)), 0);
        int foreign = 0;
        ::PortMidiStream *target = nullptr;
        if (stream == "output") {
            target = out;
        } else if (stream == "input") {
            target = in;
        } else if (stream == "closed") {
            QCOMPARE(int(Pm_Close(out)), 0);
            target = out;
            // Keeps the clean-up below from closing the same stream twice, which would answer
            // -9995.
            out = nullptr;
        } else if (stream == "foreign") {
            target = &foreign;
        }
        // A well-formed note, so that a refused write can only be due to the stream and not to the
        // data.
        PmEvent event{ static_cast<PmMessage>(simtest::note(60, 100)), 0 };
        int answer = 0;
        if (call == "poll")
            answer = Pm_Poll(target);
        else if (call == "read")
            answer = Pm_Read(target, &event, 1);
        else if (call == "write")
            answer = Pm_Write(target, &event, 1);
        else
            answer = Pm_Close(target);
        QCOMPARE(answer, result);
        QCOMPARE(pmsim::misuseCount(), misuses);
        QVERIFY(pmsim::written(SynthOut).empty());
        // The input was opened normally and must still close normally after the bad call.
        QCOMPARE(int(Pm_Close(in)), 0);
        if (out)
            QCOMPARE(int(Pm_Close(out)), 0);
        QCOMPARE(pmsim::openStreamCount(), 0);
    }

    void errorText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("exact"); // empty: only the form is known
        QTest::newRow("invalid device id") << -9999 << QByteArray("PortMidi: `Invalid device ID'");
        QTest::newRow("host error") << -10000 << QByteArray();
        QTest::newRow("bad pointer") << -9995 << QByteArray();
        QTest::newRow("buffer overflow") << -9996 << QByteArray();
        QTest::newRow("bad data") << -9994 << QByteArray();
    }

    // Checks the wrapping that the texts share, a backquote before the message and an apostrophe
    // after it, then the exact wording where the row gives one.
    void errorText()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, exact);
        const QByteArray text(Pm_GetErrorText(static_cast<PmError>(code)));
        QVERIFY2(text.startsWith("PortMidi: `") && text.endsWith("'"), text.constData());
        if (!exact.isEmpty())
            QCOMPARE(text, exact);
        // Each code has its own text.
        for (const int other : { -10000, -9999, -9996, -9995, -9994 }) {
            if (other != code)
                QVERIFY(text != QByteArray(Pm_GetErrorText(static_cast<PmError>(other))));
        }
    }
};

// Runs the tests without a GUI, so no display is needed. The moc file has to be included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SimOpenTest)
#include "tst_sim_open.moc"
