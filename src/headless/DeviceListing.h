#pragma once

#include "engine/DeviceInventory.h"

#include <QStringList>

namespace zonvira {

// The lines of --list, one per device in ascending id: its direction, padded to one width, then
// its name exactly as PortMidi gives it (trailing blanks included), as the window's lists show
// it. "input", "output", "input+output" for a device that is both, "none" for one that is
// neither.
QStringList deviceListLines(const DeviceInventory &devices);

} // namespace zonvira
