#pragma once

#include <QApplication>

namespace zonvira {

class StopSignals;

// The application object: Qt's, plus the handlers of the application-wide menu items.
class App : public QApplication
{
    Q_OBJECT

public:
    // Binds FileAbout_Action to the menu bar's About item, for as long as the application lives.
    App(int &argc, char **argv);
    ~App() override;

    // Shows the About box (one line and an OK button) and waits for it to be closed. (A name
    // starting with an underscore and a capital is reserved in C++, hence no leading underscore.)
    bool FileAbout_Action();

    // Each of `stopSignals` ends the application as closing its windows does: the main window's
    // close step releases the run and saves, and the last window closed ends the event loop. A
    // message box that is open is closed too, so that nothing waits for a user who has gone.
    static void closeOnStopSignals(const StopSignals &stopSignals);
};

} // namespace zonvira
