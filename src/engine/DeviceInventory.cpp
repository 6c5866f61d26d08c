/*
 * Reads PortMidi's devices into parallel lists, and turns device names into shown labels and back.
 * Each entry is appended to the lists in step, since one entry number indexes them all. With
 * virtual ports given, a second inventory leaves out PortMidi's copies of them and adds the ports
 * at the end.
 */
#include "DeviceInventory.h"

#include "platform/VirtualPorts.h"
#include "portmidi/PortMidi.h"

namespace zonvira {

DeviceInventory readDeviceInventory(const VirtualPorts *virtualPorts)
{
    DeviceInventory all;
    const PortMidi portMidi;
    const int count = portMidi.CountDevices();
    for (int id = 0; id < count; ++id) {
        const auto info = portMidi.DeviceInfo(id);
        // A device without info still takes a blank entry, so that positions in `all` stay equal
        // to PortMidi ids.
        all.names.append(info ? info->Name() : QString());
        all.hasInput.append(info && info->HasInput());
        all.hasOutput.append(info && info->HasOutput());
    }
    if (!virtualPorts)
        return all;
    // PortMidi lists Zonvira's own ports too: routed as devices, they would loop into
    // themselves.
    const std::vector<char> ours = virtualPorts->amongDevices(all.names, all.hasOutput);
    DeviceInventory devices;
    for (int id = 0; id < count; ++id) {
        if (ours[static_cast<std::size_t>(id)])
            continue;
        devices.names.append(all.names[id]);
        devices.hasInput.append(all.hasInput[id]);
        devices.hasOutput.append(all.hasOutput[id]);
        // Entries after a left out port move up, so the id is kept: without device 1, entry 1 is
        // device 2.
        devices.portMidiIds.append(id);
    }
    const auto addPort = [&devices](const char *name, bool input) {
        devices.names.append(QString::fromUtf8(name));
        devices.hasInput.append(input);
        devices.hasOutput.append(!input);
        devices.portMidiIds.append(DeviceInventory::kVirtualPort);
    };
    addPort(VirtualPorts::kInputName, true);
    addPort(VirtualPorts::kOutputName, false);
    return devices;
}

QString deviceLabel(const QString &name, int occurrence)
{
    return occurrence == 0 ? name : name + QStringLiteral(" #") + QString::number(occurrence + 1);
}

QString routeLabel(const QString &deviceLabel, int route, int routes)
{
    return routes > 1 ? deviceLabel + QStringLiteral(" (%1)").arg(route + 1) : deviceLabel;
}

std::optional<LabelledDevice> labelledDevice(const QString &label)
{
    const qsizetype mark = label.lastIndexOf(QStringLiteral(" #"));
    // A mark at 0 would leave no name. The last mark counts: "A #2 #3" is "A #2", occurrence 2.
    if (mark <= 0)
        return std::nullopt;
    const QStringView digits = QStringView(label).mid(mark + 2);
    bool isNumber = false;
    // Empty digits clear isNumber, which keeps front() below from being reached on an empty view.
    const int number = digits.toInt(&isNumber);
    // Only the text deviceLabel() makes: "#2" and on, no sign, no leading zero.
    if (!isNumber || number < 2 || digits.front() < u'1' || digits.front() > u'9')
        return std::nullopt;
    return LabelledDevice{ label.first(mark), number - 1 };
}

} // namespace zonvira
