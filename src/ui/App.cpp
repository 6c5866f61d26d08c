#include "App.h"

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

} // namespace zonvira
