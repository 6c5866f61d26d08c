#include "portmidi/PortMidiSession.h"
#include "ui/App.h"
#include "ui/Window1.h"

#include <QIcon>

int main(int argc, char *argv[])
{
    // PortMidi comes first and goes last: every stream must be closed before it terminates.
    const zonvira::PortMidiSession portMidi;
    zonvira::App app(argc, argv);
    // One application id names the desktop file, the icon and the AppStream data.
    const QString appId = QStringLiteral("org.zonvira.Zonvira");
    QGuiApplication::setDesktopFileName(appId);
    QCoreApplication::setApplicationName(QStringLiteral("Zonvira"));
    // The installed theme icon where there is one, else the copy built into the program.
    QApplication::setWindowIcon(
        QIcon::fromTheme(appId, QIcon(QStringLiteral(":/icons/%1.png").arg(appId))));
    zonvira::Window1 window;
    window.show();
    return QApplication::exec();
}
