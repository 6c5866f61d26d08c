#include "headless/DeviceListing.h"

#include <QTest>

using namespace zonvira;

class DeviceListingTest : public QObject
{
    Q_OBJECT

private slots:
    void oneLinePerDeviceInIdOrder()
    {
        DeviceInventory devices;
        devices.names
            = { "Midi Through Port-0", "Midi Through Port-0", "Pad Port  ", "Both", "Neither", "" };
        devices.hasInput = { false, true, true, true, false, true };
        devices.hasOutput = { true, false, false, true, false, false };
        // Names exactly as PortMidi gives them, trailing blanks and all; the direction column
        // has one width so that the names line up.
        QCOMPARE(deviceListLines(devices),
                 QStringList({ "output        Midi Through Port-0",
                               "input         Midi Through Port-0", "input         Pad Port  ",
                               "input+output  Both", "none          Neither", "input         " }));
        QCOMPARE(deviceListLines(DeviceInventory()), QStringList());
    }

    // A newline in a name never splits its line; the name is printed as --input takes it back.
    void oddNamesStayOnTheirLine()
    {
        DeviceInventory devices;
        devices.names = { "Two\nLines", QStringLiteral("Raw") + QChar(0xDCFF) };
        devices.hasInput = { true, true };
        devices.hasOutput = { false, false };
        QCOMPARE(deviceListLines(devices),
                 QStringList({ "input         Two\\x0ALines", "input         Raw\\xFF" }));
    }
};

QTEST_APPLESS_MAIN(DeviceListingTest)
#include "DeviceListingTest.moc"
