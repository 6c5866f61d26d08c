/*
 * Ties application-wide events to the application object: the menu bar's About item opens a modal
 * message box, and a stop signal closes all windows.
 */
#include "App.h"

#include "MenuBar1.h"

#include "ZonviraVersion.h"
#include "platform/StopSignals.h"

#include <QMessageBox>

namespace zonvira {

App::App(int &argc, char **argv)
    : QApplication(argc, argv)
{
    MenuBar1::setAboutHandler([this] { FileAbout_Action(); });
}

App::~App()
{
    // The handler captures this, so it is taken back here, before a later call could reach a
    // destroyed object.
    MenuBar1::setAboutHandler({});
}

bool App::FileAbout_Action()
{
    const QString text
        = QStringLiteral("%1, \u00A9 %2 The Zonvira developers")
              .arg(QLatin1StringView(kNameAndVersion), QLatin1StringView(kCopyrightYear));
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("About Zonvira"), text, QMessageBox::Ok,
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
