#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zonvira {

class VirtualPorts;

// The MIDI devices a run may open: PortMidi's, in ascending id, then Zonvira's own ports
// ("Zonvira In" an input, "Zonvira Out" an output) where the platform has them. The name and the
// directions of each. An input and an output of one physical device are two entries that may
// carry the same name.
struct DeviceInventory
{
    QStringList names;
    QList<bool> hasInput;
    QList<bool> hasOutput;
    // PortMidi's device id of each entry, kVirtualPort for one of Zonvira's own ports; empty for
    // an inventory of PortMidi's devices alone, whose entry d is device d.
    QList<int> portMidiIds;

    static constexpr int kVirtualPort = -1;

    int count() const { return static_cast<int>(names.size()); }
    int portMidiId(int entry) const { return portMidiIds.value(entry, entry); }
    bool isVirtualPort(int entry) const { return portMidiId(entry) == kVirtualPort; }
};

// Every device of the PortMidi session now in force, in ascending id, and after them the ports of
// `virtualPorts` (none without); Zonvira's own ports among PortMidi's devices are left out.
DeviceInventory readDeviceInventory(const VirtualPorts *virtualPorts = nullptr);

// What the `occurrence`-th device carrying `name` in one direction (0 for the first in id order)
// is shown as, in the lists and the log: "Twin", then "Twin #2", "Twin #3" for the others.
QString deviceLabel(const QString &name, int occurrence);
// What the `route`-th of a device's `routes` routes (0 for the first) is shown as, in the input
// list and the log: the device's label, numbered where it has several: "Keys (1)", "Keys (2)".
QString routeLabel(const QString &deviceLabel, int route, int routes);

// A label as deviceLabel() makes it for a second or later device, taken apart: "Twin #2" is
// the name "Twin" and occurrence 1. Nothing for any other text.
struct LabelledDevice
{
    QString name;
    int occurrence = 0;
};
std::optional<LabelledDevice> labelledDevice(const QString &label);

} // namespace zonvira
