#include "MenuBar1.h"

#include "EditCommands.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>

#include <utility>

namespace zonvira {

namespace {

QPointer<MenuBar1> sharedMenuBar;
std::function<void()> aboutHandler;

// The menu items are found by these names (Window1's accessors, the tests).
QAction *addItem(QMenu *menu, const char *name, const QString &caption,
                 const QKeySequence &shortcut = {})
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    return action;
}

QAction *addNamedSeparator(QMenu *menu, const char *name)
{
    QAction *separator = menu->addSeparator();
    separator->setObjectName(QString::fromLatin1(name));
    return separator;
}

} // namespace

MenuBar1 *MenuBar1::instance()
{
    if (!sharedMenuBar)
        sharedMenuBar = new MenuBar1; // owned by the window that installs it, see the header
    return sharedMenuBar;
}

void MenuBar1::setAboutHandler(std::function<void()> handler)
{
    aboutHandler = std::move(handler);
}

MenuBar1::MenuBar1()
{
    setObjectName(QStringLiteral("MenuBar1"));

    QMenu *file = addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    QAction *about = addItem(file, "FileAbout", QStringLiteral("About"));
    // The window carries it out: it reads the MIDI devices anew.
    addItem(file, "FileRescan", QStringLiteral("Rescan MIDI Devices"), QKeySequence(Qt::Key_F5));
    // The window carries it out, during a run: the output silenced, the run going on. One key
    // that no other item or control takes, for a hand in a hurry.
    addItem(file, "FilePanic", QStringLiteral("&Panic"), QKeySequence(Qt::Key_F9));
    QAction *quit
        = addItem(file, "FileQuit", QStringLiteral("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu *edit = addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("EditMenu"));
    QAction *undo
        = addItem(edit, "EditUndo", QStringLiteral("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    addNamedSeparator(edit, "UntitledMenu1");
    QAction *cut
        = addItem(edit, "EditCut", QStringLiteral("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X));
    QAction *copy
        = addItem(edit, "EditCopy", QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    QAction *paste
        = addItem(edit, "EditPaste", QStringLiteral("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
    QAction *clear = addItem(edit, "EditClear", QStringLiteral("&Delete"));
    addNamedSeparator(edit, "UntitledMenu0");
    QAction *selectAll = addItem(edit, "EditSelectAll", QStringLiteral("Select &All"),
                                 QKeySequence(Qt::CTRL | Qt::Key_A));

    // The window carries these out and lists the setups after the separator, the first nine
    // on Ctrl+1 to Ctrl+9 (no other item or control takes Ctrl with a digit).
    QMenu *setups = addMenu(QStringLiteral("&Setups"));
    setups->setObjectName(QStringLiteral("SetupsMenu"));
    addItem(setups, "SetupsSaveAs", QStringLiteral("Save Setup &As\u2026"));
    QMenu *remove = setups->addMenu(QStringLiteral("&Delete Setup"));
    remove->setObjectName(QStringLiteral("SetupsDeleteMenu"));
    addNamedSeparator(setups, "SetupsSeparator");

    connect(about, &QAction::triggered, this, &MenuBar1::FileAbout_Action);
    connect(quit, &QAction::triggered, this, &MenuBar1::FileQuit_Action);
    // Each Edit item acts on the control that has the focus and is enabled only where it applies.
    auto *commands = new EditCommands({ undo, cut, copy, paste, clear, selectAll }, this);
    // The state is right already; this is the last word before the menu shows.
    connect(edit, &QMenu::aboutToShow, commands, &EditCommands::refresh);
}

void MenuBar1::FileAbout_Action()
{
    if (aboutHandler)
        aboutHandler();
}

void MenuBar1::FileQuit_Action()
{
    // Quitting goes through the window's own close step, so that it saves what it saves on
    // closing; the last window closed ends the application. A run in progress is left to the
    // window's close as well.
    QWidget *owner = window();
    if (owner != this)
        owner->close();
    else
        QCoreApplication::quit();
}

} // namespace zonvira
