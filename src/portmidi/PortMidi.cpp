#include "PortMidi.h"

#include <portmidi.h>

namespace zonvira {

int PortMidi::CountDevices() const
{
    return Pm_CountDevices();
}

std::optional<PortMidiDeviceInfo> PortMidi::DeviceInfo(int deviceId) const
{
    const PmDeviceInfo *info = Pm_GetDeviceInfo(deviceId);
    if (!info)
        return std::nullopt;
    return PortMidiDeviceInfo(QString::fromUtf8(info->name ? info->name : ""), info->input != 0,
                              info->output != 0);
}

} // namespace zonvira
