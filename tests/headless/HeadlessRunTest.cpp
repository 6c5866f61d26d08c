// The headless run on the simulated PortMidi: what it prints, what reaches the output, and that
// it leaves nothing open or half-started whichever way it ends.
#include "headless/HeadlessRun.h"
#include "platform/StopSignals.h"

#include "engine/PumpStepper.h"
#include "portmidi/SimTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <initializer_list>

using namespace zonvira;

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(static_cast<char>(value));
    return result;
}

QByteArray received(int outputDevice)
{
    return simtest::toBytes(pmsim::received(outputDevice));
}

void send(int inputDevice, const QByteArray &data)
{
    QVERIFY(pmsim::sendBytes(inputDevice, simtest::toVector(data)));
}

CommandLine headless(QList<InputChoice> inputs, std::optional<QString> output, bool quiet = false,
                     int waitSeconds = 0)
{
    CommandLine commandLine;
    commandLine.mode = CommandLine::Mode::Headless;
    commandLine.inputs = std::move(inputs);
    commandLine.output = std::move(output);
    commandLine.quiet = quiet;
    commandLine.waitSeconds = waitSeconds;
    return commandLine;
}

// A headless run whose pump runs only when the test says, with its output lines kept.
struct Rig
{
    explicit Rig(const CommandLine &commandLine, const StoredPrefs &saved = {},
                 const QString &savedClockFrom = {}, const QList<SavedRoute> &savedRoutes = {})
        : run(
            commandLine, { saved, savedClockFrom, savedRoutes },
            [this](const QString &line) { out.append(line); },
            [this](const QString &text) { err.append(text); }, stepper.driver())
    {
    }

    // One pass of the run's pump, then what it did printed, as one tick of the run's cadence.
    void step()
    {
        stepper.pass();
        run.session().deliver();
    }

    QStringList out;
    QStringList err;
    PumpStepper stepper;
    HeadlessRun run;
};

// Nothing open, PortMidi terminated, and never terminated under an open stream.
bool allClosed()
{
    return pmsim::openStreamCount() == 0 && !pmsim::initialised()
        && !pmsim::terminatedWithOpenStreams();
}

} // namespace

class HeadlessRunTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        pmsim::reset();
        m_synth = pmsim::addDevice("Synth", false, true);
        m_keys = pmsim::addDevice("Keys", true, false);
        m_pads = pmsim::addDevice("Pads", true, false);
    }

    void routesAndPrintsTheStatusLines()
    {
        Rig rig(headless({ { "Keys", "3" }, { "Pads", "" } }, QStringLiteral("Synth")));
        rig.run.begin();
        QVERIFY(rig.run.isRouting());
        QCOMPARE(rig.out,
                 QStringList({ "Opened output Synth with error 0", "Opened input Keys with error 0",
                               "Opened input Pads with error 0" }));
        QCOMPARE(rig.err, QStringList());

        send(m_pads, bytes({ 0xB5, 7, 127 }));
        send(m_keys, bytes({ 0x90, 60, 100 }));
        rig.step();
        QCOMPARE(rig.out.mid(3),
                 QStringList({ "Device: 0 Keys  Message: 9  Ch: 0   Data1: 60   Data2: 100",
                               "Device: 1 Pads  Message: 11  Ch: 5   Data1: 7   Data2: 127" }));
        // Keys leaves on channel 3, Pads with its own.
        QCOMPARE(received(m_synth), bytes({ 0x93, 60, 100, 0xB5, 7, 127 }));

        rig.run.end();
        QCOMPARE(rig.run.exitCode(), 0);
        QVERIFY(allClosed());
        QCOMPARE(rig.out.size(), 5); // ending writes no line
    }

    void quietPrintsOnlyTheOpenLines()
    {
        Rig rig(headless({ { "Keys", "0" } }, QStringLiteral("Synth"), true));
        rig.run.begin();
        send(m_keys, bytes({ 0x9F, 1, 2, 0xC4, 9 }));
        rig.step();
        QCOMPARE(received(m_synth), bytes({ 0x90, 1, 2, 0xC0, 9 }));
        QCOMPARE(
            rig.out,
            QStringList({ "Opened output Synth with error 0", "Opened input Keys with error 0" }));
    }

    // Where nobody tells of devices, a synth unplugged is noticed by its refusing every write
    // at two looks of the clock in a row: the devices are read anew, which says it has gone and
    // drops what PortMidi held for it, and once it is back it gets nothing late.
    void outputThatKeepsRefusingIsLookedForAgain()
    {
        Rig rig(headless({ { "Keys", "" } }, QStringLiteral("Synth"), true));
        rig.run.begin();
        send(m_keys, bytes({ 0x90, 60, 100 }));
        rig.step();
        rig.run.session().lookByTheClock(); // writes go out: nothing to look for
        pmsim::vanish(m_synth);
        send(m_keys, bytes({ 0x90, 61, 100 }));
        rig.step();
        // Refusing once may be a synth that is busy for a moment.
        rig.run.session().lookByTheClock();
        QCOMPARE(rig.out.size(), 2);
        rig.run.session().lookByTheClock();
        QCOMPARE(rig.out.mid(2),
                 QStringList({ "Output Synth disconnected: nothing is sent until it is back" }));
        pmsim::reappear(m_synth);
        rig.run.session().lookByTheClock();
        // The note the gone synth never took is said as not sent, not pretended routed.
        QCOMPARE(rig.out.mid(3),
                 QStringList({ "(1 messages not sent: the output did not take them)",
                               "Output Synth reconnected" }));
        send(m_keys, bytes({ 0x90, 62, 100 }));
        rig.step();
        QCOMPARE(received(m_synth), bytes({ 0x90, 60, 100, 0x90, 62, 100 }));
        rig.run.end();
        QVERIFY(allClosed());
    }

    // An input that brought more than its queue holds lost MIDI: said even when quiet.
    void quietStillSaysAnInputLostMidi()
    {
        Rig rig(headless({ { "Keys", "" } }, QStringLiteral("Synth"), true));
        rig.run.begin();
        // A dump far larger than the input's queue, each part as much as the room the kernel
        // gives the program's client holds, read only after the queue is full.
        pmsim::setKernelFifoCapacity(2000);
        send(m_keys, bytes({ 0xF0 }));
        for (int i = 0; i < 2; ++i) {
            send(m_keys, QByteArray(38000, 0x11));
            rig.step();
        }
        for (int i = 0; i < 20; ++i)
            rig.step();
        QCOMPARE(rig.out.mid(2),
                 QStringList({ "(input 0 Keys: more arrived than its queue holds; what did not fit "
                               "was lost)" }));
    }

    // --hide-clock: Clock and Active Sensing get no line but are routed; the end says how many
    // lines were left out.
    void hideClockLeavesOutOnlyTheLines()
    {
        CommandLine commandLine = headless({ { "Keys", "" } }, QStringLiteral("Synth"));
        commandLine.hideClock = true;
        Rig rig(commandLine);
        rig.run.begin();
        send(m_keys, bytes({ 0xF8, 0x90, 60, 100, 0xF8, 0xFA, 0xF8, 0xFC }));
        rig.step();
        QCOMPARE(received(m_synth), bytes({ 0xF8, 0x90, 60, 100, 0xF8, 0xFA, 0xF8, 0xFC }));
        QCOMPARE(rig.out.mid(2),
                 QStringList({ "Device: 0 Keys  Message: 9  Ch: 0   Data1: 60   Data2: 100",
                               "Device: 0 Keys  Message: 15  Ch: 10   Data1: 0   Data2: 0",
                               "Device: 0 Keys  Message: 15  Ch: 12   Data1: 0   Data2: 0" }));
        send(m_keys, bytes({ 0xF8 }));
        rig.step();
        rig.run.end();
        QCOMPARE(received(m_synth).count(static_cast<char>(0xF8)), 4);
        QCOMPARE(rig.out.mid(5), QStringList({ "(4 clock lines hidden)" }));
        QCOMPARE(rig.run.exitCode(), 0);
    }

    void endClosesTheSysExAndReleasesTheNotes()
    {
        Rig rig(headless({ { "Keys", "" }, { "Pads", "2" } }, QStringLiteral("Synth")));
        rig.run.begin();
        send(m_pads, bytes({ 0x90, 60, 100 }));
        rig.step();
        // Longer than one ALSA chunk: the first 256 bytes arrive, the rest never does.
        const QByteArray sysexHead = simtest::sysex(300).left(299);
        send(m_keys, sysexHead);
        rig.step();

        rig.run.end();
        QCOMPARE(rig.run.exitCode(), 0);
        QCOMPARE(received(m_synth),
                 bytes({ 0x92, 60, 100 }) + sysexHead.left(256) + bytes({ 0xF7, 0x92, 60, 0 }));
        QVERIFY(allClosed());
        rig.run.end(); // once ended, nothing more happens
        QCOMPARE(received(m_synth).size(), 3 + 256 + 4);
    }

    void stopSignalsEndTheRunAndHangupDoesNot_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void stopSignalsEndTheRunAndHangupDoesNot()
    {
        QFETCH(int, signalNumber);
        Rig rig(headless({ { "Keys", "1" } }, QStringLiteral("Synth")));
        StopSignals stopSignals;
        QVERIFY2(stopSignals.isValid(), qPrintable(stopSignals.errorText()));
        connect(&stopSignals, &StopSignals::stopRequested, &rig.run, &HeadlessRun::end);
        rig.run.begin();
        send(m_keys, bytes({ 0x90, 64, 90 }));
        rig.step();

        // Were SIGHUP not ignored, it would end this very process.
        std::raise(SIGHUP);
        QTest::qWait(50);
        QVERIFY(rig.run.isRouting());

        std::raise(signalNumber);
        QTRY_VERIFY(rig.run.exitCode().has_value());
        QCOMPARE(*rig.run.exitCode(), 0);
        QCOMPARE(received(m_synth), bytes({ 0x91, 64, 90, 0x91, 64, 0 }));
        QVERIFY(allClosed());
    }

    // SIGUSR1, as main() connects it: the output is silenced, the line says what went, and the
    // run goes on.
    void usr1PanicsAndTheRunGoesOn()
    {
        Rig rig(headless({ { "Keys", "" }, { "Pads", "2" } }, QStringLiteral("Synth"), true));
        StopSignals stopSignals;
        QVERIFY2(stopSignals.isValid(), qPrintable(stopSignals.errorText()));
        connect(&stopSignals, &StopSignals::stopRequested, &rig.run, &HeadlessRun::end);
        connect(&stopSignals, &StopSignals::panicRequested, &rig.run, &HeadlessRun::panic);
        rig.run.begin();
        send(m_keys, bytes({ 0x90, 60, 100, 0xB0, 64, 127, 0xE0, 0x00, 0x60 }));
        send(m_pads, bytes({ 0x90, 36, 90 }));
        rig.step();
        const QByteArray before = received(m_synth);

        std::raise(SIGUSR1);
        const QString line = QStringLiteral("Panic: 2 notes, 1 pedal, bend on 1 channel "
                                            "released; all notes and sound off on 16 channels");
        QTRY_VERIFY((rig.step(), rig.out.contains(line)));
        QVERIFY(rig.run.isRouting());
        QByteArray panic = bytes({ 0x90, 60, 0, 0x92, 36, 0, 0xB0, 64, 0, 0xE0, 0x00, 0x40 });
        for (int channel = 0; channel < 16; ++channel)
            panic += bytes({ 0xB0 | channel, 120, 0, 0xB0 | channel, 123, 0 });
        QCOMPARE(received(m_synth).mid(before.size()).toHex(' '), panic.toHex(' '));

        send(m_keys, bytes({ 0x90, 62, 100 }));
        rig.step();
        QVERIFY(received(m_synth).endsWith(bytes({ 0x90, 62, 100 })));
        std::raise(SIGTERM);
        QTRY_COMPARE(rig.run.exitCode(), 0);
        QVERIFY(received(m_synth).endsWith(bytes({ 0x90, 62, 0 })));
        QVERIFY(allClosed());
    }

    // Two inputs with clock and transport: with --clock-from only that one's reach the synth
    // and get lines; without, both do, and a line says so once.
    void clockFromRoutesOneInputsClock_data()
    {
        QTest::addColumn<QString>("clockFrom");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QStringList>("lines");
        const QString keysStart = QStringLiteral("Device: 0 Keys  Message: 15  Ch: 10   Data1: 0   "
                                                 "Data2: 0");
        const QString keysClock = QStringLiteral("Device: 0 Keys  Message: 15  Ch: 8   Data1: 0   "
                                                 "Data2: 0");
        const QString padsClock = QStringLiteral("Device: 1 Pads  Message: 15  Ch: 8   Data1: 0   "
                                                 "Data2: 0");
        const QString padsNote = QStringLiteral("Device: 1 Pads  Message: 9  Ch: 0   Data1: 36   "
                                                "Data2: 90");
        QTest::newRow("from Pads")
            << "Pads" << bytes({ 0xF8, 0x90, 36, 90 }) << QStringList{ padsClock, padsNote };
        QTest::newRow("from both")
            << "" << bytes({ 0xFA, 0xF8, 0xF8, 0x90, 36, 90 })
            << QStringList{ keysStart, keysClock, padsClock, padsNote,
                            "(clock from Keys and Pads: the output hears both; take it from one "
                            "with Clock from, or --clock-from)" };
    }
    void clockFromRoutesOneInputsClock()
    {
        QFETCH(QString, clockFrom);
        QFETCH(QByteArray, received);
        QFETCH(QStringList, lines);
        CommandLine commandLine
            = headless({ { "Keys", "" }, { "Pads", "" } }, QStringLiteral("Synth"));
        commandLine.clockFrom = clockFrom;
        Rig rig(commandLine);
        rig.run.begin();
        send(m_keys, bytes({ 0xFA, 0xF8 }));
        send(m_pads, bytes({ 0xF8, 0x90, 36, 90 }));
        rig.step();
        QCOMPARE(::received(m_synth).toHex(' '), received.toHex(' '));
        QCOMPARE(rig.out.mid(3), lines);
    }

    void savedChoiceIsUsedAndNeverWritten()
    {
        const QTemporaryDir config;
        QVERIFY(config.isValid());
        const QString path = QDir(config.path()).filePath(QStringLiteral("ZonviraPrefs"));
        // Pads before Keys, Keys twice: the window ticks rows in device order, and Keys shows
        // the channel text of its last entry.
        const StoredPrefs stored{ "Synth", { "Pads", "Keys", "Keys" }, { "", "1", "4" } };
        QCOMPARE(savePrefsFile(path, stored), SaveResult::Saved);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        Rig rig(headless({}, {}), loadPrefsFile(path));
        rig.run.begin();
        QCOMPARE(rig.out,
                 QStringList({ "Opened output Synth with error 0", "Opened input Keys with error 0",
                               "Opened input Pads with error 0" }));
        send(m_keys, bytes({ 0x80, 1, 1 }));
        rig.step();
        QCOMPARE(received(m_synth), bytes({ 0x84, 1, 1 }));
        rig.run.end();

        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(QDir(config.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{ "ZonviraPrefs" });
    }

    void givenInputsKeepTheSavedOutput()
    {
        const int other = pmsim::addDevice("Other Synth", false, true);
        Rig rig(headless({ { "Pads", "7" } }, {}),
                StoredPrefs{ "Other Synth", { "Keys" }, { "" } });
        rig.run.begin();
        QCOMPARE(rig.out,
                 QStringList({ "Opened output Other Synth with error 0",
                               "Opened input Pads with error 0" }));
        send(m_pads, bytes({ 0x90, 5, 5 }));
        rig.step();
        QCOMPARE(received(other), bytes({ 0x97, 5, 5 }));
        QCOMPARE(received(m_synth), QByteArray());
    }

    void refusedBeforeAnythingOpens_data()
    {
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");

        QTest::newRow("no input") << QStringList() << "Synth" << 4 << "no input chosen";
        QTest::newRow("no output") << QStringList{ "Keys" } << "" << 4 << "no output chosen";
        QTest::newRow("output not there")
            << QStringList{ "Keys" } << "Drum Synth" << 3
            << "no output device is called \"Drum Synth\"\nthe outputs there are:\n  \"Synth\"";
        QTest::newRow("input not there")
            << QStringList{ "Keys", "Piano" } << "Synth" << 3
            << "no input device is called \"Piano\"\nthe inputs there are:\n  \"Keys\"\n  "
               "\"Pads\"";
        QTest::newRow("an output is no input")
            << QStringList{ "Synth" } << "Synth" << 3 << "no input device is called \"Synth\"";
    }

    void refusedBeforeAnythingOpens()
    {
        QFETCH(QStringList, inputs);
        QFETCH(QString, output);
        QFETCH(int, exitCode);
        QFETCH(QString, error);

        QList<InputChoice> given;
        for (const QString &name : inputs)
            given.append({ name, QString() });
        Rig rig(headless(given, output.isEmpty() ? std::nullopt : std::optional(output)));
        QSignalSpy finished(&rig.run, &HeadlessRun::finished);
        rig.run.begin();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), exitCode);
        QCOMPARE(rig.run.exitCode(), exitCode);
        QCOMPARE(rig.err.size(), 1);
        QVERIFY2(rig.err.constFirst().contains(error), qPrintable(rig.err.constFirst()));
        QCOMPARE(rig.out, QStringList());
        QVERIFY(allClosed());
        QCOMPARE(pmsim::writeCallCount(m_synth), 0);
    }

    void failedOpenClosesWhatOpened_data()
    {
        QTest::addColumn<QString>("failing"); // the device whose open fails
        QTest::addColumn<QStringList>("openLines");

        QTest::newRow("output") << "Synth"
                                << QStringList{ "Opened output Synth with error -10000",
                                                "Opened input Keys with error 0",
                                                "Opened input Pads with error 0" };
        QTest::newRow("last input")
            << "Pads"
            << QStringList{ "Opened output Synth with error 0", "Opened input Keys with error 0",
                            "Opened input Pads with error -10000" };
    }

    void failedOpenClosesWhatOpened()
    {
        QFETCH(QString, failing);
        QFETCH(QStringList, openLines);
        pmsim::failNextOpen(failing == u"Synth" ? m_synth : m_pads, pmHostError);
        Rig rig(headless({ { "Keys", "" }, { "Pads", "" } }, QStringLiteral("Synth")));
        rig.run.begin();
        QCOMPARE(rig.out, openLines);
        QCOMPARE(rig.run.exitCode(), 1);
        QVERIFY(!rig.run.isRouting());
        QVERIFY(allClosed());
        QCOMPARE(rig.err,
                 QStringList({ "a device could not be opened, so nothing is routed:\n  "
                               + openLines.filter(QStringLiteral("-10000")).constFirst() }));
    }

    // An input naming the output's own port is left out, not refused: the run goes on with
    // the others (it used to end with status 1, as if an open had failed).
    void inputThatIsTheOutputIsLeftOut()
    {
        const int through = pmsim::addDuplex("Through");
        Rig rig(headless({ { "Through", "" }, { "Keys", "" } }, QStringLiteral("Through")));
        rig.run.begin();
        QCOMPARE(rig.out,
                 QStringList({ "Opened output Through with error 0",
                               "Not routed input Through: it is the output as well",
                               "Opened input Keys with error 0" }));
        QVERIFY(rig.run.isRouting());
        send(m_keys, bytes({ 0x90, 60, 100 }));
        rig.step();
        QCOMPARE(received(through), bytes({ 0x90, 60, 100 }));
        rig.run.end();
        QCOMPARE(rig.run.exitCode(), 0);
        QVERIFY(allClosed());
    }

    void waitLooksAgainUntilTheDevicesAreThere()
    {
        Rig rig(headless({ { "Keys", "" }, { "Drums", "9" } }, QStringLiteral("Late Synth"), false,
                         3600));
        rig.run.begin();
        QVERIFY(rig.run.isWaiting());
        QCOMPARE(rig.run.exitCode(), std::nullopt);
        QCOMPARE(rig.err, QStringList({ "waiting up to 3600 s for \"Drums\", \"Late Synth\"" }));
        // Between two looks PortMidi is down, so that the next look sees new devices.
        QVERIFY(!pmsim::initialised());

        const int drums = pmsim::addDevice("Drums", true, false);
        rig.run.lookForDevices();
        QVERIFY(rig.run.isWaiting());
        QVERIFY(!pmsim::initialised());
        QCOMPARE(rig.err.size(), 1); // told once

        const int late = pmsim::addDevice("Late Synth", false, true);
        rig.run.lookForDevices();
        QVERIFY(!rig.run.isWaiting());
        QVERIFY(rig.run.isRouting());
        QCOMPARE(
            rig.out,
            QStringList({ "Opened output Late Synth with error 0", "Opened input Keys with error 0",
                          "Opened input Drums with error 0" }));
        send(drums, bytes({ 0x90, 36, 127 }));
        rig.step();
        QCOMPARE(received(late), bytes({ 0x99, 36, 127 }));
        rig.run.end();
        QVERIFY(allClosed());
    }

    void waitEndsWhenTheTimeIsUp()
    {
        Rig rig(headless({ { "Drums", "" } }, QStringLiteral("Synth"), false, 1));
        rig.run.begin();
        QVERIFY(rig.run.isWaiting());
        // The looks go on by themselves, about once a second, until the second is over.
        QTRY_VERIFY_WITH_TIMEOUT(rig.run.exitCode().has_value(), 20000);
        QCOMPARE(*rig.run.exitCode(), 3);
        QCOMPARE(rig.err.size(), 2);
        QVERIFY(rig.err.at(1).startsWith(QLatin1String("no input device is called \"Drums\"")));
        QVERIFY(allClosed());
    }

    void signalWhileWaitingEndsAtOnce()
    {
        Rig rig(headless({ { "Drums", "" } }, QStringLiteral("Synth"), false, 3600));
        rig.run.begin();
        QVERIFY(rig.run.isWaiting());
        rig.run.end();
        QCOMPARE(rig.run.exitCode(), 0);
        QVERIFY(!rig.run.isWaiting());
        QVERIFY(allClosed());
        rig.run.lookForDevices(); // a look after the end finds nothing to do
        QVERIFY(allClosed());
        QCOMPARE(rig.out, QStringList());
    }

private:
    int m_synth = -1;
    int m_keys = -1;
    int m_pads = -1;
};

QTEST_GUILESS_MAIN(HeadlessRunTest)
#include "HeadlessRunTest.moc"
