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

QString routeLabel(const QString &deviceLabel, int route, int routes)
{
    return routes > 1 ? deviceLabel + QStringLiteral(" (%1)").arg(route + 1) : deviceLabel;
}

std::optional<LabelledDevice> labelledDevice(const QString &label)
{
    const qsizetype mark = label.lastIndexOf(QStringLiteral(" #"));
    if (mark <= 0)
        return std::nullopt;
    const QStringView digits = QStringView(label).mid(mark + 2);
    bool isNumber = false;
    const int number = digits.toInt(&isNumber);
    // Only the text deviceLabel() makes: "#2" and on, no sign, no leading zero.
    if (!isNumber || number < 2 || digits.front() < u'1' || digits.front() > u'9')
        return std::nullopt;
    return LabelledDevice{ label.first(mark), number - 1 };
}

} // namespace zonvira
