/*
 * Turns the device inventory into text lines in id order, with the direction in a padded first
 * column and the escaped name after it.
 */
#include "DeviceListing.h"

#include "EscapedName.h"

namespace zonvira {

QStringList deviceListLines(const DeviceInventory &devices)
{
    // With 14, "input" gets nine blanks and "none" ten, so each name starts at the fifteenth
    // character.
    constexpr qsizetype kDirectionWidth = 14; // "input+output" and two blanks
    QStringList lines;
    for (int id = 0; id < devices.count(); ++id) {
        const bool in = devices.hasInput.value(id);
        const bool out = devices.hasOutput.value(id);
        const QString direction = in && out ? QStringLiteral("input+output")
            : in                            ? QStringLiteral("input")
            : out                           ? QStringLiteral("output")
                                            : QStringLiteral("none");
        lines.append(direction.leftJustified(kDirectionWidth) + escapedName(devices.names[id]));
    }
    return lines;
}

} // namespace zonvira
