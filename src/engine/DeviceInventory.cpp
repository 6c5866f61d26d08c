#include "DeviceInventory.h"

#include "portmidi/PortMidi.h"

namespace zonvira {

DeviceInventory readDeviceInventory()
{
    DeviceInventory devices;
    const PortMidi portMidi;
    const int count = portMidi.CountDevices();
    for (int id = 0; id < count; ++id) {
        const auto info = portMidi.DeviceInfo(id);
        devices.names.append(info ? info->Name() : QString());
        devices.hasInput.append(info && info->HasInput());
        devices.hasOutput.append(info && info->HasOutput());
    }
    return devices;
}

QString deviceLabel(const QString &name, int occurrence)
{
    return occurrence == 0 ? name : name + QStringLiteral(" #") + QString::number(occurrence + 1);
}

} // namespace zonvira
