// Device discovery, the two device lists and the routing settings taken from them.
#include "Window1.h"

#include "ChannelHelp.h"

#include "engine/DeviceInventory.h"
#include "prefs/SavedInputTicks.h"
#include "prefs/TextToNumber.h"

#include <QComboBox>
#include <QHash>
#include <QMetaObject>
#include <QSet>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>
#include <optional>
#include <vector>

namespace zonvira {

namespace {

// What a device list row holds besides its text: the device's name, as the settings know it, and
// whether the row stands for a ticked device that is not connected now.
constexpr int kNameRole = Qt::UserRole;
constexpr int kAbsentRole = Qt::UserRole + 1;
// Which of the devices carrying the name the row stands for (0 for the first).
constexpr int kOccurrenceRole = Qt::UserRole + 2;

// A row for the `occurrence`-th device carrying `name` in its list (0 for the first).
QTableWidgetItem *nameCell(const QString &name, int occurrence = 0)
{
    auto *item = new QTableWidgetItem(deviceLabel(name, occurrence));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setData(kNameRole, name);
    item->setData(kOccurrenceRole, occurrence);
    return item;
}

QTableWidgetItem *channelCell()
{
    auto *item = new QTableWidgetItem(QString());
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    item->setToolTip(channelCellHelp());
    return item;
}

// A row's cells shown greyed, its name saying the device is away; it can still be unticked, and
// its channel text still be changed.
void showAbsent(QTableWidget *list, int row)
{
    const QBrush greyed = list->palette().brush(QPalette::Disabled, QPalette::Text);
    QTableWidgetItem *name = list->item(row, 0);
    name->setText(name->text() + QStringLiteral(" (not connected)"));
    name->setData(kAbsentRole, true);
    name->setToolTip(QStringLiteral("Not connected now. It stays ticked and is routed again as "
                                    "soon as it is back; clear the tick to forget it."));
    for (int column = 0; column < list->columnCount(); ++column)
        list->item(row, column)->setForeground(greyed);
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

// The device name of a row, without what a greyed row adds to it.
QString rowName(const QTableWidget *list, int row)
{
    const QTableWidgetItem *item = list->item(row, 0);
    return item ? item->data(kNameRole).toString() : QString();
}

int rowOccurrence(const QTableWidget *list, int row)
{
    const QTableWidgetItem *item = list->item(row, 0);
    return item ? item->data(kOccurrenceRole).toInt() : 0;
}

bool cellCheck(const QTableWidget *list, int row)
{
    const QTableWidgetItem *item = list->item(row, 0);
    return item && item->checkState() == Qt::Checked;
}

bool isAbsentRow(const QTableWidget *list, int row)
{
    const QTableWidgetItem *item = list->item(row, 0);
    return item && item->data(kAbsentRole).toBool();
}

// Ticks set from code raise none of the list's handlers.
void setCellCheck(QTableWidget *list, int row, bool checked)
{
    const QSignalBlocker quiet(list);
    if (QTableWidgetItem *item = list->item(row, 0))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// The tick and channel text an input row shows.
struct InputRowState
{
    bool ticked = false;
    QString channel;
};

// What the input rows show, by device name, the last row of a name winning; the names in the
// order of their first rows.
struct InputRows
{
    QHash<QString, InputRowState> byName;
    QStringList names;

    explicit InputRows(const QTableWidget *list)
    {
        for (int row = 0; row < list->rowCount(); ++row) {
            const QString name = rowName(list, row);
            if (!byName.contains(name))
                names.append(name);
            byName.insert(name, { cellCheck(list, row), cellText(list, row, 1) });
        }
    }
};

} // namespace

void Window1::FindDevices()
{
    ShowDevices(m_session.lookAtDevices().devices);
}

void Window1::ShowDevices(const DeviceInventory &devices)
{
    midiDeviceNames = devices.names;
    MidiDeviceHasInput = devices.hasInput;
    MidiDeviceHasOutput = devices.hasOutput;
    midiDevicePortMidiIds = devices.portMidiIds;
    FillDeviceLists();
}

void Window1::FillDeviceLists()
{
    QTableWidget *inputs = ListboxInputDevices();
    QTableWidget *outputs = ListboxOutputDevices();
    // Restoring ticks and channel texts must not look like the user's doing.
    const QSignalBlocker quietInputs(inputs);
    const QSignalBlocker quietOutputs(outputs);

    // A name that has a row keeps what its row shows; one that has none (the lists are new, or
    // its device was not there) takes what the settings hold for it.
    const InputRows shown(inputs);
    const SavedInputTicks savedTicks(prefsMidiInputDevicesName, prefsMidiInputDevicesChannel);
    const auto inputState = [&shown, &savedTicks](const QString &name) {
        if (const auto row = shown.byName.constFind(name); row != shown.byName.cend())
            return *row;
        const std::optional<QString> channel = savedTicks.channelText(name);
        return InputRowState{ channel.has_value(), channel.value_or(QString()) };
    };
    inputs->setRowCount(0);
    outputs->setRowCount(0);

    // The devices there, in id order; then each ticked input that is not there, greyed, where
    // its row was (after the row that came before it), or last when it had no row.
    struct InputRow
    {
        QString name;
        bool absent = false;
    };
    std::vector<InputRow> inputRows;
    QSet<QString> presentInputs;
    bool outputPresent = false;
    for (int id = 0; id < midiDeviceNames.size(); ++id) {
        const QString &name = midiDeviceNames[id];
        if (MidiDeviceHasInput.value(id)) {
            presentInputs.insert(name);
            inputRows.push_back({ name });
        }
        if (MidiDeviceHasOutput.value(id)) {
            const int row = appendRow(outputs);
            outputs->setItem(row, 0, nameCell(name));
            if (name == prefsMidiOutputDeviceName) {
                outputs->item(row, 0)->setCheckState(Qt::Checked);
                outputPresent = true;
            }
        }
    }
    QSet<QString> placed = presentInputs;
    const auto isAbsentTicked
        = [&](const QString &name) { return !placed.contains(name) && inputState(name).ticked; };
    for (qsizetype k = 0; k < shown.names.size(); ++k) {
        const QString &name = shown.names[k];
        if (!isAbsentTicked(name))
            continue;
        auto at = inputRows.begin();
        for (qsizetype before = k - 1; before >= 0; --before) {
            const QString &previous = shown.names[before];
            if (!placed.contains(previous))
                continue;
            const auto last
                = std::find_if(inputRows.rbegin(), inputRows.rend(),
                               [&previous](const InputRow &row) { return row.name == previous; });
            at = last.base();
            break;
        }
        inputRows.insert(at, { name, true });
        placed.insert(name);
    }
    for (const QString &name : prefsMidiInputDevicesName) {
        if (isAbsentTicked(name)) {
            inputRows.push_back({ name, true });
            placed.insert(name);
        }
    }
    QHash<QString, int> inputsOfName;
    for (const InputRow &entry : inputRows) {
        const InputRowState state = inputState(entry.name);
        const int row = appendRow(inputs);
        inputs->setItem(row, 0, nameCell(entry.name, inputsOfName[entry.name]++));
        inputs->setItem(row, 1, channelCell());
        if (state.ticked)
            inputs->item(row, 0)->setCheckState(Qt::Checked);
        inputs->item(row, 1)->setText(state.channel);
        if (entry.absent)
            showAbsent(inputs, row);
    }
    if (!outputPresent && !prefsMidiOutputDeviceName.isEmpty()) {
        const int row = appendRow(outputs);
        outputs->setItem(row, 0, nameCell(prefsMidiOutputDeviceName));
        outputs->item(row, 0)->setCheckState(Qt::Checked);
        showAbsent(outputs, row);
    }
    FillClockFromChoices();
}

void Window1::FillClockFromChoices()
{
    // Each ticked row by its label, as the run names its inputs ("Twin", "Twin #2").
    const QTableWidget *inputs = ListboxInputDevices();
    QStringList labels;
    QHash<QString, int> rowsOfName;
    for (int row = 0; row < inputs->rowCount(); ++row) {
        const QString name = rowName(inputs, row);
        const int occurrence = rowsOfName[name]++;
        if (cellCheck(inputs, row))
            labels.append(deviceLabel(name, occurrence));
    }
    if (!labels.contains(prefsClockFrom))
        prefsClockFrom.clear();
    QComboBox *choices = ComboBoxClockFrom();
    const QSignalBlocker quiet(choices);
    choices->clear();
    choices->addItem(QStringLiteral("All inputs"), QString());
    for (const QString &label : std::as_const(labels))
        choices->addItem(label, label);
    choices->setCurrentIndex(std::max(choices->findData(prefsClockFrom), 0));
}

void Window1::RescanMidiDevices()
{
    m_session.rescan(); // the lists follow through devicesChanged
}

void Window1::dropUntickedAbsentRows()
{
    // A greyed row cleared by the user, or by the selection rules, goes; the lists are made
    // anew once the list that changed has finished telling of it.
    for (const QTableWidget *list : { ListboxInputDevices(), ListboxOutputDevices() }) {
        for (int row = 0; row < list->rowCount(); ++row) {
            if (isAbsentRow(list, row) && !cellCheck(list, row)) {
                QMetaObject::invokeMethod(this, &Window1::FillDeviceLists, Qt::QueuedConnection);
                return;
            }
        }
    }
}

void Window1::ListboxInputDevices_CellAction(int row, int /*column*/)
{
    // A name may not stay ticked as both input and output.
    QTableWidget *outputs = ListboxOutputDevices();
    const QString acted = rowName(ListboxInputDevices(), row);
    for (int i = 0; i < outputs->rowCount(); ++i) {
        if (rowName(outputs, i) == acted)
            setCellCheck(outputs, i, false);
    }
    GetSettings();
    dropUntickedAbsentRows();
}

void Window1::ListboxInputDevices_CellTextChange(int /*row*/, int /*column*/)
{
    GetSettings();
}

void Window1::ListboxOutputDevices_CellAction(int row, int /*column*/)
{
    // One output at most, and not a name that is ticked as an input.
    QTableWidget *outputs = ListboxOutputDevices();
    QTableWidget *inputs = ListboxInputDevices();
    for (int i = 0; i < outputs->rowCount(); ++i) {
        if (i != row)
            setCellCheck(outputs, i, false);
    }
    const QString acted = rowName(outputs, row);
    for (int i = 0; i < inputs->rowCount(); ++i) {
        if (rowName(inputs, i) == acted)
            setCellCheck(inputs, i, false);
    }
    GetSettings();
    dropUntickedAbsentRows();
}

void Window1::GetSettings()
{
    prefsMidiInputDevicesName.clear();
    prefsMidiInputDevicesChannel.clear();
    prefsMidiInputDevicesChannelNum.clear();
    prefsMidiInputDevicesRoute.clear();
    prefsMidiInputDevicesShape.clear();

    // An entry per ticked row, in list order. A name ticked for one device only routes every
    // device carrying it; where rows of several devices of a name are ticked, each routes its
    // own, named by its label.
    const QTableWidget *inputs = ListboxInputDevices();
    QHash<QString, QSet<int>> tickedDevices;
    for (int i = 0; i < inputs->rowCount(); ++i) {
        if (cellCheck(inputs, i))
            tickedDevices[rowName(inputs, i)].insert(rowOccurrence(inputs, i));
    }
    for (int i = 0; i < inputs->rowCount(); ++i) {
        if (!cellCheck(inputs, i))
            continue;
        const QString channel = cellText(inputs, i, 1);
        const QString name = rowName(inputs, i);
        prefsMidiInputDevicesName.append(name);
        prefsMidiInputDevicesChannel.append(channel);
        prefsMidiInputDevicesChannelNum.append(channelTextNumber(channel));
        prefsMidiInputDevicesRoute.append(
            tickedDevices[name].size() > 1 ? deviceLabel(name, rowOccurrence(inputs, i)) : name);
        prefsMidiInputDevicesShape.append(RouteShape{});
    }

    prefsMidiOutputDeviceName.clear();
    const QTableWidget *outputs = ListboxOutputDevices();
    for (int i = 0; i < outputs->rowCount(); ++i) {
        if (cellCheck(outputs, i))
            prefsMidiOutputDeviceName = rowName(outputs, i);
    }
    FillClockFromChoices();
}

} // namespace zonvira
