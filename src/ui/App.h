#pragma once

#include <QApplication>

namespace zonvira {

// The application object: Qt's, plus the handlers of the application-wide menu items.
class App : public QApplication
{
    Q_OBJECT

public:
    App(int &argc, char **argv);

    // Shows the About box (one line and an OK button) and waits for it to be closed. (A name
    // starting with an underscore and a capital is reserved in C++, hence no leading underscore.)
    bool FileAbout_Action();
};

} // namespace zonvira
