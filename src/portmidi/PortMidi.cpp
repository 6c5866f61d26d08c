#include "PortMidi.h"

#include "text/LosslessUtf8.h"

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
    // Names are told apart by their bytes: two names that differ only in bytes that are not
    // UTF-8 must stay two names.
    return PortMidiDeviceInfo(textFromBytes(info->name ? info->name : ""), info->input != 0,
                              info->output != 0);
}

} // namespace zonvira
