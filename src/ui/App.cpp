#include "App.h"

#include "headless/StopSignals.h"

#include <QMessageBox>

namespace zonvira {

App::App(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool App::FileAbout_Action()
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("About Zonvira"),
                    QStringLiteral("Zonvira 1.0, (c) 2014 the Zonvira authors"), QMessageBox::Ok,
                    activeWindow());
    box.setObjectName(QStringLiteral("AboutBox"));
    box.exec();
    return true;
}

void App::closeOnStopSignals(const StopSignals &stopSignals)
{
    connect(&stopSignals, &StopSignals::stopRequested, &stopSignals,
            [] { QApplication::closeAllWindows(); });
}

} // namespace zonvira
