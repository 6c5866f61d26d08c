/*
 * Presses Start, Stop and Clear in the real window over simulated MIDI ports, then checks the log
 * lines, the enabled controls and the exact bytes that reach the output. A test adds its devices,
 * opens the window, ticks rows and types channels, and starts the run. It then feeds bytes to an
 * input, and rig.step() carries them to the output and the log. One test runs on the MIDI thread
 * instead, so it waits for results rather than stepping. The ids returned for devices address the
 * simulated ports, while row numbers address the lists, and the two differ as soon as outputs and
 * inputs are mixed.
 */
#include "WindowRig.h"

#include "ui/DeviceList.h"
#include "ui/StatusLogView.h"

#include <QAbstractItemView>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace zonvira;

namespace {

// Whether each control takes the user's changes: the buttons and the Status list enabled, the
// lists enabled and not read-only.
struct EnabledStates
{
    // The order matters: the tests fill this by position, so { true, false, true, true, true, true
    // } means that only Stop is disabled. A field moved here would silently change what each
    // expected value says.
    bool start, stop, inputs, outputs, status, send;
    // QCOMPARE needs an equality operator; the defaulted one compares all the fields, so one wrong
    // control fails the whole comparison.
    bool operator==(const EnabledStates &) const = default;
};

// During a run a list can stay enabled, so that it scrolls, and yet refuse ticks; isEnabled()
// alone would not tell that state from an idle one.
bool takesChanges(QTableWidget *list)
{
    // The cast is unchecked, so the table passed in must really be a DeviceList, as the window's
    // input and output lists are.
    return list->isEnabled() && !static_cast<DeviceList *>(list)->isReadOnly();
}

// Reads the live widgets at each call, so call it again after each Start or Stop; an earlier
// result does not follow the window.
EnabledStates enabledStates(Window1 &w)
{
    return { w.PushButtonStart()->isEnabled(),      w.PushButtonStop()->isEnabled(),
             takesChanges(w.ListboxInputDevices()), takesChanges(w.ListboxOutputDevices()),
             w.ListboxStatus()->isEnabled(),        w.PushButtonSend()->isEnabled() };
}

} // namespace

// Qt Test calls each private slot as a test, and one with a matching _data slot once for each row.
// Each test builds its own WindowRig on the stack, so no ticks, log lines or open streams are
// meant to carry over from one to the next.
class RunTest : public QObject
{
    Q_OBJECT

private slots:
    // Follows the controls and the stream count through idle, running, stopped and running again,
    // so that something left over from the first run would show in the second.
    void startOpensStopCloses()
    {
        WindowRig rig;
        const int synth = WindowRig::output("Synth");
        WindowRig::input("Keys");
        WindowRig::input("Pads");
        Window1 &w = rig.open();
        // Before the first run the Status list and Send are already enabled; only Stop is not.
        QCOMPARE(enabledStates(w), EnabledStates({ true, false, true, true, true, true }));
        tick(w.ListboxOutputDevices(), 0);
        tick(w.ListboxInputDevices(), 0);
        tick(w.ListboxInputDevices(), 1);

        w.PushButtonStart()->click();
        QVERIFY(w.isRunning);
        // The output is opened before the inputs, and the inputs follow in row order.
        QCOMPARE(logLines(w),
                 QStringList({ "Opened output Synth with error 0", "Opened input Keys with error 0",
                               "Opened input Pads with error 0" }));
        QCOMPARE(enabledStates(w), EnabledStates({ false, true, false, false, true, true }));
        // One output and two inputs.
        QCOMPARE(pmsim::openStreamCount(), 3);

        w.PushButtonStop()->click();
        QVERIFY(!w.isRunning);
        QCOMPARE(logLines(w).size(), 3); // Stop writes nothing
        // Not the same as the idle state at the beginning: after a Stop the Status list and Send
        // are disabled too.
        QCOMPARE(enabledStates(w), EnabledStates({ true, false, true, true, false, false }));
        QCOMPARE(pmsim::openStreamCount(), 0);
        QVERIFY(!w.session().engine().isRunning());
        QCOMPARE(w.session().engine().inputStreamCount(), 0);

        // A new run opens everything afresh, below the old lines, with the settings of its
        // own Start.
        tick(w.ListboxInputDevices(), 1, false);
        w.PushButtonStart()->click();
        // mid(3) skips the three lines of the first run. Pads was unticked in between, so it must
        // not be opened again.
        QCOMPARE(
            logLines(w).mid(3),
            QStringList({ "Opened output Synth with error 0", "Opened input Keys with error 0" }));
        // Device 1 is Keys: ids count from 0 in the order the devices were added, and Synth came
        // first.
        sendToInput(1, { 0x90, 60, 100 });
        rig.step();
        QCOMPARE(received(synth), bytes({ 0x90, 60, 100 }));
    }

    // As the program runs: the MIDI thread forwards by itself, Timer1 moves the rows into the
    // log, a key goes out through the thread, and Stop releases what still sounds.
    void threadedRunThroughTheWindow()
    {
        WindowRig rig;
        const int synth = WindowRig::output("Synth");
        const int keys = WindowRig::input("Keys");
        Window1 &w = rig.open(WindowRig::OnMidiThread);
        // Channel 2 turns the incoming 0x90 into 0x92, which later tells the input's note from the
        // one played in the window.
        typeChannel(w, 0, "2");
        startRun(w, 0, { 0 });
        sendToInput(keys, { 0x90, 60, 100 });
        // The bytes arrive from another thread, so the check has to be retried until they are
        // there; a plain QCOMPARE would race with it.
        QTRY_COMPARE(received(synth), bytes({ 0x92, 60, 100 }));
        // Two open lines and the event.
        QTRY_COMPARE(logLines(w).size(), 3);
        QCOMPARE(logLines(w).last(),
                 QStringLiteral("Device: 0 Keys  Message: 9  Ch: 0   Data1: 60   Data2: 100"));
        // A note from the window goes out on channel 0; the channel typed for the input row does
        // not apply to it.
        w.SendMidiNote(64, 90);
        QTRY_COMPARE(received(synth), bytes({ 0x92, 60, 100, 0x90, 64, 90 }));
        w.PushButtonStop()->click();
        // Checked without waiting, so the releases must be out by the time click() returns. Both
        // are Note Ons with velocity 0, which MIDI treats as Note Offs: first the window's 64 on
        // channel 0, then the input's 60 on channel 2, where it was sent and not where it came in.
        QCOMPARE(received(synth), bytes({ 0x92, 60, 100, 0x90, 64, 90, 0x90, 64, 0, 0x92, 60, 0 }));
        QCOMPARE(pmsim::openStreamCount(), 0);
    }

    // A run needs no device at all: the engine runs with no stream open, the log stays empty, and
    // the controls change as in any other run.
    void startWithNothingTicked()
    {
        WindowRig rig;
        WindowRig::output("Synth");
        WindowRig::input("Keys");
        Window1 &w = rig.open();
        w.PushButtonStart()->click();
        QVERIFY(w.isRunning);
        QVERIFY(logLines(w).isEmpty());
        QVERIFY(w.session().engine().isRunning() && !w.session().engine().outputIsOpen());
        QCOMPARE(pmsim::openStreamCount(), 0);
        QCOMPARE(enabledStates(w), EnabledStates({ false, true, false, false, true, true }));
    }

    // Ticking the second of two outputs with the same name opens both in turn, and the later one
    // stays. The first must receive nothing.
    void twoOutputsOfOneNameLastWins()
    {
        WindowRig rig;
        const int first = WindowRig::output("Synth");
        const int second = WindowRig::output("Synth");
        WindowRig::input("Keys");
        Window1 &w = rig.open();
        startRun(w, 1, { 0 });
        QCOMPARE(
            logLines(w),
            QStringList({ "Opened output Synth with error 0", "Opened output Synth with error 0",
                          "Opened input Keys with error 0" }));
        QCOMPARE(pmsim::openStreamCount(), 2); // the first output was closed again at once
        // Device 2 is Keys, after the two outputs. A program change has one data byte, so two
        // bytes are expected at the output, not three.
        sendToInput(2, { 0xC0, 5 });
        rig.step();
        QCOMPARE(received(first), QByteArray());
        QCOMPARE(received(second), bytes({ 0xC0, 5 }));
    }

    // An open that fails does not stop Start, which goes on to the remaining devices and logs
    // PortMidi's error code for each.
    void failedOpensAreLoggedAndTheRunGoesOn()
    {
        WindowRig rig;
        const int synth = WindowRig::output("Synth");
        const int keys = WindowRig::input("Keys");
        const int pads = WindowRig::input("Pads");
        // Set before Start, since the failure applies to the next open of that device. pmHostError
        // is -10000 and pmBadPtr is -9995, the numbers expected in the log.
        pmsim::failNextOpen(synth, pmHostError);
        pmsim::failNextOpen(keys, pmBadPtr);
        Window1 &w = rig.open();
        startRun(w, 0, { 0, 1 });
        QCOMPARE(logLines(w),
                 QStringList({ "Opened output Synth with error -10000",
                               "Opened input Keys with error -9995",
                               "Opened input Pads with error 0" }));
        // If the failed input were left out, Pads would move to place 0 and its messages would be
        // logged under the wrong number and label.
        QCOMPARE(w.session().engine().inputStreamCount(), 2); // the failed one keeps its place

        sendToInput(pads, { 0x90, 64, 1 });
        rig.step();
        // Pads is still stream 1; with no output open the message is logged and goes nowhere.
        QCOMPARE(logLines(w).mid(3),
                 QStringList({ "Device: 1 Pads  Message: 9  Ch: 0   Data1: 64   Data2: 1" }));
        QCOMPARE(pmsim::writeCallCount(synth), 0);
    }

    // Each row gives the incoming bytes, the text in the channel cell, the log line and the bytes
    // sent. The log shows the message as it came in: with 0xB5 and channel 0 forced, the line says
    // Ch: 5 while 0xB0 goes out.
    void pump_data()
    {
        QTest::addColumn<QByteArray>("incoming");
        QTest::addColumn<QString>("channelText");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("sent");

        const QByteArray note = bytes({ 0x90, 0x3C, 0x64 });
        const QString noteLine
            = QStringLiteral("Device: 0 Keys  Message: 9  Ch: 0   Data1: 60   Data2: 100");
        // The log splits any status byte into its two halves, so 0xF8 reads as message 15, channel
        // 8, although a clock has no channel.
        const QString clockLine
            = QStringLiteral("Device: 0 Keys  Message: 15  Ch: 8   Data1: 0   Data2: 0");
        QTest::newRow("empty text keeps") << note << "" << noteLine << note;
        QTest::newRow("3 forces") << note << "3" << noteLine << bytes({ 0x93, 0x3C, 0x64 });
        QTest::newRow("0 forces the first channel")
            << bytes({ 0xB5, 0x07, 0x7F }) << "0"
            << "Device: 0 Keys  Message: 11  Ch: 5   Data1: 7   Data2: 127"
            << bytes({ 0xB0, 0x07, 0x7F });
        QTest::newRow("16 means the last channel")
            << bytes({ 0x9F, 0x3C, 0x64 }) << "16"
            << "Device: 0 Keys  Message: 9  Ch: 15   Data1: 60   Data2: 100"
            << bytes({ 0x9F, 0x3C, 0x64 });
        // Channels run from 0 to 15, so a larger number is held at 15: 0x90 becomes 0x9F.
        QTest::newRow("300 means the last channel")
            << note << "300" << noteLine << bytes({ 0x9F, 0x3C, 0x64 });
        // A negative number acts like an empty cell, not like channel 0.
        QTest::newRow("-4 keeps") << note << "-4" << noteLine << note;
        // The low half of 0xF8 is part of the message type. Forcing channel 2 onto it would send
        // 0xF2, a different message.
        QTest::newRow("clock passes a forced input")
            << bytes({ 0xF8 }) << "2" << clockLine << bytes({ 0xF8 });
        QTest::newRow("clock passes") << bytes({ 0xF8 }) << "" << clockLine << bytes({ 0xF8 });
        QTest::newRow("pitch bend forced")
            << bytes({ 0xE1, 0x00, 0x40 }) << "9"
            << "Device: 0 Keys  Message: 14  Ch: 1   Data1: 0   Data2: 64"
            << bytes({ 0xE9, 0x00, 0x40 });
    }
    void pump()
    {
        QFETCH(QByteArray, incoming);
        QFETCH(QString, channelText);
        QFETCH(QString, line);
        QFETCH(QByteArray, sent);

        WindowRig rig;
        const int synth = WindowRig::output("Synth");
        const int keys = WindowRig::input("Keys");
        Window1 &w = rig.open();
        tick(w.ListboxOutputDevices(), 0);
        tick(w.ListboxInputDevices(), 0);
        typeChannel(w, 0, channelText);
        w.PushButtonStart()->click();
        // Counted after Start, so that the comparison below sees only what the message itself
        // added.
        const int openLines = w.statusLog()->count();

        pmsim::sendBytes(keys, { incoming.cbegin(), incoming.cend() });
        rig.step();
        QCOMPARE(logLines(w).mid(openLines), QStringList{ line });
        QCOMPARE(received(synth), sent);
    }

    // A forced SysEx passes whole: its words are not channel messages.
    void sysexPassesAForcedInput()
    {
        WindowRig rig;
        const int synth = WindowRig::output("Synth");
        const int keys = WindowRig::input("Keys");
        Window1 &w = rig.open();
        tick(w.ListboxOutputDevices(), 0);
        tick(w.ListboxInputDevices(), 0);
        typeChannel(w, 0, QStringLiteral("3"));
        w.PushButtonStart()->click();
        // PortMidi carries SysEx four bytes to an event, so these six make two events: F0 7E 7F
        // 09, then 01 F7. The second does not begin with F0, so it must be known as part of a
        // SysEx from the one before.
        const QByteArray sysex = bytes({ 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 });
        pmsim::sendBytes(keys, { sysex.cbegin(), sysex.cend() });
        rig.step();
        QCOMPARE(received(synth), sysex);
        QCOMPARE(w.statusLog()->count(), 2 + 2); // two open lines, one line per event
    }

    // One step empties the first input before it turns to the next. Pads was sent first, yet both
    // Keys messages go out and are logged ahead of it, each input keeping its own order.
    void inputsAreDrainedInOrder()
    {
        WindowRig rig;
        const int synth = WindowRig::output("Synth");
        const int keys = WindowRig::input("Keys");
        const int pads = WindowRig::input("Pads");
        Window1 &w = rig.open();
        startRun(w, 0, { 0, 1 });

        sendToInput(pads, { 0x91, 1, 1 });
        sendToInput(keys, { 0x90, 2, 2 });
        sendToInput(keys, { 0x90, 3, 3 });
        rig.step();
        QCOMPARE(received(synth), bytes({ 0x90, 2, 2, 0x90, 3, 3, 0x91, 1, 1 }));
        QCOMPARE(logLines(w).mid(3),
                 QStringList({ "Device: 0 Keys  Message: 9  Ch: 0   Data1: 2   Data2: 2",
                               "Device: 0 Keys  Message: 9  Ch: 0   Data1: 3   Data2: 3",
                               "Device: 1 Pads  Message: 9  Ch: 1   Data1: 1   Data2: 1" }));
    }

    // A burst of 150 messages at one instant (more than a queue of 100 held) arrives whole,
    // and the input goes on delivering afterwards.
    void burstArrivesWhole()
    {
        WindowRig rig;
        const int synth = WindowRig::output("Synth");
        const int keys = WindowRig::input("Keys");
        Window1 &w = rig.open();
        startRun(w, 0, { 0 });

        // The remainder keeps the data byte within 7 bits: the values run from 0 to 127, then from
        // 0 to 21.
        for (int i = 0; i < 150; ++i)
            sendToInput(keys, { 0xB0, 1, i % 128 });
        rig.step();
        QCOMPARE(static_cast<int>(pmsim::written(synth).size()), 150);
        // A step with nothing waiting must send nothing again; the total of 151 below would show a
        // repeat.
        rig.step();

        sendToInput(keys, { 0x90, 60, 1 });
        rig.step();
        QCOMPARE(received(synth).right(3), bytes({ 0x90, 60, 1 }));
        QCOMPARE(static_cast<int>(pmsim::written(synth).size()), 151);
    }

    // A receiver that stops reading: the window shows a line for each message only once it has
    // gone out, and says how many were dropped while it did not read, in a line or two (when
    // it starts, then at most once a second and at Stop), not one a tick.
    void messagesNotSentAreCountedNotShown()
    {
        WindowRig rig;
        const int synth = WindowRig::output("Synth");
        const int keys = WindowRig::input("Keys");
        Window1 &w = rig.open();
        startRun(w, 0, { 0 });
        const int openLines = static_cast<int>(logLines(w).size());

        // Stalled only after Start, so the output opens normally and its open line is already
        // counted in openLines.
        pmsim::stallReceiver(synth, true);
        constexpr int kMessages = 10000;
        for (int i = 0; i < kMessages; ++i) {
            sendToInput(keys, { 0xB0, 1, i % 128 });
            // One step for every 100 messages makes 100 steps while the receiver is stalled,
            // enough to tell a line or two from one a tick.
            if (i % 100 == 99)
                rig.step();
        }
        // Not even the message in PortMidi's buffer has a line: it has not gone out.
        for (const QString &line : logLines(w).mid(openLines))
            QVERIFY2(!line.startsWith(QStringLiteral("Device: ")), qPrintable(line));
        // Once the receiver reads again, what was still held can go out and get its lines. The
        // first message, with Data2 0, must be among them.
        pmsim::stallReceiver(synth, false);
        for (int i = 0; i < 1000; ++i)
            rig.step();
        QVERIFY(logLines(w).contains(
            QStringLiteral("Device: 0 Keys  Message: 11  Ch: 0   Data1: 1   Data2: 0")));
        // Stop comes before the counting because it can write the last count of unsent messages;
        // without it the sum below could fall short.
        w.PushButtonStop()->click();

        const QString notSent = QStringLiteral(" messages not sent: the output did not take them)");
        int eventLines = 0;
        int notSentLines = 0;
        int unsent = 0;
        for (const QString &line : logLines(w).mid(openLines)) {
            if (line.startsWith(QStringLiteral("Device: "))) {
                ++eventLines;
            } else {
                QVERIFY2(line.startsWith(u'(') && line.endsWith(notSent), qPrintable(line));
                ++notSentLines;
                // Takes the number between the bracket and the first space: "(250 messages not
                // sent" gives 250.
                unsent += line.mid(1).section(u' ', 0, 0).toInt();
            }
        }
        QVERIFY(unsent > 0);
        QVERIFY(notSentLines >= 1 && notSentLines <= 2);
        // Each message is accounted for once, as sent or as unsent. A message lost in silence or
        // counted twice breaks this sum.
        QCOMPARE(eventLines + unsent, kMessages);
        // Three bytes for each event line, so no line stands for a message that did not reach the
        // receiver.
        QCOMPARE(static_cast<int>(received(synth).size()), eventLines * 3);
    }

    // The output looped back into an input: the log says so once, and the run goes on without
    // that input.
    void feedbackLoopIsSaid()
    {
        WindowRig rig;
        const int synth = WindowRig::output("Synth");
        const int keys = WindowRig::input("Keys");
        Window1 &w = rig.open();
        startRun(w, 0, { 0 });
        // From here one message is enough: it goes out, comes back into Keys and is routed again.
        pmsim::loopBack(synth, keys);
        sendToInput(keys, { 0xB0, 1, 1 });
        const QString said = QStringLiteral(
            "(input 0 Keys: what the output sends comes back into it, a loop; no longer routed)");
        // The limit of 200 steps lets the test fail at the check below, rather than hang, if the
        // line never comes.
        for (int i = 0; i < 200 && !logLines(w).contains(said); ++i)
            rig.step();
        QCOMPARE(logLines(w).count(said), 1);
        for (int i = 0; i < 10; ++i)
            rig.step();
        QCOMPARE(logLines(w).count(said), 1);
        // Still the last line after ten more steps, so nothing from the looped input is being
        // logged any more.
        QCOMPARE(logLines(w).constLast(), said);
        w.PushButtonStop()->click();
        QCOMPARE(pmsim::openStreamCount(), 0);
    }

    // Two devices with one name, then another input: the rows are told apart, and each device
    // is routed in a place of its own with the channel its row has, under its own label; the
    // next input keeps its own channel.
    void devicesWithOneName()
    {
        WindowRig rig;
        const int synth = WindowRig::output("Synth");
        const int keys1 = WindowRig::input("Keys");
        const int keys2 = WindowRig::input("Keys");
        const int pads = WindowRig::input("Pads");
        Window1 &w = rig.open();
        QTableWidget *inputs = w.ListboxInputDevices();
        QCOMPARE(inputs->item(1, 0)->text(), QStringLiteral("Keys #2"));
        tick(w.ListboxOutputDevices(), 0);
        for (int row : { 0, 1, 2 }) {
            tick(inputs, row);
            // Rows 0, 1 and 2 get channels 5, 6 and 7, so the status bytes 0x95, 0x96 and 0x97
            // show which row's setting was applied.
            typeChannel(w, row, QString::number(5 + row));
        }
        w.PushButtonStart()->click();
        QCOMPARE(w.session().engine().inputStreamCount(), 3);

        // Sent out of row order on purpose: the log and the output must still come in row order,
        // each message with its own device's label.
        sendToInput(keys2, { 0x92, 10, 20 });
        sendToInput(pads, { 0x90, 36, 90 });
        sendToInput(keys1, { 0x90, 60, 100 });
        rig.step();
        QCOMPARE(logLines(w).mid(logLines(w).size() - 3),
                 QStringList({ "Device: 0 Keys  Message: 9  Ch: 0   Data1: 60   Data2: 100",
                               "Device: 1 Keys #2  Message: 9  Ch: 2   Data1: 10   Data2: 20",
                               "Device: 2 Pads  Message: 9  Ch: 0   Data1: 36   Data2: 90" }));
        QCOMPARE(received(synth), bytes({ 0x95, 60, 100, 0x96, 10, 20, 0x97, 36, 90 }));
    }

    // A ticked row is only a setting until Start. No stream is open for it, so the simulated
    // device finds no listener and a step logs nothing.
    void outsideARunATickDoesNothing()
    {
        WindowRig rig;
        WindowRig::output("Synth");
        const int keys = WindowRig::input("Keys");
        Window1 &w = rig.open();
        tick(w.ListboxInputDevices(), 0);
        QVERIFY(!pmsim::sendShort(keys, 0x90)); // nobody listens yet
        rig.step();
        QCOMPARE(w.statusLog()->count(), 0);
        // Nothing waits: the cadence sleeps, unless the platform cannot tell it that rows wait.
        QCOMPARE(w.Timer1()->isActive(), w.session().takesByTheClock());
        QCOMPARE(w.Timer1()->interval(), 25);
    }

    void clearDuringARun()
    {
        WindowRig rig;
        const int keys = WindowRig::input("Keys");
        Window1 &w = rig.open();
        tick(w.ListboxInputDevices(), 0);
        w.PushButtonStart()->click();
        // Only the input was ticked, so there is one open line and no output. Messages are logged
        // all the same.
        QCOMPARE(w.statusLog()->count(), 1);
        w.PushButtonClear()->click();
        QCOMPARE(w.statusLog()->count(), 0);
        w.PushButtonClear()->click(); // on an empty log: nothing happens
        sendToInput(keys, { 0x80, 1, 0 });
        rig.step();
        QCOMPARE(logLines(w),
                 QStringList({ "Device: 0 Keys  Message: 8  Ch: 0   Data1: 1   Data2: 0" }));
        QVERIFY(w.isRunning);

        // After Stop the log is disabled but keeps its lines, and Clear still works.
        w.PushButtonStop()->click();
        QCOMPARE(w.statusLog()->count(), 1);
        QVERIFY(w.PushButtonClear()->isEnabled());
        w.PushButtonClear()->click();
        QCOMPARE(w.statusLog()->count(), 0);
    }

    // The window has to be shown and exposed, because the check compares the row's place on screen
    // with the visible part of the list.
    void newestLineStaysInView()
    {
        WindowRig rig;
        Window1 &w = rig.open();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (int i = 0; i < 1000; ++i)
            w.AddStatusLine(QString::number(i));
        QAbstractItemView *view = w.ListboxStatus();
        // Moves the view as far as it can be from the end, so that the new line is seen only if
        // adding it scrolls the list.
        view->scrollToTop();
        QCoreApplication::processEvents();
        w.AddStatusLine(QStringLiteral("newest"));
        QCoreApplication::processEvents();
        // Looked up after the line was added and from the current count, so it does not rely on
        // how many lines the log holds.
        const QModelIndex last = w.statusLog()->index(w.statusLog()->count() - 1);
        QTRY_VERIFY(view->viewport()->rect().contains(view->visualRect(last)));
        QCOMPARE(last.data().toString(), QStringLiteral("newest"));
    }
};

// Supplies main() with the application object that widgets need. The .moc include belongs with it,
// as RunTest has Q_OBJECT and is declared in a .cpp file.
QTEST_MAIN(RunTest)
#include "RunTest.moc"
