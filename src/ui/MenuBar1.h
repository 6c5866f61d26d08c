#pragma once

#include <QMenuBar>

#include <functional>

namespace zonvira {

// The program's one menu bar: File (About, Rescan MIDI Devices, Panic, Quit), Edit (the standard
// editing commands, carried out on the control that has the focus: a text field or the status log;
// see EditCommands) and Setups (Save Setup As, Delete Setup, then the setups, which the window
// lists).
//
// instance() makes it on first use. The main window asks for it while it lays itself out and
// installs it with QMainWindow::setMenuBar, which makes the window its owner: the bar lives and
// dies with the window, and once that window is gone the next call makes a fresh bar. Keeping it
// in the window (rather than parentless) is what Linux needs, where a menu bar is drawn inside
// the window it belongs to.
class MenuBar1 : public QMenuBar
{
    Q_OBJECT

public:
    static MenuBar1 *instance();

    // What the About item does, in every menu bar: the application binds its About handler here
    // (App does on construction). Unbound, the item does nothing.
    static void setAboutHandler(std::function<void()> handler);

    void FileAbout_Action();
    void FileQuit_Action();

private:
    MenuBar1();
};

} // namespace zonvira
