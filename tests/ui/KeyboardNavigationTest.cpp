// The window from the keyboard alone: the Tab order from control to control, the device lists'
// own keys, and what an empty device list shows.
#include "WindowRig.h"

#include "ui/DeviceList.h"
#include "ui/MidiPushbutton.h"
#include "ui/StatusLogView.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace zonvira;

namespace {

// The control that has the focus, by the name the window gives it ("key N" for a key); a tab
// bar counts as its tab panel.
QString focusedControl(Window1 &w)
{
    for (QWidget *widget = QApplication::focusWidget(); widget && widget != &w;
         widget = widget->parentWidget()) {
        if (auto *key = qobject_cast<MidiPushbutton *>(widget))
            return QStringLiteral("key %1").arg(key->note);
        if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(u"qt_"))
            return widget->objectName();
    }
    return QStringLiteral("(none)");
}

QWidget *control(Window1 &w, const QString &name)
{
    if (name.startsWith(u"key "))
        return w.midiButtons[name.mid(4).toUInt()];
    return w.findChild<QWidget *>(name);
}

} // namespace

class KeyboardNavigationTest : public QObject
{
    Q_OBJECT

private:
    // A shown, active window; with rows, two devices "A" and "B" that are both input and output.
    Window1 &openWindow(bool withRows)
    {
        m_rig.emplace();
        if (withRows) {
            pmsim::addDevice("A", true, true);
            pmsim::addDevice("B", true, true);
        }
        Window1 &w = m_rig->open();
        w.show();
        w.activateWindow();
        if (!QTest::qWaitForWindowActive(&w))
            qFatal("window not active");
        return w;
    }

private slots:
    void cleanup() { m_rig.reset(); }

    // From each control, Tab and Shift+Tab go to the next and the previous control that can take
    // the focus now: disabled controls and those of the hidden tab page are passed over.
    void tabOrder_data()
    {
        QTest::addColumn<bool>("withRows");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("backtab");

        const QString inputs = QStringLiteral("ListboxInputDevices");
        const QString outputs = QStringLiteral("ListboxOutputDevices");
        const QString tabs = QStringLiteral("TabPanel1");
        const QString clear = QStringLiteral("PushButtonClear");
        const QString hideClock = QStringLiteral("CheckBoxHideClock");
        const QString status = QStringLiteral("ListboxStatus");
        const QString start = QStringLiteral("PushButtonStart");
        const QString stop = QStringLiteral("PushButtonStop");
        const QString ch = QStringLiteral("TextFieldCh");
        const QString note = QStringLiteral("TextFieldNote");
        const QString send = QStringLiteral("PushButtonSend");
        const QString panic = QStringLiteral("PushButtonPanic");
        const QString clockFrom = QStringLiteral("ComboBoxClockFrom");
        const QString switchFrom = QStringLiteral("ComboBoxSwitchFrom");

        for (const bool rows : { true, false }) {
            const char *with = rows ? "with rows" : "no rows";
            const auto row = [&](const char *name) {
                return &QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, with)));
            };
            *row("inputs") << rows << false << 0 << inputs << outputs << switchFrom;
            *row("outputs") << rows << false << 0 << outputs << tabs << inputs;
            *row("tabs") << rows << false << 0 << tabs << clear << outputs;
            *row("clear") << rows << false << 0 << clear << hideClock << tabs;
            *row("hide clock") << rows << false << 0 << hideClock << status << clear;
            *row("status") << rows << false << 0 << status << start << hideClock;
            // Stop and Panic are disabled outside a run.
            *row("start") << rows << false << 0 << start << ch << status;
            *row("ch") << rows << false << 0 << ch << note << start;
            *row("note") << rows << false << 0 << note << send << ch;
            *row("send") << rows << false << 0 << send << clockFrom << note;
            *row("clock from") << rows << false << 0 << clockFrom << switchFrom << send;
            *row("switch from") << rows << false << 0 << switchFrom << inputs << clockFrom;
        }
        // During a run Start, Clock from and Switch setups from are disabled, and Stop and Panic
        // enabled; the lists are read-only and can still be gone through.
        QTest::newRow("inputs, running") << true << true << 0 << inputs << outputs << send;
        QTest::newRow("outputs, running") << true << true << 0 << outputs << tabs << inputs;
        QTest::newRow("tabs, running") << true << true << 0 << tabs << clear << outputs;
        QTest::newRow("status, running") << true << true << 0 << status << stop << hideClock;
        QTest::newRow("stop, running") << true << true << 0 << stop << panic << status;
        QTest::newRow("panic, running") << true << true << 0 << panic << ch << stop;
        QTest::newRow("send, running") << true << true << 0 << send << inputs << note;
        // On the Virtual Keys page the keys come between the tab panel and Start.
        QTest::newRow("tabs, keys page") << true << false << 1 << tabs << "key 0" << outputs;
        QTest::newRow("key 0") << true << false << 1 << "key 0"
                               << "key 1" << tabs;
        QTest::newRow("key 64") << true << false << 1 << "key 64"
                                << "key 65"
                                << "key 63";
        QTest::newRow("key 127") << true << false << 1 << "key 127" << start << "key 126";
        QTest::newRow("start, keys page") << true << false << 1 << start << ch << "key 127";
    }
    void tabOrder()
    {
        QFETCH(bool, withRows);
        QFETCH(bool, running);
        QFETCH(int, page);
        QFETCH(QString, from);
        QFETCH(QString, tab);
        QFETCH(QString, backtab);

        Window1 &w = openWindow(withRows);
        QCOMPARE(w.ListboxInputDevices()->rowCount(), withRows ? 2 : 0);
        if (running)
            w.PushButtonStart()->click();
        w.TabPanel1()->setCurrentIndex(page);

        for (const bool forward : { true, false }) {
            QWidget *start = control(w, from);
            QVERIFY(start);
            start->setFocus(Qt::TabFocusReason);
            QCOMPARE(focusedControl(w), from);
            // In a list with rows the focus lands on a row; Tab must still leave the list.
            if (forward)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            else
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focusedControl(w), forward ? tab : backtab);
        }
    }

    // In a list the arrow keys move from row to row, and Space ticks the current row from either
    // of its cells through the list's own handler: the selection rules run and the settings
    // follow, as for a click on the box.
    void spaceTicksTheCurrentRow()
    {
        Window1 &w = openWindow(true);
        QTableWidget *inputs = w.ListboxInputDevices();
        QTableWidget *outputs = w.ListboxOutputDevices();
        tick(outputs, 1); // "B" as the output
        QCOMPARE(w.prefsMidiOutputDeviceName, QStringLiteral("B"));

        inputs->setFocus(Qt::TabFocusReason);
        QCOMPARE(inputs->currentRow(), 0);
        QTest::keyClick(inputs, Qt::Key_Down);
        QCOMPARE(inputs->currentRow(), 1);
        QTest::keyClick(inputs, Qt::Key_Right); // onto the channel cell
        QCOMPARE(inputs->currentColumn(), 1);
        QTest::keyClick(inputs, Qt::Key_Space);
        QVERIFY(isTicked(inputs, 1));
        QVERIFY(!isTicked(inputs, 0));
        // The handler's rule: a name ticked as an input is no longer the output.
        QVERIFY(!isTicked(outputs, 1));
        QCOMPARE(w.prefsMidiInputDevicesName, QStringList({ "B" }));
        QCOMPARE(w.prefsMidiOutputDeviceName, QString());
        QCOMPARE(QApplication::focusWidget(), inputs); // no editor opened

        // Held down, Space ticks once: its repeats change nothing.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                         true);
        QApplication::sendEvent(inputs, &repeat);
        QVERIFY(isTicked(inputs, 1));
        QTest::keyClick(inputs, Qt::Key_Space);
        QVERIFY(!isTicked(inputs, 1));
        QVERIFY(w.prefsMidiInputDevicesName.isEmpty());

        // In the output list: one output at most, and not a name ticked as an input.
        tick(inputs, 0);
        outputs->setFocus(Qt::TabFocusReason);
        QCOMPARE(outputs->currentRow(), 0);
        QTest::keyClick(outputs, Qt::Key_Space);
        QVERIFY(isTicked(outputs, 0));
        QVERIFY(!isTicked(inputs, 0));
        QTest::keyClick(outputs, Qt::Key_Down);
        QTest::keyClick(outputs, Qt::Key_Space);
        QVERIFY(isTicked(outputs, 1));
        QVERIFY(!isTicked(outputs, 0));
        QCOMPARE(w.prefsMidiOutputDeviceName, QStringLiteral("B"));
        QVERIFY(w.prefsMidiInputDevicesName.isEmpty());
    }

    // A channel cell is edited from the keyboard (F2), and Tab ends the edit and goes on to the
    // next control rather than to the next cell.
    void tabLeavesAChannelCellEdit()
    {
        Window1 &w = openWindow(true);
        QTableWidget *inputs = w.ListboxInputDevices();
        tick(inputs, 0);
        inputs->setFocus(Qt::TabFocusReason);
        QTest::keyClick(inputs, Qt::Key_Right);
        QTest::keyClick(inputs, Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("5"));
        QTest::keyClick(editor, Qt::Key_Tab);
        QCOMPARE(focusedControl(w), QStringLiteral("ListboxOutputDevices"));
        QCOMPARE(inputs->item(0, 1)->text(), QStringLiteral("5"));
        QCOMPARE(w.prefsMidiInputDevicesChannel, QStringList({ "5" }));
        QCOMPARE(w.prefsMidiInputDevicesChannelNum, QList<std::int32_t>({ 5 }));
    }

    // Start and Stop pressed from the keyboard hand the focus to each other, so that Space
    // can stop what it started; the focus does not fall to the next field.
    void startAndStopHandTheFocusOver()
    {
        Window1 &w = openWindow(true);
        w.PushButtonStart()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.PushButtonStart(), Qt::Key_Space);
        QVERIFY(w.isRunning);
        QCOMPARE(focusedControl(w), QStringLiteral("PushButtonStop"));
        QTest::keyClick(w.PushButtonStop(), Qt::Key_Space);
        QVERIFY(!w.isRunning);
        QCOMPARE(focusedControl(w), QStringLiteral("PushButtonStart"));
    }

    // An empty device list says so; the text is painted, not a row that could be ticked.
    void emptyListsSaySo_data()
    {
        QTest::addColumn<bool>("withInputs");
        QTest::addColumn<bool>("withOutputs");
        QTest::newRow("no devices") << false << false;
        QTest::newRow("outputs only") << false << true;
        QTest::newRow("inputs only") << true << false;
        QTest::newRow("both") << true << true;
    }
    void emptyListsSaySo()
    {
        QFETCH(bool, withInputs);
        QFETCH(bool, withOutputs);
        m_rig.emplace();
        if (withInputs)
            WindowRig::input("Keys");
        if (withOutputs)
            WindowRig::output("Synth");
        Window1 &w = m_rig->open();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        const struct
        {
            QTableWidget *list;
            bool hasRows;
            QString text;
        } lists[] = {
            { w.ListboxInputDevices(), withInputs, QStringLiteral("No MIDI inputs found") },
            { w.ListboxOutputDevices(), withOutputs, QStringLiteral("No MIDI outputs found") },
        };
        for (const auto &[list, hasRows, text] : lists) {
            auto *deviceList = qobject_cast<DeviceList *>(list);
            QVERIFY(deviceList);
            QCOMPARE(deviceList->placeholderText(), text);
            QCOMPARE(list->rowCount(), hasRows ? 1 : 0);
            // A screen reader hears the same text while the list is empty.
            QCOMPARE(list->accessibleDescription(), hasRows ? QString() : text);

            // Painted only while the list is empty: what the list shows depends on the text
            // then, and not at all once it has a row.
            const QImage shown = list->viewport()->grab().toImage();
            deviceList->setPlaceholderText(QString());
            const QImage blank = list->viewport()->grab().toImage();
            deviceList->setPlaceholderText(text);
            QCOMPARE(shown == blank, hasRows);
        }
        // Nothing to tick: Space in an empty list changes nothing.
        if (!withInputs) {
            w.ListboxInputDevices()->setFocus();
            QTest::keyClick(w.ListboxInputDevices(), Qt::Key_Space);
            QCOMPARE(w.ListboxInputDevices()->rowCount(), 0);
            QVERIFY(w.prefsMidiInputDevicesName.isEmpty());
        }
    }

private:
    std::optional<WindowRig> m_rig;
};

QTEST_MAIN(KeyboardNavigationTest)
#include "KeyboardNavigationTest.moc"
