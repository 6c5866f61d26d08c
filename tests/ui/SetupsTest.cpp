// Setups in the window: saved from the lists through Save Setup As, listed in the Setups menu
// (the first nine on Ctrl+1 to Ctrl+9), chosen when stopped (the lists show them) and during a
// run (the run switches, a held note is released where it went), switched by a Program Change
// on the input chosen in Switch setups from, and deleted.
#include "MessageBoxCatcher.h"
#include "RouteRows.h"
#include "WindowRig.h"

#include "engine/ShapeText.h"
#include "prefs/SetupStore.h"
#include "ui/DeviceList.h"
#include "ui/RouteCellDelegate.h"
#include "ui/SaveSetupDialog.h"

#include <QAccessible>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSet>
#include <QSpinBox>
#include <QTest>

#include <algorithm>

using namespace zonvira;

namespace {

SaveSetupDialog *saveDialog(Window1 &w)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return w.findChild<SaveSetupDialog *>();
}

// Save Setup As from the menu, the name typed and the program set as a user does, then Save.
// The dialog, should it stay open.
SaveSetupDialog *saveAs(Window1 &w, const QString &name, int program = 0)
{
    w.SetupsSaveAs()->trigger();
    SaveSetupDialog *dialog = saveDialog(w);
    if (!dialog)
        return nullptr;
    dialog->nameField()->selectAll();
    // Typed where keys can type it; a control character or one past ASCII is put in as a paste.
    const bool typable = std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7F;
    });
    if (typable)
        QTest::keyClicks(dialog->nameField(), name);
    else
        dialog->nameField()->insert(name);
    dialog->programField()->setValue(program);
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
    return saveDialog(w);
}

QStringList itemTexts(const QList<QAction *> &items)
{
    QStringList texts;
    for (const QAction *item : items)
        texts.append(item->text());
    return texts;
}

RouteShape lowKeys()
{
    RouteShape shape;
    shape.highKey = 59;
    return shape;
}

void pressCtrlDigit(Window1 &w, Qt::Key digit)
{
    QWidget *focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : &w, digit, Qt::ControlModifier);
}

} // namespace

class SetupsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_rig.emplace();
        m_synth = WindowRig::output("Synth");
        m_keys = WindowRig::input("Keys");
        m_pads = WindowRig::input("Pads");
        m_foot = WindowRig::input("Foot");
        WindowRig::output("Other Synth");
    }
    void cleanup() { m_rig.reset(); }

    // The choice the lists show is saved as a file the command line reads alike: routes with
    // channel and shape, output, clock source and program. The window then names it, until the
    // choice is changed by hand.
    void savedFromTheListsAndNamed()
    {
        Window1 &w = openShown();
        QTableWidget *inputs = w.ListboxInputDevices();
        tick(w.ListboxOutputDevices(), rowOf(w.ListboxOutputDevices(), "Synth"));
        tick(inputs, rowOf(inputs, "Keys"));
        typeChannel(w, rowOf(inputs, "Keys"), QStringLiteral("0"));
        w.ListboxInputDevices_ShapeChange(rowOf(inputs, "Keys"), lowKeys());
        tick(inputs, rowOf(inputs, "Pads"));
        typeChannel(w, rowOf(inputs, "Pads"), QStringLiteral("9"));
        w.ComboBoxClockFrom()->setCurrentIndex(w.ComboBoxClockFrom()->findText("Pads"));
        w.ComboBoxClockFrom_Change(w.ComboBoxClockFrom()->currentIndex());
        QCOMPARE(w.windowTitle(), QStringLiteral("Zonvira"));

        QVERIFY(!saveAs(w, QStringLiteral("Verse"), 3));
        const std::optional<Setup> saved = SetupStore().load(QStringLiteral("Verse"));
        QVERIFY(saved);
        const Setup expected{ QStringLiteral("Verse"),
                              3,
                              QStringLiteral("Synth"),
                              QStringLiteral("Pads"),
                              { { QStringLiteral("Keys"), QStringLiteral("0"), lowKeys() },
                                { QStringLiteral("Pads"), QStringLiteral("9"), RouteShape{} } } };
        QCOMPARE(*saved, expected);
        QCOMPARE(w.windowTitle(), QStringLiteral("Zonvira \u2014 Verse"));
        QCOMPARE(w.LabelSetup()->text(), QStringLiteral("Setup: Verse"));
        const QList<QAction *> items = w.setupItems();
        QCOMPARE(itemTexts(items), QStringList({ "&1 Verse" }));
        QCOMPARE(items[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));
        QVERIFY(items[0]->isChecked());
        QVERIFY(w.SetupsMenu()->actions().contains(items[0]));

        // A change by hand: the lists show no setup now.
        typeChannel(w, rowOf(inputs, "Pads"), QStringLiteral("8"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Zonvira"));
        QCOMPARE(w.LabelSetup()->text(), QString());
        QVERIFY(!w.setupItems()[0]->isChecked());
    }

    // A name the store refuses is refused with its words, the dialog stays open and no file
    // is written.
    void badNamesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks only") << QStringLiteral("   ");
        QTest::newRow("slash") << QStringLiteral("a/b");
        QTest::newRow("backslash") << QStringLiteral("a\\b");
        QTest::newRow("leading dot") << QStringLiteral(".hidden");
        QTest::newRow("parent") << QStringLiteral("../up");
        QTest::newRow("control character") << QStringLiteral("tab\there");
        QTest::newRow("101 bytes") << QString(101, u'x');
        QTest::newRow("51 two-byte characters") << QString(51, u'\u00e9');
    }
    void badNamesAreRefused()
    {
        QFETCH(QString, name);
        Window1 &w = openShown();
        MessageBoxCatcher answers;
        SaveSetupDialog *dialog = saveAs(w, name);
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(answers.texts().size(), 1);
        const QString why = SetupStore::nameProblemText(SetupStore::nameProblem(name.trimmed()));
        QVERIFY(!why.isEmpty());
        QVERIFY2(answers.texts()[0].contains(why), qPrintable(answers.texts()[0]));
        dialog->reject();
        QVERIFY(QDir(SetupStore().folder()).entryList(QDir::Files).isEmpty());
        QVERIFY(w.setupItems().isEmpty());
        QCOMPARE(w.windowTitle(), QStringLiteral("Zonvira"));
    }

    // A program number another setup has is given over only when the user says so; a name
    // that is taken is replaced only when the user says so.
    void takenProgramOrNameAsksFirst()
    {
        Window1 &w = openShown();
        tick(w.ListboxInputDevices(), rowOf(w.ListboxInputDevices(), "Keys"));
        QVERIFY(!saveAs(w, QStringLiteral("Verse"), 1));
        {
            MessageBoxCatcher answers({ QMessageBox::No });
            QVERIFY(!saveAs(w, QStringLiteral("Chorus"), 1));
            QCOMPARE(answers.texts().size(), 1);
            QVERIFY2(answers.texts()[0].contains(u"\u201CVerse\u201D has program 1"),
                     qPrintable(answers.texts()[0]));
        }
        QVERIFY(!SetupStore().load(QStringLiteral("Chorus")));
        QCOMPARE(w.currentSetup(), QStringLiteral("Verse"));
        {
            MessageBoxCatcher answers({ QMessageBox::Yes });
            QVERIFY(!saveAs(w, QStringLiteral("Chorus"), 1));
            QCOMPARE(answers.texts().size(), 1);
        }
        QCOMPARE(SetupStore().load(QStringLiteral("Chorus"))->program, std::optional<int>(1));
        QCOMPARE(SetupStore().load(QStringLiteral("Verse"))->program, std::nullopt);
        QCOMPARE(w.currentSetup(), QStringLiteral("Chorus"));

        // Verse is another setup than the one shown: saving over it asks.
        tick(w.ListboxInputDevices(), rowOf(w.ListboxInputDevices(), "Pads"));
        {
            MessageBoxCatcher answers({ QMessageBox::No });
            QVERIFY(!saveAs(w, QStringLiteral("Verse")));
            QCOMPARE(answers.texts().size(), 1);
            QVERIFY(answers.texts()[0].contains(u"There is a setup \u201CVerse\u201D already"));
        }
        QCOMPARE(SetupStore().load(QStringLiteral("Verse"))->routes.size(), 1);
        {
            MessageBoxCatcher answers({ QMessageBox::Yes });
            QVERIFY(!saveAs(w, QStringLiteral("Verse")));
        }
        QCOMPARE(SetupStore().load(QStringLiteral("Verse"))->routes.size(), 2);
        // Changed by hand, the lists show no setup: saving over Verse asks again. Saved, they
        // show Verse, which is saved again without a question.
        typeChannel(w, rowOf(w.ListboxInputDevices(), "Pads"), QStringLiteral("9"));
        {
            MessageBoxCatcher answers({ QMessageBox::Yes });
            QVERIFY(!saveAs(w, QStringLiteral("Verse")));
            QCOMPARE(answers.texts().size(), 1);
        }
        {
            MessageBoxCatcher answers;
            QVERIFY(!saveAs(w, QStringLiteral("Verse")));
            QVERIFY(answers.texts().isEmpty());
        }
        QCOMPARE(SetupStore().load(QStringLiteral("Verse"))->routes[1].channelText,
                 QStringLiteral("9"));
    }

    // Outside a run Ctrl+1 and Ctrl+2 show each setup as if chosen by hand: ticks, channels,
    // shapes, output and clock source; a device that is not there greyed as not connected.
    void chosenWhenStoppedTheListsShowIt()
    {
        const SetupStore store;
        QCOMPARE(store.save({ QStringLiteral("Chorus"),
                              2,
                              QStringLiteral("Other Synth"),
                              {},
                              { { QStringLiteral("Pads"), QStringLiteral("9"), {} },
                                { QStringLiteral("Drums"), QStringLiteral("3"), {} } } },
                            false),
                 SetupStore::SaveResult::Saved);
        QCOMPARE(store.save({ QStringLiteral("Verse"),
                              1,
                              QStringLiteral("Synth"),
                              QStringLiteral("Keys"),
                              { { QStringLiteral("Keys"), QStringLiteral("0"), lowKeys() } } },
                            false),
                 SetupStore::SaveResult::Saved);
        Window1 &w = openShown();
        QTableWidget *inputs = w.ListboxInputDevices();
        QTableWidget *outputs = w.ListboxOutputDevices();
        QCOMPARE(itemTexts(w.setupItems()), QStringList({ "&1 Chorus", "&2 Verse" }));

        w.TextFieldNote()->setFocus();
        pressCtrlDigit(w, Qt::Key_2);
        QCOMPARE(w.currentSetup(), QStringLiteral("Verse"));
        QVERIFY(isTicked(inputs, rowOf(inputs, "Keys")));
        QCOMPARE(inputs->item(rowOf(inputs, "Keys"), 1)->text(), QStringLiteral("0"));
        QCOMPARE(shapeText(inputs, rowOf(inputs, "Keys")), shapeSummary(lowKeys()));
        QVERIFY(!isTicked(inputs, rowOf(inputs, "Pads")));
        QVERIFY(isTicked(outputs, rowOf(outputs, "Synth")));
        QVERIFY(!isTicked(outputs, rowOf(outputs, "Other Synth")));
        QCOMPARE(w.ComboBoxClockFrom()->currentText(), QStringLiteral("Keys"));
        QCOMPARE(w.prefsMidiInputDevicesName, QStringList({ "Keys" }));
        QCOMPARE(w.prefsMidiInputDevicesChannelNum, QList<std::int32_t>({ 0 }));

        pressCtrlDigit(w, Qt::Key_1);
        QCOMPARE(w.windowTitle(), QStringLiteral("Zonvira \u2014 Chorus"));
        QVERIFY(!isTicked(inputs, rowOf(inputs, "Keys")));
        QCOMPARE(shapeText(inputs, rowOf(inputs, "Keys")), QString());
        QVERIFY(isTicked(inputs, rowOf(inputs, "Pads")));
        QCOMPARE(inputs->item(rowOf(inputs, "Pads"), 1)->text(), QStringLiteral("9"));
        const int drums = rowOf(inputs, "Drums (not connected)");
        QVERIFY(drums >= 0);
        QVERIFY(isTicked(inputs, drums));
        QCOMPARE(inputs->item(drums, 1)->text(), QStringLiteral("3"));
        QVERIFY(isTicked(outputs, rowOf(outputs, "Other Synth")));
        QVERIFY(!isTicked(outputs, rowOf(outputs, "Synth")));
        QCOMPARE(w.ComboBoxClockFrom()->currentText(), QStringLiteral("All inputs"));
        QCOMPARE(w.prefsMidiInputDevicesName, QStringList({ "Pads", "Drums" }));
        QVERIFY(w.setupItems()[0]->isChecked());
        QVERIFY(!w.setupItems()[1]->isChecked());
    }

    // During a run Ctrl+2 switches at once: a note held on a device both setups keep is
    // released where it sounded, a device the new setup adds is routed, the lists show what now
    // routes and stay read-only; the run goes on.
    void ctrl2DuringARunSwitchesTheRun()
    {
        const SetupStore store;
        store.save({ QStringLiteral("A Verse"),
                     1,
                     QStringLiteral("Synth"),
                     {},
                     { { QStringLiteral("Keys"), QStringLiteral("0"), {} } } },
                   false);
        store.save({ QStringLiteral("B Chorus"),
                     2,
                     QStringLiteral("Synth"),
                     {},
                     { { QStringLiteral("Keys"), QStringLiteral("1"), {} },
                       { QStringLiteral("Pads"), QStringLiteral("9"), {} } } },
                   false);
        Window1 &w = openShown();
        QTableWidget *inputs = w.ListboxInputDevices();
        pressCtrlDigit(w, Qt::Key_1);
        w.PushButtonStart()->click();
        QVERIFY(w.isRunning);
        sendToInput(m_keys, { 0x90, 60, 100 });
        m_rig->step();

        w.TextFieldCh()->setFocus(); // a text field takes no Ctrl+digit
        pressCtrlDigit(w, Qt::Key_2);
        QVERIFY(w.isRunning);
        QCOMPARE(w.currentSetup(), QStringLiteral("B Chorus"));
        QVERIFY(logLines(w).contains(QStringLiteral("Switched to setup B Chorus")));
        QVERIFY(isTicked(inputs, rowOf(inputs, "Pads")));
        QCOMPARE(inputs->item(rowOf(inputs, "Keys"), 1)->text(), QStringLiteral("1"));
        QVERIFY(static_cast<DeviceList *>(inputs)->isReadOnly());
        QVERIFY(static_cast<DeviceList *>(w.ListboxOutputDevices())->isReadOnly());
        QVERIFY(!w.ComboBoxSwitchFrom()->isEnabled());

        sendToInput(m_keys, { 0x80, 60, 0, 0x90, 62, 100 });
        sendToInput(m_pads, { 0x90, 36, 100 });
        m_rig->step();
        const QByteArray out = received(m_synth);
        QVERIFY2(out.startsWith(bytes({ 0x90, 60, 100 })), out.toHex(' ').constData());
        QCOMPARE(soundingNotes(out), QSet<QString>({ "1:62", "9:36" }));
        QVERIFY2(out.contains(bytes({ 0x80, 60, 0 })), out.toHex(' ').constData());

        w.PushButtonStop()->click();
        QVERIFY(soundingNotes(received(m_synth)).isEmpty());
        QCOMPARE(w.currentSetup(), QStringLiteral("B Chorus"));
        QVERIFY(!static_cast<DeviceList *>(inputs)->isReadOnly());
    }

    // A Program Change on the input chosen in Switch setups from selects the setup with its
    // number and reaches no output; the window follows. The choice is kept for the next start.
    void programChangeSwitchesAndTheChoiceIsKept()
    {
        const SetupStore store;
        store.save({ QStringLiteral("Verse"),
                     1,
                     QStringLiteral("Synth"),
                     {},
                     { { QStringLiteral("Keys"), QStringLiteral("0"), {} } } },
                   false);
        store.save({ QStringLiteral("Chorus"),
                     2,
                     QStringLiteral("Synth"),
                     {},
                     { { QStringLiteral("Keys"), QStringLiteral("1"), {} } } },
                   false);
        Window1 *w = &openShown();
        QComboBox *switchFrom = w->ComboBoxSwitchFrom();
        QCOMPARE(switchFrom->currentText(), QStringLiteral("None"));
        QCOMPARE(switchFrom->count(), 4); // None, Keys, Pads, Foot
        QCOMPARE(switchFrom->accessibleName(), QStringLiteral("Switch setups from"));
        QCOMPARE(w->LabelSwitchFrom()->buddy(), switchFrom);
        switchFrom->setCurrentIndex(switchFrom->findText("Foot"));
        w->ComboBoxSwitchFrom_Change(switchFrom->currentIndex());
        w->SetupsChoose_Action(QStringLiteral("Verse"));
        w->PushButtonStart()->click();

        sendToInput(m_foot, { 0xC0, 1 }); // program 2
        m_rig->step();
        QCOMPARE(w->currentSetup(), QStringLiteral("Chorus"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Zonvira \u2014 Chorus"));
        QTableWidget *inputs = w->ListboxInputDevices();
        QCOMPARE(inputs->item(rowOf(inputs, "Keys"), 1)->text(), QStringLiteral("1"));
        sendToInput(m_keys, { 0x90, 60, 100 });
        sendToInput(m_foot, { 0xC0, 6 }); // program 7: no such setup
        m_rig->step();
        QCOMPARE(w->currentSetup(), QStringLiteral("Chorus"));
        QVERIFY(!logLines(*w).filter(QStringLiteral("no setup has program 7")).isEmpty());
        QCOMPARE(received(m_synth).toHex(' '), bytes({ 0x91, 60, 100 }).toHex(' '));
        w->PushButtonStop()->click();

        QVERIFY(w->close());
        m_rig->close();
        w = &m_rig->open();
        QCOMPARE(w->ComboBoxSwitchFrom()->currentText(), QStringLiteral("Foot"));
        QCOMPARE(w->prefsSwitchFrom, QStringLiteral("Foot"));
        QVERIFY(w->close());
        m_rig->close();
        pmsim::reset();
        WindowRig::output("Synth");
        WindowRig::input("Keys");
        w = &m_rig->open();
        QCOMPARE(w->ComboBoxSwitchFrom()->currentText(), QStringLiteral("Foot (not connected)"));
        w->ComboBoxSwitchFrom_Change(w->ComboBoxSwitchFrom()->findText("None"));
        QVERIFY(w->close());
        m_rig->close();
        w = &m_rig->open();
        QCOMPARE(w->ComboBoxSwitchFrom()->currentText(), QStringLiteral("None"));
    }

    // Delete Setup asks, then removes the file; the menu and the window follow.
    void deleteAsksFirst()
    {
        const SetupStore store;
        store.save({ QStringLiteral("Chorus"), {}, QStringLiteral("Synth"), {}, {} }, false);
        store.save({ QStringLiteral("Verse"), {}, QStringLiteral("Synth"), {}, {} }, false);
        Window1 &w = openShown();
        w.SetupsChoose_Action(QStringLiteral("Verse"));
        const auto deleteItem = [&w](const QString &name) -> QAction * {
            for (QAction *item : w.SetupsDeleteMenu()->actions()) {
                if (item->data().toString() == name)
                    return item;
            }
            return nullptr;
        };
        QVERIFY(w.SetupsDeleteMenu()->isEnabled());
        {
            MessageBoxCatcher answers({ QMessageBox::No });
            deleteItem(QStringLiteral("Verse"))->trigger();
            QCOMPARE(answers.texts().size(), 1);
            QVERIFY(answers.texts()[0].startsWith(u"Delete the setup \u201CVerse\u201D?"));
        }
        QVERIFY(store.load(QStringLiteral("Verse")));
        {
            MessageBoxCatcher answers({ QMessageBox::Yes });
            deleteItem(QStringLiteral("Verse"))->trigger();
        }
        QVERIFY(!store.load(QStringLiteral("Verse")));
        QCOMPARE(w.windowTitle(), QStringLiteral("Zonvira"));
        QCoreApplication::processEvents();
        QCOMPARE(itemTexts(w.setupItems()), QStringList({ "&1 Chorus" }));
        QVERIFY(!deleteItem(QStringLiteral("Verse")));
        {
            MessageBoxCatcher answers({ QMessageBox::Yes });
            deleteItem(QStringLiteral("Chorus"))->trigger();
        }
        QCoreApplication::processEvents();
        QVERIFY(w.setupItems().isEmpty());
        QVERIFY(!w.SetupsDeleteMenu()->isEnabled());
    }

    // Ten setups: the first nine on Ctrl+1..Ctrl+9, the tenth on none, and no two items of the
    // window share a key. A file that cannot be read is named once in the Status list and not
    // listed; files copied in are listed when the menu opens.
    void shortcutsAndFilesCopiedIn()
    {
        const SetupStore store;
        for (int k = 0; k < 10; ++k)
            store.save({ QStringLiteral("Song %1").arg(k, 2, 10, QChar(u'0')), {}, {}, {}, {} },
                       false);
        QFile broken(QDir(store.folder()).filePath(QStringLiteral("Broken.json")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{ not json");
        broken.close();
        Window1 &w = openShown();
        const QList<QAction *> items = w.setupItems();
        QCOMPARE(items.size(), 10);
        for (int k = 0; k < 9; ++k)
            QCOMPARE(items[k]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + k)));
        QVERIFY(items[9]->shortcut().isEmpty());
        QCOMPARE(items[9]->text(), QStringLiteral("Song 09"));
        QMap<QKeySequence, QString> taken;
        for (const QAction *item : w.findChildren<QAction *>()) {
            if (item->shortcut().isEmpty())
                continue;
            QVERIFY2(
                !taken.contains(item->shortcut()),
                qPrintable(item->text() + QStringLiteral(" and ") + taken.value(item->shortcut())));
            taken.insert(item->shortcut(), item->text());
        }
        QCOMPARE(logLines(w).filter(QStringLiteral("Broken.json")).size(), 1);

        store.save({ QStringLiteral("A & B"), {}, {}, {}, {} }, false);
        QVERIFY(QMetaObject::invokeMethod(w.SetupsMenu(), "aboutToShow"));
        QCOMPARE(w.setupItems().size(), 11);
        QCOMPARE(w.setupItems()[0]->text(), QStringLiteral("&1 A && B"));
        QCOMPARE(logLines(w).filter(QStringLiteral("Broken.json")).size(), 1);
    }

private:
    Window1 &openShown()
    {
        Window1 &w = m_rig->open();
        w.show();
        w.activateWindow();
        if (!QTest::qWaitForWindowActive(&w))
            qWarning("the window is not active: its shortcuts may not reach it");
        return w;
    }

    std::optional<WindowRig> m_rig;
    int m_synth = -1;
    int m_keys = -1;
    int m_pads = -1;
    int m_foot = -1;
};

QTEST_MAIN(SetupsTest)
#include "SetupsTest.moc"
