// What a player on stage needs of the window: a Panic that silences the output and lets the
// run go on, by its button and by its shortcut, and one input chosen as the clock source.
#include "WindowRig.h"

#include "engine/Pump.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QTest>

using namespace zonvira;

namespace {

// What a panic sends on every channel after the releases.
QByteArray allOff()
{
    QByteArray out;
    for (int channel = 0; channel < 16; ++channel)
        out += bytes({ 0xB0 | channel, 120, 0, 0xB0 | channel, 123, 0 });
    return out;
}

QStringList choices(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

// Picks an entry as the user does.
void choose(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    emit box->activated(index);
}

} // namespace

class StageTest : public QObject
{
    Q_OBJECT

private slots:
    // The button and its menu item live with the run; each press sends a panic, says what it
    // sent, and the next note plays.
    void panicByButtonAndShortcut()
    {
        WindowRig rig;
        const int synth = WindowRig::output("Synth");
        const int keysIn = WindowRig::input("Keys");
        Window1 &w = rig.open();
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(!w.PushButtonPanic()->isEnabled());
        QVERIFY(!w.FilePanic()->isEnabled());
        QCOMPARE(w.FilePanic()->shortcut(), QKeySequence(Qt::Key_F9));
        startRun(w, 0, { 0 });
        QVERIFY(w.PushButtonPanic()->isEnabled());
        QVERIFY(w.FilePanic()->isEnabled());

        sendToInput(keysIn, { 0x90, 60, 100, 0xB0, 64, 127, 0xE0, 0x00, 0x60 });
        rig.step();
        const qsizetype before = received(synth).size();
        w.PushButtonPanic()->click();
        rig.step();
        QCOMPARE(received(synth).mid(before).toHex(' '),
                 (bytes({ 0x90, 60, 0, 0xB0, 64, 0, 0xE0, 0x00, 0x40 }) + allOff()).toHex(' '));
        QCOMPARE(logLines(w).last(),
                 QStringLiteral("Panic: 1 note, 1 pedal, bend on 1 channel released; all notes "
                                "and sound off on 16 channels"));

        // The run goes on; later the shortcut does the same from wherever the focus is.
        sendToInput(keysIn, { 0x90, 62, 90 });
        for (int tick = 0; tick < Pump::kPanicSpacingTicks; ++tick)
            rig.step();
        QVERIFY(received(synth).endsWith(bytes({ 0x90, 62, 90 })));
        w.TextFieldNote()->setFocus();
        QTest::keyClick(&w, Qt::Key_F9);
        rig.step();
        QVERIFY(received(synth).endsWith(bytes({ 0x90, 62, 0 }) + allOff()));
        QCOMPARE(logLines(w).last(),
                 QStringLiteral("Panic: 1 note released; all notes and sound off on 16 channels"));

        w.PushButtonStop()->click();
        QVERIFY(!w.PushButtonPanic()->isEnabled());
        QVERIFY(!w.FilePanic()->isEnabled());
        const qsizetype lines = logLines(w).size();
        QTest::keyClick(&w, Qt::Key_F9); // nothing to silence outside a run
        w.PushButtonPanic_Action();
        rig.step();
        QCOMPARE(logLines(w).size(), lines);
    }

    // Clock from offers the ticked inputs by their rows' labels; the one chosen alone passes
    // its clock and transport, and the others' get no line.
    void clockFromOneTickedInput()
    {
        WindowRig rig;
        const int synth = WindowRig::output("Synth");
        const int drums = WindowRig::input("Drums");
        WindowRig::input("Twin");
        const int twin2 = WindowRig::input("Twin");
        Window1 &w = rig.open();
        QTableWidget *inputs = w.ListboxInputDevices();
        QComboBox *clockFrom = w.ComboBoxClockFrom();
        QCOMPARE(choices(clockFrom), QStringList({ "All inputs" }));
        tick(inputs, rowOf(inputs, "Drums"));
        tick(inputs, rowOf(inputs, "Twin", 1));
        QCOMPARE(choices(clockFrom), QStringList({ "All inputs", "Drums", "Twin #2" }));
        choose(clockFrom, QStringLiteral("Twin #2"));
        QCOMPARE(w.prefsClockFrom, QStringLiteral("Twin #2"));

        startRun(w, 0, {});
        QVERIFY(!clockFrom->isEnabled());
        sendToInput(drums, { 0xFA, 0xF8, 0x99, 36, 100 });
        sendToInput(twin2, { 0xFB, 0xF8 });
        rig.step();
        QCOMPARE(received(synth).toHex(' '), bytes({ 0x99, 36, 100, 0xFB, 0xF8 }).toHex(' '));
        const QStringList lines = logLines(w);
        QCOMPARE(lines.filter(QStringLiteral("Drums")).size(), 2); // its open line, its note
        QCOMPARE(lines.filter(QStringLiteral("Twin #2  Message: 15")).size(), 2);
        w.PushButtonStop()->click();
        QVERIFY(clockFrom->isEnabled());

        // Its input unticked, the choice goes back to every input's.
        tick(inputs, rowOf(inputs, "Twin", 1), false);
        QCOMPARE(choices(clockFrom), QStringList({ "All inputs", "Drums" }));
        QCOMPARE(clockFrom->currentText(), QStringLiteral("All inputs"));
        QCOMPARE(w.prefsClockFrom, QString());
    }

    // The choice is kept for the next start beside the preferences file, whose bytes stay as
    // they were; a file from before the choice existed reads as every input's, and choosing
    // every input again leaves no key behind.
    void clockChoiceIsRemembered()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        WindowRig rig(WindowRig::TestsConfig);
        WindowRig::output("Synth");
        WindowRig::input("Keys");
        WindowRig::input("Pads");
        const QString conf = config.filePath(QStringLiteral("Zonvira/Zonvira.conf"));

        Window1 *w = &rig.open();
        tick(w->ListboxInputDevices(), 0);
        tick(w->ListboxInputDevices(), 1);
        QVERIFY(w->close());
        rig.close();
        QFile prefs(config.filePath(QStringLiteral("ZonviraPrefs")));
        QVERIFY(prefs.open(QIODevice::ReadOnly));
        const QByteArray prefsBefore = prefs.readAll();
        prefs.close();
        QVERIFY(!QFileInfo::exists(conf)); // nothing chosen yet, nothing written

        w = &rig.open();
        QCOMPARE(w->ComboBoxClockFrom()->currentText(), QStringLiteral("All inputs"));
        choose(w->ComboBoxClockFrom(), QStringLiteral("Pads"));
        QVERIFY(w->close());
        rig.close();
        QCOMPARE(QSettings(conf, QSettings::IniFormat).value("Routing/ClockFrom").toString(),
                 QStringLiteral("Pads"));
        QVERIFY(prefs.open(QIODevice::ReadOnly));
        QCOMPARE(prefs.readAll(), prefsBefore);
        prefs.close();

        w = &rig.open();
        QCOMPARE(w->ComboBoxClockFrom()->currentText(), QStringLiteral("Pads"));
        QCOMPARE(w->prefsClockFrom, QStringLiteral("Pads"));
        choose(w->ComboBoxClockFrom(), QStringLiteral("All inputs"));
        QVERIFY(w->close());
        rig.close();
        QVERIFY(!QSettings(conf, QSettings::IniFormat).contains("Routing/ClockFrom"));
        qunsetenv("XDG_CONFIG_HOME");
    }
};

QTEST_MAIN(StageTest)
#include "StageTest.moc"
