// Devices that come and go while the window is open: the lists follow them, stopped and during a
// run, and a run routes a device that comes back without a restart.

#include "RouteRows.h"
#include "WindowRig.h"

#include "prefs/PrefsFile.h"

#include <QAction>
#include <QTest>

using namespace zonvira;

namespace {

bool isGreyed(const QTableWidget *list, int row)
{
    const QColor greyed = list->palette().color(QPalette::Disabled, QPalette::Text);
    return list->item(row, 0)->foreground().color() == greyed;
}

} // namespace

class DeviceChangesTest : public QObject
{
    Q_OBJECT

private slots:
    // Stopped, F5 reads the devices anew: a row comes for a device that came and goes for an
    // unticked one that went. Ticks and channel texts stay with their names, ticked or not; a
    // ticked device that went stays greyed in its place with its tick and channel, and is saved
    // under its own name; one that the settings name comes ticked when it arrives. A greyed row
    // cleared is forgotten.
    void listsFollowWhileStopped()
    {
        WindowRig rig;
        QVERIFY(savePrefsFile(prefsFilePath(), { "Synth", { "Keys", "Late" }, { "3", "2" } })
                == SaveResult::Saved);
        const int keys = WindowRig::input("Keys");
        WindowRig::input("Pads");
        const int synth = WindowRig::output("Synth");
        Window1 &w = rig.open();
        QTableWidget *inputs = w.ListboxInputDevices();
        QCOMPARE(rowTexts(inputs), QStringList({ "Keys", "Pads", "Late (not connected)" }));
        QVERIFY(isGreyed(inputs, 2) && !isGreyed(inputs, 0));
        typeChannel(w, 1, QStringLiteral("7")); // Pads stays unticked

        pmsim::vanish(keys);
        pmsim::addDevice("Late", true, false);
        pmsim::addDevice("Spare", true, true);
        w.FileRescan()->trigger();
        QCOMPARE(w.midiDeviceNames, QStringList({ "Pads", "Synth", "Late", "Spare" }));
        QCOMPARE(w.MidiDeviceHasOutput, QList<bool>({ false, true, false, true }));
        QCOMPARE(rowTexts(inputs),
                 QStringList({ "Keys (not connected)", "Pads", "Late", "Spare" }));
        const QList<bool> ticks{ true, false, true, false };
        const QStringList channels{ "3", "7", "2", "" };
        for (int row = 0; row < inputs->rowCount(); ++row) {
            QCOMPARE(isTicked(inputs, row), ticks[row]);
            QCOMPARE(inputs->item(row, 1)->text(), channels[row]);
            QCOMPARE(isGreyed(inputs, row), row == 0);
        }
        QCOMPARE(rowTexts(w.ListboxOutputDevices()), QStringList({ "Synth", "Spare" }));
        QVERIFY(isTicked(w.ListboxOutputDevices(), 0));
        QVERIFY(w.statusLog()->count() == 0); // nothing to say outside a run

        // The output goes too; both greyed rows are saved under their own names.
        pmsim::vanish(synth);
        w.FileRescan()->trigger();
        QCOMPARE(rowTexts(w.ListboxOutputDevices()),
                 QStringList({ "Spare", "Synth (not connected)" }));
        QVERIFY(isTicked(w.ListboxOutputDevices(), 1));
        tick(inputs, rowOf(inputs, "Spare")); // the settings made anew from the rows
        QCOMPARE(w.prefsMidiInputDevicesName, QStringList({ "Keys", "Late", "Spare" }));
        QCOMPARE(w.prefsMidiOutputDeviceName, QStringLiteral("Synth"));
        w.SavePrefs();
        QCOMPARE(loadPrefsFile(prefsFilePath()),
                 StoredPrefs({ "Synth", { "Keys", "Late", "Spare" }, { "3", "2", "" } }));

        // Cleared, a greyed row is forgotten.
        tick(inputs, rowOf(inputs, "Keys (not connected)"), false);
        QTRY_COMPARE(rowTexts(inputs), QStringList({ "Pads", "Late", "Spare" }));
        QVERIFY(!w.prefsMidiInputDevicesName.contains(u"Keys"));
        // So is one the selection rules clear: one output at most.
        tick(w.ListboxOutputDevices(), 0);
        QTRY_COMPARE(rowTexts(w.ListboxOutputDevices()), QStringList({ "Spare" }));
        QCOMPARE(w.prefsMidiOutputDeviceName, QStringLiteral("Spare"));
    }

    // A ticked input that is not there when the run starts, or goes during it, keeps its place
    // in the run: the input after it is still named rightly, and once it is back it routes again
    // with its channel forced, without a restart.
    void absentInputRoutesWhenBack_data()
    {
        QTest::addColumn<bool>("absentAtStart");
        QTest::newRow("gone during the run") << false;
        QTest::newRow("absent at the start") << true;
    }
    void absentInputRoutesWhenBack()
    {
        QFETCH(bool, absentAtStart);
        WindowRig rig;
        const int keys = WindowRig::input("Keys");
        const int pads = WindowRig::input("Pads");
        const int synth = WindowRig::output("Synth");
        Window1 &w = rig.open();
        QTableWidget *inputs = w.ListboxInputDevices();
        typeChannel(w, 0, QStringLiteral("4"));
        tick(inputs, 0);
        tick(inputs, 1);
        tick(w.ListboxOutputDevices(), 0);

        const QString goneLine
            = QStringLiteral("Input Keys disconnected: 0 notes and 0 pedals it held released");
        const QString absentLine
            = QStringLiteral("Input Keys not connected: routed once it is back");
        if (absentAtStart) {
            pmsim::vanish(keys);
            w.RescanMidiDevices();
            w.PushButtonStart()->click();
        } else {
            w.PushButtonStart()->click();
            pmsim::vanish(keys);
            w.RescanMidiDevices();
        }
        // Its row stays first: the run's inputs are Keys, then Pads.
        QCOMPARE(rowTexts(inputs), QStringList({ "Keys (not connected)", "Pads" }));
        QVERIFY(isTicked(inputs, 0));
        QCOMPARE(w.prefsMidiInputDevicesName, QStringList({ "Keys", "Pads" }));
        QVERIFY(logLines(w).contains(absentAtStart ? absentLine : goneLine));
        QVERIFY(!logLines(w).contains(absentAtStart ? goneLine : absentLine));

        sendToInput(pads, { 0x91, 40, 50 });
        rig.step();
        QCOMPARE(logLines(w).last(),
                 QStringLiteral("Device: 1 Pads  Message: 9  Ch: 1   Data1: 40   Data2: 50"));

        pmsim::reappear(keys);
        w.RescanMidiDevices();
        QCOMPARE(logLines(w).last(), QStringLiteral("Input Keys reconnected"));
        QCOMPARE(rowTexts(inputs), QStringList({ "Keys", "Pads" }));
        QVERIFY(isTicked(inputs, 0) && isTicked(inputs, 1));
        QCOMPARE(inputs->item(0, 1)->text(), QStringLiteral("4"));

        sendToInput(keys, { 0x90, 60, 100 });
        rig.step();
        QCOMPARE(logLines(w).last(),
                 QStringLiteral("Device: 0 Keys  Message: 9  Ch: 0   Data1: 60   Data2: 100"));
        QCOMPARE(received(synth), bytes({ 0x91, 40, 50, 0x94, 60, 100 }));
        QCOMPARE(w.prefsMidiInputDevicesName, QStringList({ "Keys", "Pads" }));
    }

    // An input that goes during a run while it holds a note: the note is released on the output
    // on the channel it sounded on, and the log says so once.
    void inputGoneDuringARunReleasesWhatItHeld()
    {
        WindowRig rig;
        const int keys = WindowRig::input("Keys");
        const int synth = WindowRig::output("Synth");
        Window1 &w = rig.open();
        typeChannel(w, 0, QStringLiteral("2"));
        startRun(w, 0, { 0 });
        sendToInput(keys, { 0x90, 64, 90 });
        rig.step();
        QCOMPARE(received(synth), bytes({ 0x92, 64, 90 }));

        pmsim::vanish(keys);
        w.RescanMidiDevices();
        QCOMPARE(received(synth), bytes({ 0x92, 64, 90, 0x92, 64, 0 }));
        const QString gone
            = QStringLiteral("Input Keys disconnected: 1 note and 0 pedals it held released");
        QCOMPARE(logLines(w).count(gone), 1);
        QCOMPARE(rowTexts(w.ListboxInputDevices()), QStringList({ "Keys (not connected)" }));

        // Stop releases nothing more.
        w.PushButtonStop()->click();
        QCOMPARE(received(synth), bytes({ 0x92, 64, 90, 0x92, 64, 0 }));
    }
};

QTEST_MAIN(DeviceChangesTest)
#include "DeviceChangesTest.moc"
