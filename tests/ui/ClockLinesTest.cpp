#include "WindowRig.h"

#include "ui/StatusLogView.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTest>

using namespace zonvira;

namespace {

QStringList listedLines(Window1 &w)
{
    QStringList lines;
    for (int row = 0; row < w.ListboxStatus()->model()->rowCount(); ++row)
        lines.append(w.ListboxStatus()->lineAt(row));
    return lines;
}

QString keys(int status, int data1 = 0, int data2 = 0)
{
    return QStringLiteral("Device: 0 Keys  Message: %1  Ch: %2   Data1: %3   Data2: %4")
        .arg(status >> 4)
        .arg(status & 0x0F)
        .arg(data1)
        .arg(data2);
}

} // namespace

// A clock source can make up most of a song's log: its lines can be left out of the list, while
// the messages are still routed and the log keeps them.
class ClockLinesTest : public QObject
{
    Q_OBJECT

private slots:
    void hidingClockLines()
    {
        WindowRig rig;
        const int synth = WindowRig::output("Synth");
        const int keysIn = WindowRig::input("Keys");
        Window1 &w = rig.open();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.CheckBoxHideClock()->isVisible());
        QVERIFY(!w.CheckBoxHideClock()->isChecked()); // nothing chosen yet: every line shows
        QCOMPARE(w.LabelHiddenLines()->text(), QString());
        startRun(w, 0, { 0 });
        sendToInput(keysIn, { 0xF8, 0x90, 60, 100, 0xF8, 0xF8 });
        rig.step();
        QCOMPARE(listedLines(w).size(), 6);

        // Ticked during a run: the clock lines already there go too.
        w.CheckBoxHideClock()->click();
        const QStringList opened{ "Opened output Synth with error 0",
                                  "Opened input Keys with error 0" };
        QCOMPARE(listedLines(w), opened + QStringList(keys(0x90, 60, 100)));
        QCOMPARE(w.LabelHiddenLines()->text(), QStringLiteral("3 clock lines hidden"));
        QVERIFY(w.LabelHiddenLines()->isVisible());

        sendToInput(keysIn, { 0xF8, 0xFA, 0xF8, 0x80, 60, 0 });
        rig.step();
        const QStringList shown{ keys(0x90, 60, 100), keys(0xFA), keys(0x80, 60, 0) };
        QCOMPARE(listedLines(w), opened + shown);
        // The count is set anew as the list takes the lines in, not at each delivery: a few
        // times a second at most, whatever the clock's rate.
        QCOMPARE(w.LabelHiddenLines()->text(), QStringLiteral("3 clock lines hidden"));
        QTRY_COMPARE(w.LabelHiddenLines()->text(), QStringLiteral("5 clock lines hidden"));
        // Still routed, every one of them, and still in the log.
        QCOMPARE(received(synth),
                 bytes({ 0xF8, 0x90, 60, 100, 0xF8, 0xF8, 0xF8, 0xFA, 0xF8, 0x80, 60, 0 }));
        QCOMPARE(w.statusLog()->count(), 10);
        // The newest shown line is in view.
        StatusLogView *view = w.ListboxStatus();
        QTRY_COMPARE(view->firstShownRow() + view->shownRowCount(), 5);

        // Shown again: every line is back, in its place.
        w.CheckBoxHideClock()->click();
        QCOMPARE(listedLines(w), logLines(w));
        QCOMPARE(w.LabelHiddenLines()->text(), QString());

        // Clear empties the count with the log; while nothing is hidden the label says nothing.
        w.CheckBoxHideClock()->click();
        QCOMPARE(w.LabelHiddenLines()->text(), QStringLiteral("5 clock lines hidden"));
        w.PushButtonClear()->click();
        QCOMPARE(w.LabelHiddenLines()->text(), QString());
        sendToInput(keysIn, { 0x90, 61, 100 });
        rig.step();
        QTRY_COMPARE(listedLines(w), QStringList(keys(0x90, 61, 100)));
        QCOMPARE(w.LabelHiddenLines()->text(), QString());
        sendToInput(keysIn, { 0xF8 });
        rig.step();
        QCOMPARE(listedLines(w), QStringList(keys(0x90, 61, 100)));
        QTRY_COMPARE(w.LabelHiddenLines()->text(), QStringLiteral("1 clock line hidden"));
    }

    // The choice holds for the next start of the program, in a file of its own: the
    // preferences file stays exactly as it was.
    void choiceIsRemembered()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const QString prefsPath = config.filePath(QStringLiteral("ZonviraPrefs"));
        WindowRig rig(WindowRig::TestsConfig);
        WindowRig::input("Keys");
        WindowRig::output("Synth");

        Window1 *w = &rig.open();
        tick(w->ListboxInputDevices(), 0);
        QVERIFY(w->close());
        rig.close();
        QFile prefs(prefsPath);
        QVERIFY(prefs.open(QIODevice::ReadOnly));
        const QByteArray untouched = prefs.readAll();
        prefs.close();

        w = &rig.open();
        QVERIFY(!w->CheckBoxHideClock()->isChecked());
        w->CheckBoxHideClock()->click();
        QVERIFY(w->close());
        rig.close();
        QVERIFY(prefs.open(QIODevice::ReadOnly));
        QCOMPARE(prefs.readAll(), untouched);
        prefs.close();
        QVERIFY(QFileInfo::exists(config.filePath(QStringLiteral("Zonvira/Zonvira.conf"))));
        QCOMPARE(QDir(config.path()).entryList(QDir::Files),
                 QStringList(QStringLiteral("ZonviraPrefs")));

        w = &rig.open();
        QVERIFY(w->CheckBoxHideClock()->isChecked());
        QVERIFY(w->statusLogShown()->hidesClock());
        QCOMPARE(w->LabelHiddenLines()->text(), QString()); // nothing hidden yet
        w->CheckBoxHideClock()->click();
        rig.close();

        w = &rig.open();
        QVERIFY(!w->CheckBoxHideClock()->isChecked());
        QVERIFY(!w->statusLogShown()->hidesClock());
        rig.close();
        qunsetenv("XDG_CONFIG_HOME");
    }
};

QTEST_MAIN(ClockLinesTest)
#include "ClockLinesTest.moc"
