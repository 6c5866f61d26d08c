#include "portmidi/PortMidiSession.h"
#include "ui/Window1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // PortMidi comes first and goes last: every stream must be closed before it terminates.
    const zonvira::PortMidiSession portMidi;
    QApplication app(argc, argv);
    zonvira::Window1 window;
    window.show();
    return QApplication::exec();
}
