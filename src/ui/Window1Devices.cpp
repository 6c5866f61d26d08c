// Device discovery, the two device lists and the routing settings taken from them.
#include "Window1.h"

#include "ChannelHelp.h"

#include "prefs/TextToNumber.h"
#include "portmidi/PortMidi.h"

#include <QSignalBlocker>
#include <QTableWidget>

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

    const PortMidi portMidi;
    const int count = portMidi.CountDevices();
    for (int id = 0; id < count; ++id) {
        const auto info = portMidi.DeviceInfo(id);
        const QString name = info ? info->Name() : QString();
        const bool hasInput = info && info->HasInput();
        const bool hasOutput = info && info->HasOutput();
        midiDeviceNames.append(name);
        MidiDeviceHasInput.append(hasInput);
        MidiDeviceHasOutput.append(hasOutput);

        if (hasInput) {
            const int row = appendRow(inputs);
            inputs->setItem(row, 0, nameCell(name));
            inputs->setItem(row, 1, channelCell());
            // Every settings entry of this name applies, in order: the last one's text stays.
            for (qsizetype j = 0; j < prefsMidiInputDevicesName.size(); ++j) {
                if (prefsMidiInputDevicesName[j] == name) {
                    inputs->item(row, 0)->setCheckState(Qt::Checked);
                    inputs->item(row, 1)->setText(prefsMidiInputDevicesChannel.value(j));
                }
            }
        }
        if (hasOutput) {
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
