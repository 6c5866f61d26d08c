#pragma once

#include "engine/DeviceInventory.h"

#include <QStringList>

namespace zonvira {

// The lines of --list, one per device in ascending id: its direction, padded to one width, then
// its name as PortMidi gives it (trailing blanks included), as the window's lists show it, in the
// form that keeps it on its line and that --input and --output take back (see EscapedName.h).
// "input", "output", "input+output" for a device that is both, "none" for one that is neither.
QStringList deviceListLines(const DeviceInventory &devices);

} // namespace zonvira
