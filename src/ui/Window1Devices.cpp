// Device discovery, the two device lists and the routing settings taken from them.
#include "Window1.h"

#include "ChannelHelp.h"

#include "engine/DeviceInventory.h"
#include "prefs/SavedInputTicks.h"
#include "prefs/TextToNumber.h"

#include <QSignalBlocker>
#include <QTableWidget>

#include <optional>

namespace zonvira {

namespace {

QTableWidgetItem *nameCell(const QString &name)
{
    auto *item = new QTableWidgetItem(name);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    return item;
}

QTableWidgetItem *channelCell()
{
    auto *item = new QTableWidgetItem(QString());
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    item->setToolTip(channelCellHelp());
    return item;
}

int appendRow(QTableWidget *list)
{
    const int row = list->rowCount();
    list->insertRow(row);
    return row;
}

QString cellText(const QTableWidget *list, int row, int column)
{
    const QTableWidgetItem *item = list->item(row, column);
    return item ? item->text() : QString();
}

bool cellCheck(const QTableWidget *list, int row)
{
    const QTableWidgetItem *item = list->item(row, 0);
    return item && item->checkState() == Qt::Checked;
}

// Ticks set from code raise none of the list's handlers.
void setCellCheck(QTableWidget *list, int row, bool checked)
{
    const QSignalBlocker quiet(list);
    if (QTableWidgetItem *item = list->item(row, 0))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

} // namespace

void Window1::FindDevices()
{
    QTableWidget *inputs = ListboxInputDevices();
    QTableWidget *outputs = ListboxOutputDevices();
    // Restoring ticks and channel texts must not look like the user's doing.
    const QSignalBlocker quietInputs(inputs);
    const QSignalBlocker quietOutputs(outputs);

    const DeviceInventory devices = readDeviceInventory();
    midiDeviceNames.append(devices.names);
    MidiDeviceHasInput.append(devices.hasInput);
    MidiDeviceHasOutput.append(devices.hasOutput);

    const SavedInputTicks savedTicks(prefsMidiInputDevicesName, prefsMidiInputDevicesChannel);
    for (int id = 0; id < devices.count(); ++id) {
        const QString &name = devices.names[id];
        if (devices.hasInput[id]) {
            const int row = appendRow(inputs);
            inputs->setItem(row, 0, nameCell(name));
            inputs->setItem(row, 1, channelCell());
            if (const std::optional<QString> channel = savedTicks.channelText(name)) {
                inputs->item(row, 0)->setCheckState(Qt::Checked);
                inputs->item(row, 1)->setText(*channel);
            }
        }
        if (devices.hasOutput[id]) {
            const int row = appendRow(outputs);
            outputs->setItem(row, 0, nameCell(name));
            if (name == prefsMidiOutputDeviceName)
                outputs->item(row, 0)->setCheckState(Qt::Checked);
        }
    }
}

void Window1::ListboxInputDevices_CellAction(int row, int column)
{
    // A name may not stay ticked as both input and output.
    QTableWidget *outputs = ListboxOutputDevices();
    const QString acted = cellText(ListboxInputDevices(), row, column);
    for (int i = 0; i < outputs->rowCount(); ++i) {
        if (cellText(outputs, i, 0) == acted)
            setCellCheck(outputs, i, false);
    }
    GetSettings();
}

void Window1::ListboxInputDevices_CellTextChange(int /*row*/, int /*column*/)
{
    GetSettings();
}

void Window1::ListboxOutputDevices_CellAction(int row, int column)
{
    // One output at most, and not a name that is ticked as an input.
    QTableWidget *outputs = ListboxOutputDevices();
    QTableWidget *inputs = ListboxInputDevices();
    for (int i = 0; i < outputs->rowCount(); ++i) {
        if (i != row)
            setCellCheck(outputs, i, false);
    }
    const QString acted = cellText(outputs, row, column);
    for (int i = 0; i < inputs->rowCount(); ++i) {
        if (cellText(inputs, i, 0) == acted)
            setCellCheck(inputs, i, false);
    }
    GetSettings();
}

void Window1::GetSettings()
{
    prefsMidiInputDevicesName.clear();
    prefsMidiInputDevicesChannel.clear();
    prefsMidiInputDevicesChannelNum.clear();

    const QTableWidget *inputs = ListboxInputDevices();
    for (int i = 0; i < inputs->rowCount(); ++i) {
        if (!cellCheck(inputs, i))
            continue;
        const QString channel = cellText(inputs, i, 1);
        prefsMidiInputDevicesName.append(cellText(inputs, i, 0));
        prefsMidiInputDevicesChannel.append(channel);
        prefsMidiInputDevicesChannelNum.append(channelTextNumber(channel));
    }

    prefsMidiOutputDeviceName.clear();
    const QTableWidget *outputs = ListboxOutputDevices();
    for (int i = 0; i < outputs->rowCount(); ++i) {
        if (cellCheck(outputs, i))
            prefsMidiOutputDeviceName = cellText(outputs, i, 0);
    }
}

} // namespace zonvira
