/*
 * Exercises a window's menu bar end to end: what the menus hold and in which order, which Edit
 * items are enabled for the focused control, what triggering them does to text and clipboard, and
 * how About and Quit behave. Around every test, and every data row, init builds a configuration
 * directory, two devices and a shown window, and cleanup takes them down again. The _data slots
 * supply rows to the test of the same name. Most Edit tests first make the window active, because
 * the items work on whichever control has the focus. The Quit test comes last, as it runs the
 * application's event loop to its end.
 */
#include "WindowRig.h"

#include "ui/App.h"

#include "ZonviraVersion.h"
#include "headless/CommandLine.h"
#include "ui/EditCommands.h"
#include "ui/MenuBar1.h"
#include "ui/StatusLogView.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zonvira;

namespace {

// What an About box showed, read from it while it is open and then closed with its OK button.
struct BoxSeen
{
    QString text;
    QMessageBox::StandardButtons buttons;
    // Starts false, so a box that was never read also fails the modality check.
    bool modal = false;
};

// Watches for a modal message box until one turns up (the box may take a few event loop passes
// to show), then answers it.
void answerNextBox(BoxSeen &seen)
{
    // Call this before opening the box: opening blocks the caller in the box's own event loop, and
    // this timer fires inside that loop. The lambda keeps a reference, so the BoxSeen must stay
    // alive until a box has been answered.
    QTimer::singleShot(10, [&seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            // Arms a new 10 ms timer for each miss, so the polling goes on until a modal message
            // box is the active one. Another kind of modal widget counts as a miss too, because
            // the cast gives null.
            answerNextBox(seen);
            return;
        }
        // Everything is copied out before the click, since the click closes the box and its owner
        // may then destroy it.
        seen.text = box->text();
        seen.buttons = box->standardButtons();
        seen.modal = box->isModal();
        box->button(QMessageBox::Ok)->click();
    });
}

// Looks an item up by object name, through the submenus as well, and gives null if there is none.
// It reaches items such as the Setups separator by name alone.
QAction *menuItem(Window1 &w, const char *name)
{
    return w.menuWidget()->findChild<QAction *>(QLatin1String(name));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, so the position of a slot matters
// here: quitClosesTheWindow has to stay the last one.
class MenusTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The directory and the environment variable come before the window, so that preferences
        // are read from and saved to a fresh place for every test and no test sees what another
        // one saved.
        m_config.emplace();
        QVERIFY(m_config->isValid());
        // The environment takes bytes, so the path is first converted to the encoding used for
        // file names.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
        m_rig.emplace(WindowRig::TestsConfig);
        // The devices are set up before the window opens. The channel cell rows of
        // editItemsEnabled need at least one row in the input table.
        WindowRig::output("Synth");
        WindowRig::input("Keys");
        Window1 &w = m_rig->open();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
    }
    void cleanup()
    {
        // The window goes before the directory, the reverse of init, so that nothing it may still
        // write comes after the directory has been removed.
        m_rig.reset();
        m_config.reset();
    }

    void theWindowOwnsTheOneMenuBar()
    {
        Window1 &w = m_rig->window();
        QCOMPARE(w.menuWidget(), MenuBar1::instance());
        QCOMPARE(MenuBar1::instance()->parentWidget(), &w);
        QVERIFY(MenuBar1::instance()->isVisible());
        // The content keeps its full 800 by 644; the menu bar's height is added outside it and not
        // taken from it.
        QCOMPARE(w.centralWidget()->size(), QSize(800, 644));

        // It goes with its window; the next window gets a fresh one.
        QPointer<MenuBar1> first = MenuBar1::instance();
        m_rig->close();
        // A QPointer turns null when its object is destroyed, so this proves the deletion without
        // touching a dangling pointer.
        QVERIFY(first.isNull());
        Window1 &next = m_rig->open();
        QVERIFY(next.menuWidget());
        // The static instance has to follow the new window's bar and not keep the old pointer.
        QCOMPARE(next.menuWidget(), MenuBar1::instance());
    }

    void menusInOrder()
    {
        Window1 &w = m_rig->window();
        // The pointers are checked first because the lines below dereference them.
        QVERIFY(w.FileMenu() && w.EditMenu() && w.SetupsMenu());
        QCOMPARE(w.FileMenu()->title(), QStringLiteral("&File"));
        QCOMPARE(w.EditMenu()->title(), QStringLiteral("&Edit"));
        QCOMPARE(w.SetupsMenu()->title(), QStringLiteral("&Setups"));
        // A menu bar holds each menu as that menu's own action. Comparing the whole list fixes the
        // order and also fails on an extra or missing menu.
        QCOMPARE(w.menuWidget()->actions(),
                 QList<QAction *>({ w.FileMenu()->menuAction(), w.EditMenu()->menuAction(),
                                    w.SetupsMenu()->menuAction() }));
        QCOMPARE(w.FileMenu()->actions(),
                 QList<QAction *>({ w.FileAbout(), w.FileRescan(), w.FilePanic(), w.FileQuit() }));
        QCOMPARE(w.EditMenu()->actions(),
                 QList<QAction *>({ w.EditUndo(), w.UntitledMenu1(), w.EditCut(), w.EditCopy(),
                                    w.EditPaste(), w.EditClear(), w.UntitledMenu0(),
                                    w.EditSelectAll() }));
        // No setups saved yet: nothing after the separator, nothing to delete.
        QCOMPARE(w.SetupsMenu()->actions(),
                 QList<QAction *>({ w.SetupsSaveAs(), w.SetupsDeleteMenu()->menuAction(),
                                    menuItem(w, "SetupsSeparator") }));
        QVERIFY(!w.SetupsDeleteMenu()->isEnabled());
    }

    void items_data()
    {
        // The name is the object name used for the lookup, not something the user sees. Separators
        // have an empty caption and an empty shortcut.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<bool>("separator");

        QTest::newRow("about") << "FileAbout"
                               << "About"
                               << "" << false;
        QTest::newRow("rescan") << "FileRescan"
                                << "Rescan MIDI Devices"
                                << "F5" << false;
        QTest::newRow("panic") << "FilePanic"
                               << "&Panic"
                               << "F9" << false;
        // The ampersand marks the mnemonic letter and is part of what text() returns, so the
        // expected captions have to contain it.
        QTest::newRow("quit") << "FileQuit"
                              << "&Quit"
                              << "Ctrl+Q" << false;
        QTest::newRow("undo") << "EditUndo"
                              << "&Undo"
                              << "Ctrl+Z" << false;
        QTest::newRow("separator 1") << "UntitledMenu1"
                                     << ""
                                     << "" << true;
        QTest::newRow("cut") << "EditCut"
                             << "Cu&t"
                             << "Ctrl+X" << false;
        QTest::newRow("copy") << "EditCopy"
                              << "&Copy"
                              << "Ctrl+C" << false;
        QTest::newRow("paste") << "EditPaste"
                               << "&Paste"
                               << "Ctrl+V" << false;
        QTest::newRow("delete") << "EditClear"
                                << "&Delete"
                                << "" << false;
        QTest::newRow("separator 0") << "UntitledMenu0"
                                     << ""
                                     << "" << true;
        QTest::newRow("select all") << "EditSelectAll"
                                    << "Select &All"
                                    << "Ctrl+A" << false;
        // The caption ends in the single ellipsis character U+2026; three full stops would not
        // compare equal.
        QTest::newRow("save setup as") << "SetupsSaveAs"
                                       << "Save Setup &As\u2026"
                                       << "" << false;
        QTest::newRow("setups separator") << "SetupsSeparator"
                                          << ""
                                          << "" << true;
    }
    void items()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, shortcut);
        QFETCH(bool, separator);

        auto *item = m_rig->window().menuWidget()->findChild<QAction *>(name);
        QVERIFY(item);
        QCOMPARE(item->isSeparator(), separator);
        QCOMPARE(item->text(), caption);
        // PortableText gives the same spelling, such as "Ctrl+Q", on every platform and in every
        // language. An item without a shortcut gives an empty string, which matches the "" in its
        // row.
        QCOMPARE(item->shortcut().toString(QKeySequence::PortableText), shortcut);
        // The Edit items follow the focus (editItemsEnabled); the File items are always there,
        // Panic only during a run (as its button, in PanicTest).
        if (name.startsWith(u"File"))
            QCOMPARE(item->isEnabled(), name != u"FilePanic");
    }

    void aboutShowsOneLine()
    {
        Window1 &w = m_rig->window();
        // A recognisable value, so that the check after the box has closed can tell whether About
        // touched the field.
        w.TextFieldCh()->setText(QStringLiteral("3"));
        BoxSeen seen;
        // Armed before the trigger, which does not return until the box is closed.
        answerNextBox(seen);
        w.FileAbout()->trigger();

        // The version --version prints, and the year of the copyright notices.
        QVERIFY2(seen.text.startsWith(versionText() + u','), qPrintable(seen.text));
        QVERIFY(seen.text.contains(QLatin1StringView(kCopyrightYear)));
        QVERIFY(seen.text.contains(u"The Zonvira developers"));
        QVERIFY(!seen.text.contains(u'\n'));
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(seen.modal);
        // Nothing else changed.
        QVERIFY(w.isVisible());
        QVERIFY(!w.isRunning);
        QCOMPARE(w.TextFieldCh()->text(), QStringLiteral("3"));
        QCOMPARE(w.statusLog()->count(), 0);
        // The box must be gone by now; a leftover one would also be picked up by the next
        // answerNextBox.
        QVERIFY(!QApplication::activeModalWidget());

        // The handler itself answers true once the box is closed.
        answerNextBox(seen);
        // The cast succeeds because main creates an App and not a plain QApplication. The call
        // blocks like the trigger above, and the earlier watcher ended with the first box, so a
        // second one was armed for it.
        QVERIFY(qobject_cast<App *>(QCoreApplication::instance())->FileAbout_Action());
    }

    void quitShortcut()
    {
        Window1 &w = m_rig->window();
        w.activateWindow();
        // Window shortcuts are delivered only to the active window, so the key press has to wait
        // for activation.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.PushButtonStart()->setFocus();
        QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
        // Checked without running the event loop: the shortcut hides the window within the key
        // click itself.
        QVERIFY(!w.isVisible());
    }

    void editActions_data()
    {
        // The text is set, then typed is entered through key clicks, then the clipboard is filled
        // and the items are triggered in the listed order. The two After columns hold what the
        // field and the clipboard must contain at the end.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("clipboardBefore");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<QString>("clipboardAfter");

        const auto selectAllAnd = [](const char *item) {
            return QStringList({ "EditSelectAll", item });
        };
        // The whole "12" is selected and cut: the field ends up empty and "12" replaces the "x" on
        // the clipboard.
        QTest::newRow("select all, cut") << "TextFieldCh"
                                         << "12"
                                         << ""
                                         << "x" << selectAllAnd("EditCut") << ""
                                         << "12";
        QTest::newRow("select all, copy") << "TextFieldNote"
                                          << "64"
                                          << ""
                                          << "x" << selectAllAnd("EditCopy") << "64"
                                          << "64";
        // setText leaves the cursor at the end, so pasting "27" after "1" gives "127".
        QTest::newRow("paste at the end") << "TextFieldNote"
                                          << "1"
                                          << ""
                                          << "27" << QStringList{ "EditPaste" } << "127"
                                          << "27";
        // Delete empties the field but, unlike Cut, leaves the "x" on the clipboard.
        QTest::newRow("select all, delete") << "TextFieldCh"
                                            << "15"
                                            << ""
                                            << "x" << selectAllAnd("EditClear") << ""
                                            << "x";
        // Pasting replaces the selection: "15" becomes "9", not "159".
        QTest::newRow("select all, paste") << "TextFieldCh"
                                           << "15"
                                           << ""
                                           << "9" << selectAllAnd("EditPaste") << "9"
                                           << "9";
        // setText starts a new undo history, so only the typed "0" can be undone: "60" goes back
        // to "6" and not to an empty field.
        QTest::newRow("undo typing") << "TextFieldNote"
                                     << "6"
                                     << "0"
                                     << "x" << QStringList({ "EditUndo" }) << "6"
                                     << "x";
        QTest::newRow("cut without selection") << "TextFieldCh"
                                               << "3"
                                               << ""
                                               << "x" << QStringList({ "EditCut" }) << "3"
                                               << "x";
    }
    void editActions()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, typed);
        QFETCH(QString, clipboardBefore);
        QFETCH(QStringList, items);
        QFETCH(QString, textAfter);
        QFETCH(QString, clipboardAfter);

        Window1 &w = m_rig->window();
        auto *edit = w.findChild<QLineEdit *>(field);
        QVERIFY(edit);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        edit->setFocus();
        QCOMPARE(QApplication::focusWidget(), edit);
        // Set after the focus, so that the text is unselected and the cursor stands at its end
        // when the typing starts.
        edit->setText(text);
        QTest::keyClicks(edit, typed);
        QGuiApplication::clipboard()->setText(clipboardBefore);

        // The order counts: Select All has to run before the item that works on the selection.
        for (const QString &name : std::as_const(items))
            w.menuWidget()->findChild<QAction *>(name)->trigger();
        QCOMPARE(edit->text(), textAfter);
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboardAfter);
    }

    // With no text field in focus the Edit items leave the fields alone.
    void editActionsNeedAFocusedField()
    {
        Window1 &w = m_rig->window();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.TextFieldCh()->setText(QStringLiteral("12"));
        w.TextFieldCh()->selectAll();
        w.PushButtonStart()->setFocus();
        // Differs from the field's text, so a paste that reached the field would show in it.
        QGuiApplication::clipboard()->setText(QStringLiteral("x"));
        w.EditCut()->trigger();
        w.EditClear()->trigger();
        w.EditPaste()->trigger();
        QCOMPARE(w.TextFieldCh()->text(), QStringLiteral("12"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("x"));
    }

    // Which Edit items are enabled, for the control with the focus and what it holds. `text`
    // is the field's text or the log's lines; `select` is "all", "part" (the field's second
    // character, the log's second line) or "typed" (the text is typed, so there is something to
    // undo); a null clipboard holds no text at all.
    void editItemsEnabled_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("select");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QStringList>("enabled");

        // A default-constructed QString is null, and the test tells it apart by isNull(); an empty
        // literal would not be null.
        const QString none; // a clipboard without text
        const QString x = QStringLiteral("x");
        // Splits a space-separated list of names. Skipping empty parts turns "" into an empty list
        // rather than a list with one empty name. The names must be in menu order, since the test
        // collects them that way and compares whole lists.
        const auto items = [](const char *names) {
            return QString::fromLatin1(names).split(u' ', Qt::SkipEmptyParts);
        };
        QTest::newRow("button") << "PushButtonStart"
                                << ""
                                << "" << x << false << items("");
        // The device list itself offers nothing to edit; only the editor opened in one of its
        // cells does, as in the channel cell rows.
        QTest::newRow("device list") << "ListboxInputDevices"
                                     << ""
                                     << "" << x << false << items("");
        QTest::newRow("empty field, no clipboard text") << "TextFieldCh"
                                                        << ""
                                                        << "" << none << false << items("");
        QTest::newRow("empty field") << "TextFieldCh"
                                     << ""
                                     << "" << x << false << items("EditPaste");
        QTest::newRow("text, no selection") << "TextFieldNote"
                                            << "64"
                                            << "" << x << false << items("EditPaste EditSelectAll");
        QTest::newRow("text, no selection, no clipboard text")
            << "TextFieldNote"
            << "64"
            << "" << none << false << items("EditSelectAll");
        QTest::newRow("all selected")
            << "TextFieldCh"
            << "12"
            << "all" << x << false << items("EditCut EditCopy EditPaste EditClear EditSelectAll");
        // "part" selects the "2" of "123". Paste is missing only because the clipboard holds no
        // text.
        QTest::newRow("part selected")
            << "TextFieldCh"
            << "123"
            << "part" << none << false << items("EditCut EditCopy EditClear EditSelectAll");
        QTest::newRow("typed") << "TextFieldNote"
                               << "7"
                               << "typed" << x << false
                               << items("EditUndo EditPaste EditSelectAll");
        // A read-only field can still be copied from, but Cut, Paste and Delete would change it,
        // so they stay disabled although there is a selection and clipboard text.
        QTest::newRow("read-only, all selected")
            << "TextFieldCh"
            << "12"
            << "all" << x << true << items("EditCopy EditSelectAll");
        QTest::newRow("channel cell, all selected")
            << "channel cell"
            << "9"
            << "all" << x << false << items("EditCut EditCopy EditPaste EditClear EditSelectAll");
        QTest::newRow("channel cell, typed")
            << "channel cell"
            << "9"
            << "typed" << none << false << items("EditUndo EditSelectAll");
        QTest::newRow("empty log") << "ListboxStatus"
                                   << ""
                                   << "" << x << false << items("");
        QTest::newRow("log, nothing selected") << "ListboxStatus"
                                               << "a\nb"
                                               << "" << x << false << items("EditSelectAll");
        // The log is never editable, so a selection adds Copy alone, even with text on the
        // clipboard.
        QTest::newRow("log, a line selected")
            << "ListboxStatus"
            << "a\nb\nc"
            << "part" << x << false << items("EditCopy EditSelectAll");
        QTest::newRow("log, all selected")
            << "ListboxStatus"
            << "a\nb"
            << "all" << none << false << items("EditCopy EditSelectAll");
    }
    void editItemsEnabled()
    {
        QFETCH(QString, focus);
        QFETCH(QString, text);
        QFETCH(QString, select);
        QFETCH(QString, clipboard);
        QFETCH(bool, readOnly);
        QFETCH(QStringList, enabled);

        Window1 &w = m_rig->window();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        if (clipboard.isNull())
            QGuiApplication::clipboard()->clear();
        else
            QGuiApplication::clipboard()->setText(clipboard);

        if (focus == u"ListboxStatus") {
            StatusLogView *log = w.ListboxStatus();
            // Splitting an empty text gives one empty string, which would add a blank line, and
            // the log would no longer be empty.
            if (!text.isEmpty()) {
                for (const QString &line : text.split(u'\n'))
                    w.AddStatusLine(line);
            }
            log->setFocus();
            if (select == u"all")
                QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
            else if (select == u"part")
                log->selectionModel()->select(w.statusLog()->index(1),
                                              QItemSelectionModel::ClearAndSelect);
        } else {
            // Stays null for a control that is not a line edit, such as the button or the device
            // list; text and selection are then skipped.
            QLineEdit *field = nullptr;
            if (focus == u"channel cell") {
                QTableWidget *inputs = w.ListboxInputDevices();
                inputs->setFocus();
                inputs->setCurrentCell(0, 1);
                // F2 opens the cell's editor, a line edit created on demand. It takes the focus,
                // which is how the next line finds it.
                QTest::keyClick(inputs, Qt::Key_F2);
                field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            } else {
                auto *control = w.findChild<QWidget *>(focus);
                QVERIFY(control);
                control->setFocus();
                field = qobject_cast<QLineEdit *>(control);
            }
            if (field) {
                field->setReadOnly(readOnly);
                if (select == u"typed") {
                    // Real key clicks are what fills the undo history. The setText in the other
                    // branch clears it, so Undo stays disabled there.
                    field->clear();
                    QTest::keyClicks(field, text);
                } else {
                    field->setText(text);
                }
                // Selecting comes after the text is in place, because setting the text drops any
                // selection.
                if (select == u"all")
                    field->selectAll();
                else if (select == u"part")
                    field->setSelection(1, 1);
            }
        }

        // Collects the object names of the enabled items in menu order, so a mismatch names the
        // items that differ.
        QStringList seen;
        for (QAction *item : { w.EditUndo(), w.EditCut(), w.EditCopy(), w.EditPaste(),
                               w.EditClear(), w.EditSelectAll() }) {
            if (item->isEnabled())
                seen.append(item->objectName());
        }
        QCOMPARE(seen, enabled);
    }

    // The items follow the focus, the selection, the text and the clipboard as they change.
    void editItemsFollowChanges()
    {
        Window1 &w = m_rig->window();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QGuiApplication::clipboard()->clear();
        QLineEdit *ch = w.TextFieldCh();
        ch->setFocus();
        // The field is empty and has nothing to select, even though it has the focus.
        QVERIFY(!w.EditSelectAll()->isEnabled());
        QTest::keyClicks(ch, QStringLiteral("12"));
        QVERIFY(w.EditSelectAll()->isEnabled());
        QVERIFY(w.EditUndo()->isEnabled());
        QVERIFY(!w.EditCopy()->isEnabled());
        // Shift+Left extends the selection over the last character, the "2" of "12", which is
        // enough for Copy and Delete.
        QTest::keyClick(ch, Qt::Key_Left, Qt::ShiftModifier);
        QVERIFY(w.EditCopy()->isEnabled());
        QVERIFY(w.EditClear()->isEnabled());
        QVERIFY(!w.EditPaste()->isEnabled());
        // Only the clipboard changes here, not the focus or the field, so Paste has to react to
        // the clipboard by itself.
        QGuiApplication::clipboard()->setText(QStringLiteral("5"));
        QVERIFY(w.EditPaste()->isEnabled());
        // Moving the cursor without Shift drops the selection, and Copy goes with it.
        QTest::keyClick(ch, Qt::Key_End);
        QVERIFY(!w.EditCopy()->isEnabled());

        // To a button: nothing applies; to the log: Copy once a line is selected.
        w.PushButtonStart()->setFocus();
        // The clipboard still holds "5"; Paste is off because a button cannot take text.
        QVERIFY(!w.EditPaste()->isEnabled());
        QVERIFY(!w.EditSelectAll()->isEnabled());
        StatusLogView *log = w.ListboxStatus();
        log->setFocus();
        QVERIFY(!w.EditSelectAll()->isEnabled());
        w.AddStatusLine(QStringLiteral("one"));
        w.AddStatusLine(QStringLiteral("two"));
        QVERIFY(w.EditSelectAll()->isEnabled());
        QVERIFY(!w.EditCopy()->isEnabled());
        // Down makes a line current and thereby selects it.
        QTest::keyClick(log, Qt::Key_Down);
        QVERIFY(w.EditCopy()->isEnabled());
        QVERIFY(!w.EditPaste()->isEnabled());
        // click() does not move the focus, so the log keeps it and the items change because its
        // lines and selection are gone.
        w.PushButtonClear()->click();
        QVERIFY(!w.EditCopy()->isEnabled());
        QVERIFY(!w.EditSelectAll()->isEnabled());
    }

    // Delete takes the selection out and nothing else: with none it is not even enabled.
    void deleteRemovesTheSelectionOnly()
    {
        Window1 &w = m_rig->window();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QLineEdit *note = w.TextFieldNote();
        note->setFocus();
        note->setText(QStringLiteral("123"));
        // The cursor stands before the "2", so a delete that acted like the Delete key would leave
        // "13" and be noticed.
        note->setCursorPosition(1);
        QVERIFY(!w.EditClear()->isEnabled());
        // Triggering a disabled action does nothing, so this covers the menu path; the direct call
        // below gets past that guard.
        w.EditClear()->trigger();
        QCOMPARE(note->text(), QStringLiteral("123"));
        // Called directly, the command still leaves a field without selection alone.
        EditCommands::carryOut(EditCommands::Delete, note);
        QCOMPARE(note->text(), QStringLiteral("123"));
        // One character from position 1 is the "2", so "123" becomes "13".
        note->setSelection(1, 1);
        w.EditClear()->trigger();
        QCOMPARE(note->text(), QStringLiteral("13"));
        QCOMPARE(QGuiApplication::clipboard()->text().contains(u'2'), false);
    }

    // Edit > Select All and Edit > Copy with the log in focus: every line, one per text line.
    void copyTheLogFromTheMenu()
    {
        Window1 &w = m_rig->window();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The runs of spaces in the second line must reach the clipboard unchanged.
        const QStringList lines{ QStringLiteral("Opened output Synth with error 0"),
                                 QStringLiteral("a  two   spaces"), QStringLiteral("last") };
        for (const QString &line : lines)
            w.AddStatusLine(line);
        w.ListboxStatus()->setFocus();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        w.EditSelectAll()->trigger();
        w.EditCopy()->trigger();
        // Lines are joined by single newlines, with none after the last.
        QCOMPARE(QGuiApplication::clipboard()->text(), lines.join(u'\n'));
    }

    // Quit closes the window the way its close button does: the close step runs (and saves the
    // preferences), and with the last window gone the application ends.
    // Last: it runs the application's event loop to its end.
    void quitClosesTheWindow()
    {
        Window1 &w = m_rig->window();
        // Created before the window closes, so that the signal is not missed.
        QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
        // A run is started so that the end of the test can show that closing leaves it on.
        w.PushButtonStart()->click();

        // Chosen from the menu while the program runs its event loop, as it does for real: the
        // loop ends once the window is closed.
        QTimer::singleShot(0, &w, [&w] { w.FileQuit()->trigger(); });
        // Returns once the last window has closed and ended the application. The zero timer armed
        // above cannot fire before this loop runs.
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!w.isVisible());
        QCOMPARE(lastWindowClosed.count(), 1);
        // The close step saved the preferences and left the run as it was.
        QVERIFY(QFile::exists(m_config->filePath(QStringLiteral("ZonviraPrefs"))));
        QVERIFY(w.isRunning);
    }

private:
    // Declared before the rig, so that on destruction, too, the rig goes first and the directory
    // after it.
    std::optional<QTemporaryDir> m_config;
    std::optional<WindowRig> m_rig;
};

// The menu's About item needs the program's application object.
int main(int argc, char *argv[])
{
    // Created before the test object and destroyed after it, since widgets need a living
    // application object.
    App app(argc, argv);
    MenusTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "MenusTest.moc"
