#pragma once

#include "PortMidiDeviceInfo.h"

#include <optional>

namespace zonvira {

// Device enumeration. The device set is the one PortMidi found when it was initialised.
class PortMidi
{
public:
    int CountDevices() const;
    // The device of `deviceId`, or nothing for an id PortMidi does not know.
    std::optional<PortMidiDeviceInfo> DeviceInfo(int deviceId) const;
};

} // namespace zonvira
