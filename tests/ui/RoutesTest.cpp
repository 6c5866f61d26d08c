// Input routes in the window: a device routed twice (a split), each route's shape shown in its
// row and edited in the shape dialog, during a run at once; and the lists read during a run.
#include "MessageBoxCatcher.h"
#include "RouteRows.h"
#include "WindowRig.h"

#include "engine/ShapeText.h"
#include "ui/DeviceList.h"
#include "ui/RouteCellDelegate.h"
#include "ui/ShapeDialog.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSpinBox>
#include <QTest>

using namespace zonvira;

namespace {

// The input list's context menu at a row, as a right click opens it; the menu stays open.
QMenu *openRouteMenu(Window1 &w, int row)
{
    QTableWidget *inputs = w.ListboxInputDevices();
    const QPoint at = inputs->visualItemRect(inputs->item(row, 0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, inputs->viewport()->mapToGlobal(at));
    QApplication::sendEvent(inputs->viewport(), &event);
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

void chooseFromRouteMenu(Window1 &w, int row, const char *action)
{
    QMenu *menu = openRouteMenu(w, row);
    QVERIFY(menu);
    auto *item = menu->findChild<QAction *>(QLatin1String(action));
    QVERIFY(item);
    QVERIFY(item->isEnabled());
    item->trigger();
    menu->close();
}

// The shape dialog open now, if any (a closed one is gone at once).
ShapeDialog *shapeDialog(Window1 &w)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return w.findChild<ShapeDialog *>();
}

// The shape dialog opened by a double-click on the row's name, beside its check box.
ShapeDialog *openShapeDialog(Window1 &w, int row)
{
    QTableWidget *inputs = w.ListboxInputDevices();
    const QRect cell = inputs->visualItemRect(inputs->item(row, 0));
    QTest::mouseDClick(inputs->viewport(), Qt::LeftButton, {},
                       QPoint(cell.right() - 10, cell.center().y()));
    return shapeDialog(w);
}

// Types the fields of an open shape dialog and presses Enter, as a user does. Fields given as
// null are left alone.
void typeShape(ShapeDialog *dialog, const char *low, const char *high, int transpose = 0,
               std::initializer_list<MessageKind> drop = {})
{
    for (const auto &[field, text] :
         { std::pair{ dialog->lowKeyField(), low }, std::pair{ dialog->highKeyField(), high } }) {
        if (!text)
            continue;
        field->selectAll();
        QTest::keyClicks(field, QLatin1String(text));
    }
    dialog->transposeField()->setValue(transpose);
    for (const MessageKind kind : drop)
        dialog->dropBox(kind)->setChecked(true);
    QTest::keyClick(dialog->lowKeyField(), Qt::Key_Return);
}

// A Keys device split in the window: route 1 takes 0..59 onto channel 0, route 2 60..127 onto
// channel 1.
void makeSplit(Window1 &w)
{
    QTableWidget *inputs = w.ListboxInputDevices();
    chooseFromRouteMenu(w, 0, "InputAddRoute");
    QCOMPARE(rowTexts(inputs).mid(0, 2), QStringList({ "Keys (1)", "Keys (2)" }));
    typeShape(openShapeDialog(w, 0), "0", "B3");
    typeShape(openShapeDialog(w, 1), "C4", "127");
    tick(inputs, 0);
    tick(inputs, 1);
    typeChannel(w, 0, QStringLiteral("0"));
    typeChannel(w, 1, QStringLiteral("1"));
}

} // namespace

class RoutesTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_rig.emplace();
        m_synth = WindowRig::output("Synth");
        m_keys = WindowRig::input("Keys");
        Window1 &w = m_rig->open();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
    }
    void cleanup() { m_rig.reset(); }

    // Each half of the split reaches its own channel, the pedal both; the rows, the settings
    // and the log lines name the two routes.
    void splitRoutesEachHalfAndThePedalToBoth()
    {
        Window1 &w = m_rig->window();
        QTableWidget *inputs = w.ListboxInputDevices();
        makeSplit(w);
        QCOMPARE(shapeText(inputs, 0), QStringLiteral("0\u201359"));
        QCOMPARE(shapeText(inputs, 1), QStringLiteral("60\u2013127"));
        // A screen reader hears it with the name; the tooltip holds both whole.
        QCOMPARE(inputs->item(1, 0)->data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Keys (2), 60\u2013127"));
        QCOMPARE(inputs->item(1, 0)->toolTip(), QStringLiteral("Keys (2)\n60\u2013127"));
        // Both rows route the one device, each with its channel and shape.
        QCOMPARE(w.prefsMidiInputDevicesRoute, QStringList({ "Keys", "Keys" }));
        QCOMPARE(w.prefsMidiInputDevicesChannelNum, QList<std::int32_t>({ 0, 1 }));
        QCOMPARE(w.prefsMidiInputDevicesShape[0].highKey, 59);
        QCOMPARE(w.prefsMidiInputDevicesShape[1].lowKey, 60);

        tick(w.ListboxOutputDevices(), 0);
        w.PushButtonStart()->click();
        QCOMPARE(pmsim::openStreamCount(), 2); // the device is opened once
        sendToInput(m_keys, { 0x90, 40, 90, 0x90, 72, 80, 0xB0, 64, 127 });
        m_rig->step();
        QCOMPARE(received(m_synth),
                 bytes({ 0x90, 40, 90, 0x91, 72, 80, 0xB0, 64, 127, 0xB1, 64, 127 }));
        const QStringList log = logLines(w);
        QCOMPARE(
            log.mid(log.size() - 4),
            QStringList({ "Device: 0 Keys (1)  Message: 9  Ch: 0   Data1: 40   Data2: 90",
                          "Device: 1 Keys (2)  Message: 9  Ch: 0   Data1: 72   Data2: 80",
                          "Device: 0 Keys (1)  Message: 11  Ch: 0   Data1: 64   Data2: 127",
                          "Device: 1 Keys (2)  Message: 11  Ch: 0   Data1: 64   Data2: 127" }));
        // During a run routes are neither added nor removed; a shape can still be edited.
        QMenu *menu = openRouteMenu(w, 1);
        QVERIFY(menu);
        QVERIFY(!menu->findChild<QAction *>(QStringLiteral("InputAddRoute"))->isEnabled());
        QVERIFY(!menu->findChild<QAction *>(QStringLiteral("InputRemoveRoute"))->isEnabled());
        QVERIFY(menu->findChild<QAction *>(QStringLiteral("InputEditShape"))->isEnabled());
        menu->close();

        // Stopped, the added route can go again; the device keeps its last row.
        w.PushButtonStop()->click();
        chooseFromRouteMenu(w, 1, "InputRemoveRoute");
        QCOMPARE(rowTexts(inputs), QStringList({ "Keys" }));
        QCOMPARE(w.prefsMidiInputDevicesRoute, QStringList({ "Keys" }));
        menu = openRouteMenu(w, 0);
        QVERIFY(!menu->findChild<QAction *>(QStringLiteral("InputRemoveRoute"))->isEnabled());
        menu->close();
    }

    // A shape edited while keys are held: the held notes sound on, their Note Offs go where
    // their Note Ons went (on the key they sounded, also where the new range leaves it out), so
    // nothing is left sounding; new notes take the new shape.
    void editDuringARunLeavesNoNoteSounding_data()
    {
        QTest::addColumn<int>("transpose");
        QTest::addColumn<QString>("high");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("transposed") << 12 << "127" << bytes({ 0x90, 74, 100 });
        QTest::newRow("range cut") << 0 << "62" << bytes({ 0x90, 62, 100 });
        QTest::newRow("notes dropped") << 0 << "127" << QByteArray();
    }
    void editDuringARunLeavesNoNoteSounding()
    {
        QFETCH(int, transpose);
        QFETCH(QString, high);
        QFETCH(QByteArray, after);
        Window1 &w = m_rig->window();
        startRun(w, 0, { 0 });
        sendToInput(m_keys, { 0x90, 60, 100, 0x90, 64, 100 });
        m_rig->step();
        const QSet<QString> held{ "0:60", "0:64" };
        QCOMPARE(soundingNotes(received(m_synth)), held);

        const std::initializer_list<MessageKind> noNotes{ MessageKind::Notes };
        typeShape(openShapeDialog(w, 0), nullptr, qPrintable(high), transpose,
                  after.isEmpty() ? noNotes : std::initializer_list<MessageKind>{});
        QVERIFY(!shapeDialog(w));
        QVERIFY(!w.prefsMidiInputDevicesShape.value(0).isPlain());
        m_rig->step();
        QCOMPARE(soundingNotes(received(m_synth)), held); // the keys are still down
        sendToInput(m_keys, { 0x80, 60, 0, 0x90, 64, 0 }); // and let go
        m_rig->step();
        QCOMPARE(soundingNotes(received(m_synth)), QSet<QString>());

        pmsim::clearOutput(m_synth);
        sendToInput(m_keys, { 0x90, 62, 100 });
        m_rig->step();
        QCOMPARE(received(m_synth), after);
    }

    // A value the shape does not take is refused with a message naming what it takes; the
    // dialog stays open and the route keeps its last good shape, also when the dialog is then
    // cancelled.
    void dialogRefusesABadValue_data()
    {
        QTest::addColumn<QString>("low");
        QTest::addColumn<QString>("high");
        QTest::newRow("low above high") << "80"
                                        << "20";
        QTest::newRow("past 127") << "0"
                                  << "130";
        QTest::newRow("not a note") << "H4"
                                    << "C5";
        QTest::newRow("empty") << ""
                               << "C5";
        QTest::newRow("octave past 9") << "C10"
                                       << "127";
    }
    void dialogRefusesABadValue()
    {
        QFETCH(QString, low);
        QFETCH(QString, high);
        Window1 &w = m_rig->window();
        QTableWidget *inputs = w.ListboxInputDevices();
        typeShape(openShapeDialog(w, 0), "C3", "71", 12, { MessageKind::Clock });
        const QString good = QStringLiteral("48\u201371 \u00b7 +12 \u00b7 no clock");
        QCOMPARE(shapeText(inputs, 0), good);

        MessageBoxCatcher messages;
        ShapeDialog *dialog = openShapeDialog(w, 0);
        QVERIFY(dialog);
        QCOMPARE(dialog->lowKeyField()->text(), QStringLiteral("48"));
        QCOMPARE(dialog->transposeField()->value(), 12);
        QVERIFY(dialog->dropBox(MessageKind::Clock)->isChecked());
        dialog->lowKeyField()->setText(low);
        dialog->highKeyField()->setText(high);
        QTest::keyClick(dialog->highKeyField(), Qt::Key_Return);
        QTRY_COMPARE(messages.texts().size(), 1);
        QVERIFY2(messages.texts().constFirst().contains(keyRangeTakes()),
                 qPrintable(messages.texts().constFirst()));
        QVERIFY(dialog->isVisible());
        QCOMPARE(shapeSummary(dialog->shape()), good);
        QCOMPARE(shapeText(inputs, 0), good);

        dialog->reject();
        QCOMPARE(shapeText(inputs, 0), good);
        QCOMPARE(w.prefsMidiInputDevicesShape, QList<RouteShape>());
        tick(inputs, 0);
        QCOMPARE(shapeSummary(w.prefsMidiInputDevicesShape.value(0)), good);
    }

    // Enter opens the dialog from the list; from its first field Tab reaches every control,
    // each named for screen readers; Escape closes it, changing nothing.
    void dialogFromTheKeyboard()
    {
        Window1 &w = m_rig->window();
        QTableWidget *inputs = w.ListboxInputDevices();
        inputs->setFocus(Qt::TabFocusReason);
        inputs->setCurrentCell(0, 0);
        QTest::keyClick(inputs, Qt::Key_Return);
        ShapeDialog *dialog = shapeDialog(w);
        QVERIFY(dialog);
        QTRY_COMPARE(QApplication::focusWidget(), dialog->lowKeyField());

        QList<QWidget *> expected{ dialog->lowKeyField(), dialog->highKeyField(),
                                   dialog->transposeField(), dialog->velocityField() };
        for (int k = 0; k < kMessageKinds; ++k)
            expected.append(dialog->dropBox(MessageKind(k)));
        QSet<QWidget *> reached;
        for (int step = 0; step < 40; ++step) {
            reached.insert(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        const QStringList names{ "Lowest key", "Highest key", "Transpose", "Velocity" };
        for (qsizetype k = 0; k < expected.size(); ++k) {
            QWidget *control = expected[k];
            QVERIFY2(reached.contains(control), qPrintable(control->objectName()));
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
            QVERIFY(accessible);
            const QString name = accessible->text(QAccessible::Name);
            if (k < names.size())
                QCOMPARE(name, names[k]);
            else
                QCOMPARE(name, qobject_cast<QCheckBox *>(control)->text());
        }
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        for (QAbstractButton *button : buttons->buttons()) {
            QVERIFY2(reached.contains(button), qPrintable(button->text()));
            QVERIFY(
                !QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).isEmpty());
        }

        dialog->transposeField()->setValue(5);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!shapeDialog(w));
        QVERIFY(rowShapeIsPlain(w));
    }

    // With twenty devices, during a run: both lists scroll and show every row, a greyed row
    // among them, but no tick changes; the names are whole in their tooltips.
    void listsReadableDuringARun()
    {
        m_rig.reset();
        m_rig.emplace();
        const int synth = WindowRig::output("Synth");
        for (int k = 0; k < 20; ++k)
            WindowRig::input(qPrintable(QStringLiteral("Keyboard Controller %1").arg(k)));
        const int away = WindowRig::input("Footswitch Interface");
        Window1 &w = m_rig->open();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTableWidget *inputs = w.ListboxInputDevices();
        tick(inputs, rowOf(inputs, "Footswitch Interface"));
        tick(inputs, 17);
        pmsim::vanish(away);
        w.RescanMidiDevices();
        const int greyed = rowOf(inputs, "Footswitch Interface (not connected)");
        QVERIFY(greyed >= 0);
        QCOMPARE(inputs->item(greyed, 0)->toolTip().section(u'\n', 0, 0),
                 QStringLiteral("Footswitch Interface (not connected)"));
        QCOMPARE(inputs->textElideMode(), Qt::ElideMiddle);
        Q_UNUSED(synth);
        startRun(w, 0, {});
        QVERIFY(w.isRunning);

        QScrollBar *bar = inputs->verticalScrollBar();
        QVERIFY(inputs->isEnabled());
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(bar->value(), 0);
        inputs->setFocus(Qt::TabFocusReason);
        inputs->setCurrentCell(0, 0);
        QTest::keyClick(inputs, Qt::Key_End, Qt::ControlModifier);
        QTRY_VERIFY(bar->value() > 0);
        QVERIFY(inputs->viewport()->rect().contains(
            inputs->visualItemRect(inputs->item(inputs->rowCount() - 1, 0))));
        bar->setValue(0);
        QTest::mouseClick(inputs->viewport(), Qt::LeftButton);
        QWheelEvent wheel(QPointF(20, 20), inputs->viewport()->mapToGlobal(QPointF(20, 20)),
                          QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(inputs->viewport(), &wheel);
        QVERIFY(bar->value() > 0);

        // Read only: neither Space nor a click on a box changes a tick.
        QList<bool> ticks;
        for (int row = 0; row < inputs->rowCount(); ++row)
            ticks.append(isTicked(inputs, row));
        inputs->setCurrentCell(3, 0);
        QTest::keyClick(inputs, Qt::Key_Space);
        const QRect cell = inputs->visualItemRect(inputs->item(3, 0));
        QTest::mouseClick(inputs->viewport(), Qt::LeftButton, {},
                          QPoint(cell.left() + 10, cell.center().y()));
        for (int row = 0; row < inputs->rowCount(); ++row)
            QCOMPARE(isTicked(inputs, row), ticks[row]);
        QVERIFY(w.ListboxOutputDevices()->isEnabled());
    }

private:
    static bool rowShapeIsPlain(Window1 &w)
    {
        return shapeText(w.ListboxInputDevices(), 0).isEmpty();
    }

    std::optional<WindowRig> m_rig;
    int m_synth = -1;
    int m_keys = -1;
};

QTEST_MAIN(RoutesTest)
#include "RoutesTest.moc"
