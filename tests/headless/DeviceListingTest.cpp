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
};

QTEST_APPLESS_MAIN(DeviceListingTest)
#include "DeviceListingTest.moc"
