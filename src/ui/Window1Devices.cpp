// Device discovery, the two device lists and the routing settings taken from them.
#include "PlainMessageBox.h"
#include "Window1.h"

#include "ChannelHelp.h"
#include "RouteCellDelegate.h"
#include "ShapeDialog.h"

#include "engine/DeviceInventory.h"
#include "engine/ShapeText.h"
#include "prefs/SavedInputTicks.h"
#include "prefs/TextToNumber.h"

#include <QComboBox>
#include <QHash>
#include <QMenu>
#include <QMetaObject>
#include <QPersistentModelIndex>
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
// An input row's route: its shape, and its label as the run names it ("Keys (2)").
constexpr int kShapeRole = Qt::UserRole + 3;
constexpr int kRouteLabelRole = Qt::UserRole + 4;

// A row for the `occurrence`-th device carrying `name` in its list (0 for the first).
QTableWidgetItem *nameCell(const QString &name, int occurrence = 0)
{
    auto *item = new QTableWidgetItem(deviceLabel(name, occurrence));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setData(kNameRole, name);
    item->setData(kOccurrenceRole, occurrence);
    item->setToolTip(item->text());
    return item;
}

QTableWidgetItem *channelCell()
{
    auto *item = new QTableWidgetItem(QString());
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    item->setToolTip(channelCellHelp());
    return item;
}

// A row's name cell shows its label, and a greyed row that its device is away; a name cut short
// in a narrow list is there whole in the tooltip.
void showRowLabel(QTableWidgetItem *name)
{
    QString label = name->data(kRouteLabelRole).toString();
    if (label.isEmpty())
        label = deviceLabel(name->data(kNameRole).toString(), name->data(kOccurrenceRole).toInt());
    const bool absent = name->data(kAbsentRole).toBool();
    name->setText(absent ? label + QStringLiteral(" (not connected)") : label);
    QString tip = name->text();
    if (const QString shape = name->data(RouteCellDelegate::kShapeTextRole).toString();
        !shape.isEmpty())
        tip += u'\n' + shape;
    if (absent)
        tip += QStringLiteral("\nNot connected now. It stays ticked and is routed again as soon "
                              "as it is back; clear the tick to forget it.");
    name->setToolTip(tip);
    // A screen reader hears the shape with the name.
    name->setData(Qt::AccessibleTextRole, QString(tip).replace(u'\n', QStringLiteral(", ")));
}

void showShape(QTableWidget *list, int row, const RouteShape &shape)
{
    QTableWidgetItem *name = list->item(row, 0);
    name->setData(kShapeRole, QVariant::fromValue(shape));
    name->setData(RouteCellDelegate::kShapeTextRole, shapeSummary(shape));
}

// A row's cells shown greyed, its name saying the device is away; it can still be unticked, and
// its channel text still be changed.
void showAbsent(QTableWidget *list, int row)
{
    const QBrush greyed = list->palette().brush(QPalette::Disabled, QPalette::Text);
    QTableWidgetItem *name = list->item(row, 0);
    name->setData(kAbsentRole, true);
    showRowLabel(name);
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

// What an input row shows: its tick, channel text and shape. A device has a row per route.
struct InputRowState
{
    bool ticked = false;
    QString channel;
    RouteShape shape;
};
using DeviceKey = std::pair<QString, int>; // a device's name and occurrence
using DeviceRoutes = QList<InputRowState>;

RouteShape rowShape(const QTableWidget *list, int row)
{
    const QTableWidgetItem *item = list->item(row, 0);
    return item ? item->data(kShapeRole).value<RouteShape>() : RouteShape{};
}

bool anyTicked(const DeviceRoutes &routes)
{
    return std::any_of(routes.cbegin(), routes.cend(),
                       [](const InputRowState &route) { return route.ticked; });
}

// What the input rows show, by device, and by name the routes of the last device of each name;
// the names in the order of their first rows.
struct InputRows
{
    QHash<DeviceKey, DeviceRoutes> byDevice;
    QHash<QString, DeviceKey> lastOfName;
    QStringList names;

    explicit InputRows(const QTableWidget *list)
    {
        for (int row = 0; row < list->rowCount(); ++row) {
            const QString name = rowName(list, row);
            if (!lastOfName.contains(name))
                names.append(name);
            const DeviceKey device{ name, rowOccurrence(list, row) };
            lastOfName.insert(name, device);
            byDevice[device].append(
                { cellCheck(list, row), cellText(list, row, 1), rowShape(list, row) });
        }
    }
};

// The routes the settings hold, by the device each names: an entry whose device is its name
// routes every device carrying it, unless another entry names one of them by its label ("Twin
// #2"), then it is the first.
class SettingsRoutes
{
public:
    SettingsRoutes(const QStringList &names, const QStringList &channels,
                   const QStringList &devices, const QList<RouteShape> &shapes)
    {
        QSet<QString> labelled;
        for (qsizetype k = 0; k < names.size(); ++k) {
            if (devices.value(k) != names[k])
                labelled.insert(names[k]);
        }
        for (qsizetype k = 0; k < names.size(); ++k) {
            const InputRowState route{ true, channels.value(k), shapes.value(k) };
            const std::optional<LabelledDevice> one = labelledDevice(devices.value(k));
            if (devices.value(k) != names[k] && one && one->name == names[k])
                m_byDevice[{ names[k], one->occurrence }].append(route);
            else if (devices.value(k) == names[k] && labelled.contains(names[k]))
                m_byDevice[{ names[k], 0 }].append(route);
            else if (devices.value(k) == names[k])
                m_byName[names[k]].append(route);
        }
    }

    DeviceRoutes routes(const DeviceKey &device) const
    {
        DeviceRoutes routes = m_byDevice.value(device);
        routes += m_byName.value(device.first);
        return routes;
    }

private:
    QHash<DeviceKey, DeviceRoutes> m_byDevice;
    QHash<QString, DeviceRoutes> m_byName;
};

// Fills a choice of inputs: `none` (choosing no input), then each label, with `current` chosen.
// A current label not among them shows as `absent`, or where that is empty is not kept.
void fillChoices(QComboBox *choices, const QString &none, const QStringList &labels,
                 const QString &current, const QString &absent = QString())
{
    const QSignalBlocker quiet(choices);
    choices->clear();
    choices->addItem(none, QString());
    for (const QString &label : labels)
        choices->addItem(label, label);
    if (!absent.isEmpty() && !labels.contains(current))
        choices->addItem(absent, current);
    choices->setCurrentIndex(std::max(choices->findData(current), 0));
}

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

    // A device that has rows keeps what its rows show, another device of a name that has rows
    // what the last such device's show; one whose name has none (the lists are new, or its
    // device was not there) takes what the settings hold for it: its routes where the settings
    // name each entry's device, or else a row ticked by name with the channel text of the
    // name's last entry.
    const InputRows shown(inputs);
    const SavedInputTicks savedTicks(prefsMidiInputDevicesName, prefsMidiInputDevicesChannel);
    const bool settingsHaveRoutes = !prefsMidiInputDevicesName.isEmpty()
        && prefsMidiInputDevicesRoute.size() == prefsMidiInputDevicesName.size();
    const SettingsRoutes settingsRoutes(prefsMidiInputDevicesName, prefsMidiInputDevicesChannel,
                                        prefsMidiInputDevicesRoute, prefsMidiInputDevicesShape);
    const auto deviceState = [&](const QString &name, int occurrence) {
        if (const auto rows = shown.byDevice.constFind({ name, occurrence });
            rows != shown.byDevice.cend())
            return *rows;
        if (const auto last = shown.lastOfName.constFind(name); last != shown.lastOfName.cend())
            return shown.byDevice.value(*last);
        DeviceRoutes routes;
        if (settingsHaveRoutes) {
            routes = settingsRoutes.routes({ name, occurrence });
        } else if (const std::optional<QString> channel = savedTicks.channelText(name)) {
            routes.append({ true, *channel, RouteShape{} });
        }
        if (routes.isEmpty())
            routes.append(InputRowState{});
        return routes;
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
    const auto isAbsentTicked = [&](const QString &name) {
        return !placed.contains(name) && anyTicked(deviceState(name, 0));
    };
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
        const int occurrence = inputsOfName[entry.name]++;
        for (const InputRowState &state : deviceState(entry.name, occurrence)) {
            const int row = appendRow(inputs);
            inputs->setItem(row, 0, nameCell(entry.name, occurrence));
            inputs->setItem(row, 1, channelCell());
            if (state.ticked)
                inputs->item(row, 0)->setCheckState(Qt::Checked);
            inputs->item(row, 1)->setText(state.channel);
            showShape(inputs, row, state.shape);
            if (entry.absent)
                showAbsent(inputs, row);
        }
    }
    labelRoutes();
    if (!outputPresent && !prefsMidiOutputDeviceName.isEmpty()) {
        const int row = appendRow(outputs);
        outputs->setItem(row, 0, nameCell(prefsMidiOutputDeviceName));
        outputs->item(row, 0)->setCheckState(Qt::Checked);
        showAbsent(outputs, row);
    }
    FillClockFromChoices();
    FillSwitchFromChoices();
}

void Window1::FillClockFromChoices()
{
    // Each device with a ticked row, by its label, as the run names its inputs ("Twin", "Twin
    // #2"): its clock comes from the device, whichever of its routes is ticked.
    const QTableWidget *inputs = ListboxInputDevices();
    QStringList labels;
    for (int row = 0; row < inputs->rowCount(); ++row) {
        const QString label = deviceLabel(rowName(inputs, row), rowOccurrence(inputs, row));
        if (cellCheck(inputs, row) && !labels.contains(label))
            labels.append(label);
    }
    if (!labels.contains(prefsClockFrom))
        prefsClockFrom.clear();
    fillChoices(ComboBoxClockFrom(), QStringLiteral("All inputs"), labels, prefsClockFrom);
}

void Window1::FillSwitchFromChoices()
{
    // Every input by its label, ticked or not: the switching input need route nothing.
    QStringList labels;
    QHash<QString, int> inputsOfName;
    for (int id = 0; id < midiDeviceNames.size(); ++id) {
        if (MidiDeviceHasInput.value(id))
            labels.append(deviceLabel(midiDeviceNames[id], inputsOfName[midiDeviceNames[id]]++));
    }
    // A switching input not connected now stays chosen, and says so.
    fillChoices(ComboBoxSwitchFrom(), QStringLiteral("None"), labels, prefsSwitchFrom,
                prefsSwitchFrom.isEmpty() ? QString()
                                          : prefsSwitchFrom + QStringLiteral(" (not connected)"));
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
    choiceChangedByHand();
    GetSettings();
    dropUntickedAbsentRows();
}

void Window1::ListboxInputDevices_CellTextChange(int /*row*/, int /*column*/)
{
    choiceChangedByHand();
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
    choiceChangedByHand();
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
        prefsMidiInputDevicesShape.append(rowShape(inputs, i));
    }

    prefsMidiOutputDeviceName.clear();
    const QTableWidget *outputs = ListboxOutputDevices();
    for (int i = 0; i < outputs->rowCount(); ++i) {
        if (cellCheck(outputs, i))
            prefsMidiOutputDeviceName = rowName(outputs, i);
    }
    FillClockFromChoices();
}

void Window1::labelRoutes()
{
    // A device with several rows numbers them as the run numbers its routes: "Keys (1)",
    // "Keys (2)".
    QTableWidget *inputs = ListboxInputDevices();
    const QSignalBlocker quiet(inputs);
    QHash<DeviceKey, int> routesOfDevice;
    for (int row = 0; row < inputs->rowCount(); ++row)
        ++routesOfDevice[{ rowName(inputs, row), rowOccurrence(inputs, row) }];
    QHash<DeviceKey, int> numbered;
    for (int row = 0; row < inputs->rowCount(); ++row) {
        const DeviceKey device{ rowName(inputs, row), rowOccurrence(inputs, row) };
        QTableWidgetItem *name = inputs->item(row, 0);
        name->setData(kRouteLabelRole,
                      routeLabel(deviceLabel(device.first, device.second), numbered[device]++,
                                 routesOfDevice[device]));
        showRowLabel(name);
    }
    // Rows with a shape are taller: it shows under the name.
    inputs->resizeRowsToContents();
}

QString Window1::routeLabelOfRow(int row) const
{
    const QTableWidgetItem *name = ListboxInputDevices()->item(row, 0);
    return name ? name->data(kRouteLabelRole).toString() : QString();
}

bool Window1::canChangeRoutes(int row, RouteChange change) const
{
    const QTableWidget *inputs = ListboxInputDevices();
    if (isRunning || row < 0 || row >= inputs->rowCount())
        return false;
    if (change == RouteChange::Add)
        return true;
    // A device keeps one row at least.
    int routes = 0;
    for (int i = 0; i < inputs->rowCount(); ++i) {
        if (rowName(inputs, i) == rowName(inputs, row)
            && rowOccurrence(inputs, i) == rowOccurrence(inputs, row))
            ++routes;
    }
    return routes > 1;
}

void Window1::ListboxInputDevices_AddRoute(int row)
{
    if (!canChangeRoutes(row, RouteChange::Add))
        return;
    QTableWidget *inputs = ListboxInputDevices();
    const QString name = rowName(inputs, row);
    const int occurrence = rowOccurrence(inputs, row);
    // After the device's last row, unticked: tick it once its channel and shape are set.
    int at = row + 1;
    while (at < inputs->rowCount() && rowName(inputs, at) == name
           && rowOccurrence(inputs, at) == occurrence)
        ++at;
    {
        const QSignalBlocker quiet(inputs);
        inputs->insertRow(at);
        inputs->setItem(at, 0, nameCell(name, occurrence));
        inputs->setItem(at, 1, channelCell());
        showShape(inputs, at, RouteShape{});
        if (isAbsentRow(inputs, row))
            showAbsent(inputs, at);
    }
    labelRoutes();
    inputs->setCurrentCell(at, 0);
    m_keepRoutesFile = false;
    choiceChangedByHand();
    GetSettings();
}

void Window1::ListboxInputDevices_RemoveRoute(int row)
{
    if (!canChangeRoutes(row, RouteChange::Remove))
        return;
    QTableWidget *inputs = ListboxInputDevices();
    {
        const QSignalBlocker quiet(inputs);
        inputs->removeRow(row);
    }
    labelRoutes();
    inputs->setCurrentCell(std::min(row, inputs->rowCount() - 1), 0);
    m_keepRoutesFile = false;
    choiceChangedByHand();
    GetSettings();
}

void Window1::ListboxInputDevices_EditShape(int row)
{
    QTableWidget *inputs = ListboxInputDevices();
    if (row < 0 || row >= inputs->rowCount())
        return;
    auto *dialog = new ShapeDialog(routeLabelOfRow(row), rowShape(inputs, row), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The row may move or go while the dialog is open (devices coming and going).
    const QPersistentModelIndex at(inputs->model()->index(row, 0));
    connect(dialog, &QDialog::accepted, this, [this, dialog, at] {
        if (at.isValid())
            ListboxInputDevices_ShapeChange(at.row(), dialog->shape());
    });
    dialog->open();
}

void Window1::ListboxInputDevices_ShapeChange(int row, const RouteShape &shape)
{
    QTableWidget *inputs = ListboxInputDevices();
    if (row < 0 || row >= inputs->rowCount() || !shape.isValid() || shape == rowShape(inputs, row))
        return;
    // During a run a ticked row's routes take the shape at once. Its entry is its place among
    // the ticked rows; the run knows it by the device it names and which of that device's
    // entries it is (a footswitch's setup lists its routes in its own order).
    if (isRunning && cellCheck(inputs, row)) {
        int entry = 0;
        for (int i = 0; i < row; ++i)
            entry += cellCheck(inputs, i) ? 1 : 0;
        const QString device = prefsMidiInputDevicesRoute.value(entry);
        const auto ordinal
            = static_cast<int>(prefsMidiInputDevicesRoute.mid(0, entry).count(device));
        bool taken = true;
        for (const int route : m_session.routesOfDevice(device, ordinal))
            taken = m_session.setShape(route, shape) && taken;
        if (!taken) {
            warnPlainly(this, windowTitle(),
                        QStringLiteral("The run could not take the new shape of %1 "
                                       "yet: it is still taking the last change. Try "
                                       "again in a moment.")
                            .arg(routeLabelOfRow(row)));
            return;
        }
    }
    {
        const QSignalBlocker quiet(inputs);
        showShape(inputs, row, shape);
    }
    labelRoutes();
    m_keepRoutesFile = false;
    choiceChangedByHand();
    GetSettings();
}

void Window1::ListboxInputDevices_ContextMenu(const QPoint &at)
{
    QTableWidget *inputs = ListboxInputDevices();
    const QModelIndex index = inputs->indexAt(at);
    const int row = index.isValid() ? index.row() : inputs->currentRow();
    if (row < 0)
        return;
    inputs->setCurrentCell(row, index.isValid() ? index.column() : 0);
    auto *menu = new QMenu(inputs);
    menu->setObjectName(QStringLiteral("InputRouteMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *edit = menu->addAction(QStringLiteral("Edit Shape\u2026"), this,
                                    [this, row] { ListboxInputDevices_EditShape(row); });
    edit->setObjectName(QStringLiteral("InputEditShape"));
    menu->setDefaultAction(edit);
    menu->addSeparator();
    QAction *add = menu->addAction(QStringLiteral("Add a Route for This Device"), this,
                                   [this, row] { ListboxInputDevices_AddRoute(row); });
    add->setObjectName(QStringLiteral("InputAddRoute"));
    add->setEnabled(canChangeRoutes(row, RouteChange::Add));
    QAction *remove = menu->addAction(QStringLiteral("Remove This Route"), this,
                                      [this, row] { ListboxInputDevices_RemoveRoute(row); });
    remove->setObjectName(QStringLiteral("InputRemoveRoute"));
    remove->setEnabled(canChangeRoutes(row, RouteChange::Remove));
    if (isRunning) {
        add->setToolTip(QStringLiteral("Press Stop to add or remove routes"));
        remove->setToolTip(add->toolTip());
        menu->setToolTipsVisible(true);
    }
    const QPoint where
        = index.isValid() ? at : inputs->visualItemRect(inputs->item(row, 0)).center();
    menu->popup(inputs->viewport()->mapToGlobal(where));
}

void Window1::scrollToFirstTickedInput()
{
    QTableWidget *inputs = ListboxInputDevices();
    for (int row = 0; row < inputs->rowCount(); ++row) {
        if (cellCheck(inputs, row)) {
            inputs->scrollToItem(inputs->item(row, 0), QAbstractItemView::EnsureVisible);
            return;
        }
    }
}

} // namespace zonvira
