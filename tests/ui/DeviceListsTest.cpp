/*
 * Checks how the window sorts the MIDI devices it finds into an input and an output list, and how
 * ticks and channel texts in those lists become the captured settings. A test builds a WindowRig,
 * adds simulated devices, then opens the window and compares its lists with them. The later tests
 * tick rows or type channels and compare the captured names, texts and numbers with the rows. One
 * test also plays a message through a run and reads the preferences file back. No state is kept
 * between tests, as each builds a rig of its own.
 */
#include "WindowRig.h"

#include "prefs/PrefsFile.h"

#include <QLineEdit>
#include <QTest>

using namespace zonvira;

// Qt Test runs the private slots as tests, except that a slot whose name ends in _data supplies
// the rows for the slot named before that suffix. Renaming one of such a pair means renaming both.
class DeviceListsTest : public QObject
{
    Q_OBJECT

private slots:
    void inventoryFollowsDeviceIds()
    {
        WindowRig rig;
        pmsim::addDevice("Thru", true, true);
        pmsim::addDevice("Nothing", false, false);
        pmsim::addDuplex("Port "); // trailing space kept
        pmsim::addDevice("Keys", true, false);
        pmsim::addDevice("Keys", true, false);
        Window1 &w = rig.open();

        // A duplex device gives two entries of the same name, the output half first: "Port " is at
        // index 2 as an output and at index 3 as an input. The three lists are parallel, so one
        // index means the same device in each of them.
        QCOMPARE(w.midiDeviceNames,
                 QStringList({ "Thru", "Nothing", "Port ", "Port ", "Keys", "Keys" }));
        QCOMPARE(w.MidiDeviceHasInput, QList<bool>({ true, false, false, true, true, true }));
        QCOMPARE(w.MidiDeviceHasOutput, QList<bool>({ true, false, true, false, false, false }));

        const auto names = [](const QTableWidget *list) {
            QStringList result;
            for (int row = 0; row < list->rowCount(); ++row)
                result.append(list->item(row, 0)->text());
            return result;
        };
        // A row number is not a device index: "Nothing" is in neither list, so input row 1 is the
        // device at index 3. The second "Keys" is shown with a number added, while midiDeviceNames
        // keeps both names plain.
        QCOMPARE(names(w.ListboxInputDevices()),
                 QStringList({ "Thru", "Port ", "Keys", "Keys #2" }));
        QCOMPARE(names(w.ListboxOutputDevices()), QStringList({ "Thru", "Port " }));
        for (int row = 0; row < w.ListboxInputDevices()->rowCount(); ++row) {
            QVERIFY(!isTicked(w.ListboxInputDevices(), row));
            QCOMPARE(w.ListboxInputDevices()->item(row, 1)->text(), QString());
        }
        QVERIFY(w.prefsMidiInputDevicesName.isEmpty());
        QVERIFY(w.prefsMidiInputDevicesChannelNum.isEmpty());
    }

    // Two names that differ only in bytes that are not UTF-8, which Qt's own decoding turns into
    // the same replacement character, are two devices: in the lists, in a run and in the file.
    void namesDifferingOnlyInInvalidUtf8StayApart()
    {
        WindowRig rig;
        const int synth = WindowRig::output("Synth");
        const int first = WindowRig::input("Keys\xC3");
        const int second = WindowRig::input("Keys\xC4");
        {
            Window1 &w = rig.open();
            QTableWidget *inputs = w.ListboxInputDevices();
            QCOMPARE(inputs->rowCount(), 2);
            QVERIFY(inputs->item(0, 0)->text() != inputs->item(1, 0)->text());
            startRun(w, 0, { 0 });
            QCOMPARE(pmsim::openStreamCount(), 2); // the output and the ticked input alone
            QCOMPARE(logLines(w).size(), 2);
            // The message is packed with its status in the lowest byte, so 0x403C90 arrives at the
            // output as 0x90, 0x3C, 0x40. Sending to the unticked device first shows that the two
            // names are not mixed up when the streams are opened.
            QVERIFY(!pmsim::sendShort(second, 0x403C90)); // no stream listens there
            QVERIFY(pmsim::sendShort(first, 0x403C90));
            rig.step();
            QCOMPARE(received(synth), bytes({ 0x90, 0x3C, 0x40 }));
            // The run is stopped and the window closed before the file is read. The references to
            // this window end with the block, so nothing after rig.close() can use them by
            // mistake.
            w.PushButtonStop()->click();
            QVERIFY(w.close());
            rig.close();
        }
        // The file holds the name's own bytes, and the next start ticks that device alone.
        QFile file(zonvira::prefsFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The length 19 is given because the literal holds zero bytes, at which a QByteArray made
        // from a plain C string would end. The byte before each name is 5, its count in bytes:
        // "Keys" and the single byte 0xC3 make five, which a replacement character in UTF-8 would
        // not.
        QCOMPARE(file.readAll(),
                 QByteArray(400, '\0') + QByteArray("\0\0\x05Synth\x01\0\0\0\x05Keys\xC3\0", 19));
        Window1 &w = rig.open();
        QVERIFY(isTicked(w.ListboxInputDevices(), 0));
        QVERIFY(!isTicked(w.ListboxInputDevices(), 1));
    }

    void noDevices()
    {
        WindowRig rig;
        Window1 &w = rig.open();
        QCOMPARE(w.midiDeviceNames.size(), 0);
        QCOMPARE(w.MidiDeviceHasInput.size(), 0);
        QCOMPARE(w.ListboxInputDevices()->rowCount(), 0);
        QCOMPARE(w.ListboxOutputDevices()->rowCount(), 0);
        QCOMPARE(w.session().engine().inputStreamCount(), 0);
        QVERIFY(!w.session().engine().isRunning());
        // The key buttons do not depend on the devices, so they are there even when both lists are
        // empty.
        QCOMPARE(w.midiButtons.size(), 201u);
    }

    // Each case: devices "A" (in+out), "B" (in+out), "C" (out); a sequence of user actions;
    // then the ticks of both lists and the captured output name.
    void selectionRules_data()
    {
        QTest::addColumn<QStringList>("actions"); // "in:A", "out:B", "-in:A" (clear)...
        QTest::addColumn<QStringList>("inputsTicked");
        // An empty string stands for no output ticked.
        QTest::addColumn<QString>("outputTicked");

        QTest::newRow("one output at a time")
            << QStringList{ "out:A", "out:C" } << QStringList{} << "C";
        QTest::newRow("clearing the only output")
            << QStringList{ "out:C", "-out:C" } << QStringList{} << "";
        QTest::newRow("input clears output of that name")
            << QStringList{ "out:A", "in:A" } << QStringList{ "A" } << "";
        QTest::newRow("output clears input of that name")
            << QStringList{ "in:A", "in:B", "out:A" } << QStringList{ "B" } << "A";
        QTest::newRow("inputs are independent")
            << QStringList{ "in:A", "in:B", "out:C" } << QStringList{ "A", "B" } << "C";
    }
    void selectionRules()
    {
        QFETCH(QStringList, actions);
        QFETCH(QStringList, inputsTicked);
        QFETCH(QString, outputTicked);

        WindowRig rig;
        pmsim::addDevice("A", true, true);
        pmsim::addDevice("B", true, true);
        pmsim::addDevice("C", false, true);
        Window1 &w = rig.open();
        for (const QString &action : std::as_const(actions)) {
            // "-in:A" gives clear = true, and the rest splits into "in" and "A". A first part
            // other than "in" picks the output list.
            const bool clear = action.startsWith(u'-');
            const QStringList parts = action.mid(clear ? 1 : 0).split(u':');
            QTableWidget *list
                = parts[0] == u"in" ? w.ListboxInputDevices() : w.ListboxOutputDevices();
            // The row is looked up by name because the lists differ: "C" is an output only and has
            // no row among the inputs.
            tick(list, rowOf(list, parts[1]), !clear);
        }

        // The names are gathered from top to bottom, so the expected inputs have to be written in
        // row order, not in the order of the actions.
        QStringList ticked;
        for (int row = 0; row < w.ListboxInputDevices()->rowCount(); ++row) {
            if (isTicked(w.ListboxInputDevices(), row))
                ticked.append(w.ListboxInputDevices()->item(row, 0)->text());
        }
        QCOMPARE(ticked, inputsTicked);
        QCOMPARE(w.prefsMidiInputDevicesName, inputsTicked);
        QCOMPARE(w.prefsMidiOutputDeviceName, outputTicked);
        // The ticks are counted apart from the captured name, so a tick left behind on a former
        // output fails the test even when the name is right.
        int outputsTicked = 0;
        for (int row = 0; row < w.ListboxOutputDevices()->rowCount(); ++row)
            outputsTicked += isTicked(w.ListboxOutputDevices(), row) ? 1 : 0;
        QCOMPARE(outputsTicked, outputTicked.isEmpty() ? 0 : 1);
    }

    void channelTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        // An empty text is captured as -1, which keeps it apart from channel 0. Text that is not a
        // number, a single blank included, becomes 0, and numbers outside 0 to 15 are captured
        // unchanged.
        QTest::newRow("empty keeps the channel") << "" << -1;
        QTest::newRow("0 is a real channel") << "0" << 0;
        QTest::newRow("one blank is not empty") << " " << 0;
        QTest::newRow("3") << "3" << 3;
        QTest::newRow("-4") << "-4" << -4;
        QTest::newRow("20 is kept as typed") << "20" << 20;
        QTest::newRow("letters") << "x" << 0;
    }
    void channelTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        WindowRig rig;
        WindowRig::input("Keys");
        Window1 &w = rig.open();
        tick(w.ListboxInputDevices(), 0);
        typeChannel(w, 0, text);
        // The text is kept as typed beside its number, so "x" and "0" can still be told apart
        // although both give 0.
        QCOMPARE(w.prefsMidiInputDevicesChannel, QStringList{ text });
        QCOMPARE(w.prefsMidiInputDevicesChannelNum, QList<std::int32_t>{ number });
    }

    void sameNameRowsAreCapturedSeparately()
    {
        WindowRig rig;
        WindowRig::input("Keys");
        WindowRig::input("Pads");
        WindowRig::input("Keys");
        Window1 &w = rig.open();
        QTableWidget *inputs = w.ListboxInputDevices();
        typeChannel(w, 0, QStringLiteral("1"));
        typeChannel(w, 2, QStringLiteral("7"));
        // Rows 0 and 2 have the same device name but different channels. Ticking row 2 alone has
        // to give 7; a search by name would stop at row 0 and give 1.
        tick(inputs, 2);
        QCOMPARE(w.prefsMidiInputDevicesName, QStringList({ "Keys" }));
        QCOMPARE(w.prefsMidiInputDevicesChannelNum, QList<std::int32_t>({ 7 }));
        tick(inputs, 0);
        QCOMPARE(w.prefsMidiInputDevicesName, QStringList({ "Keys", "Keys" }));
        // Row 0 was ticked last but comes first: the captured lists follow the rows, not the order
        // of ticking.
        QCOMPARE(w.prefsMidiInputDevicesChannel, QStringList({ "1", "7" }));
        QCOMPARE(w.prefsMidiInputDevicesChannelNum, QList<std::int32_t>({ 1, 7 }));
    }

    // Editing in place: the settings follow each keystroke, unticked rows add nothing.
    void editingChannelCellInPlace()
    {
        WindowRig rig;
        WindowRig::input("Keys");
        WindowRig::input("Pads");
        Window1 &w = rig.open();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTableWidget *inputs = w.ListboxInputDevices();
        tick(inputs, 0);

        inputs->editItem(inputs->item(0, 1));
        // The line edit is the editor that editItem() has just opened in the channel cell.
        auto *editor = inputs->findChild<QLineEdit *>();
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("1"));
        // The edit is still open here, so the setting has to come from the editor's text as it
        // changes. The second key then makes it 12 in the same entry rather than adding another.
        QCOMPARE(w.prefsMidiInputDevicesChannelNum, QList<std::int32_t>({ 1 }));
        QTest::keyClicks(editor, QStringLiteral("2"));
        QCOMPARE(w.prefsMidiInputDevicesChannel, QStringList({ "12" }));
        QCOMPARE(w.prefsMidiInputDevicesChannelNum, QList<std::int32_t>({ 12 }));
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(inputs->item(0, 1)->text(), QStringLiteral("12"));

        // Pads is not ticked: its text stays in the cell until it is.
        typeChannel(w, 1, QStringLiteral("5"));
        QCOMPARE(w.prefsMidiInputDevicesName, QStringList({ "Keys" }));
        // The tick alone has to pick up the "5" typed earlier, as nothing is typed after it.
        tick(inputs, 1);
        QCOMPARE(w.prefsMidiInputDevicesChannel, QStringList({ "12", "5" }));
    }
};

// QTEST_MAIN finds the test slots through the class's meta-object. As the class is defined in a
// .cpp file, the .moc file has to be included after it.
QTEST_MAIN(DeviceListsTest)
#include "DeviceListsTest.moc"
