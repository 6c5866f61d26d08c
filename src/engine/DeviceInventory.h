#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zonvira {

// The MIDI devices PortMidi found, indexed by device id: the name and the directions of each.
// An input and an output of one physical device are two ids that may carry the same name.
struct DeviceInventory
{
    QStringList names;
    QList<bool> hasInput;
    QList<bool> hasOutput;

    int count() const { return static_cast<int>(names.size()); }
};

// Every device of the PortMidi session now in force, in ascending id.
DeviceInventory readDeviceInventory();

} // namespace zonvira
