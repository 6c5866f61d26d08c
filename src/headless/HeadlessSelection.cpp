/*
 * Merges the command line with the saved choice into one selection, then checks it and matches it
 * against the devices. headlessSelection() and selectionProblem() need no devices; the rest work
 * on one inventory. For each inventory resolveEscapedNames() comes first, since absentNames(),
 * absenceReport() and routingSettings() take the names as they stand. It alone changes the
 * selection. The saved flags set on merging decide later which checks, hints and ordering apply.
 */
#include "HeadlessSelection.h"

#include "EscapedName.h"

#include "prefs/SavedInputTicks.h"

#include <QSet>

#include <algorithm>

#include <optional>

namespace zonvira {

namespace {

// The names the devices carry, per direction, each looked up in constant time: a saved choice
// may hold a great many names (the file allows over a hundred thousand), and every step from the
// file to the open streams stays linear in them.
struct CarriedNames
{
    QSet<QString> inputs;
    QSet<QString> outputs;

    // Devices that share a name become one entry, so the sets tell whether a name is carried but
    // not by how many devices. A device with both directions goes into both sets.
    explicit CarriedNames(const DeviceInventory &devices)
    {
        for (int id = 0; id < devices.count(); ++id) {
            if (devices.hasInput.value(id))
                inputs.insert(devices.names[id]);
            if (devices.hasOutput.value(id))
                outputs.insert(devices.names[id]);
        }
    }
    // A device's name, or its label ("Twin #2": the name is carried).
    bool input(const QString &name) const
    {
        // The whole text is tried first, so a device whose real name looks like a label is found
        // under that name.
        if (inputs.contains(name))
            return true;
        // Only the name part of a label is looked up here; its number is not compared with how
        // many such devices there are.
        const std::optional<LabelledDevice> labelled = labelledDevice(name);
        return labelled && inputs.contains(labelled->name);
    }
    // Outputs are matched by their whole name; no label is taken apart for them.
    bool output(const QString &name) const { return outputs.contains(name); }
};

// The devices of one direction, each name once, in id order, as lines of the report.
QString present(const DeviceInventory &devices, bool input)
{
    QStringList names;
    // The set only answers whether a name was listed already; the order comes from the list beside
    // it.
    QSet<QString> seen;
    for (int id = 0; id < devices.count(); ++id) {
        const bool direction = input ? devices.hasInput.value(id) : devices.hasOutput.value(id);
        if (direction && !seen.contains(devices.names[id])) {
            seen.insert(devices.names[id]);
            names.append(devices.names[id]);
        }
    }
    const QString kind = input ? QStringLiteral("input") : QStringLiteral("output");
    if (names.isEmpty())
        return QStringLiteral("there are no %1 devices.").arg(kind);
    QString text = QStringLiteral("the %1s there are:").arg(kind);
    for (const QString &name : std::as_const(names))
        text += QStringLiteral("\n  ") + quotedName(name);
    return text;
}

} // namespace

HeadlessSelection headlessSelection(const CommandLine &commandLine, const StoredPrefs &saved,
                                    const QString &savedClockFrom,
                                    const QList<SavedRoute> &savedRoutes)
{
    HeadlessSelection selection;
    // Inputs and output are chosen separately, and each is taken whole from one source: a single
    // --input sets aside all the saved inputs, while the output may still be the saved one.
    if (commandLine.inputs.isEmpty()) {
        selection.savedInputs = true;
        // The loop below indexes the shapes, and with saved routes the devices too, by the
        // position of the saved name, so both lists must be as long as inputNames. Channels are
        // read with value(), so a shorter channel list gives empty texts.
        const SavedChoiceRoutes routes = savedChoiceRoutes(saved.inputNames, savedRoutes);
        selection.savedRoutes = !savedRoutes.isEmpty();
        for (qsizetype k = 0; k < saved.inputNames.size(); ++k) {
            selection.inputs.append(
                { selection.savedRoutes ? routes.devices[k] : saved.inputNames[k],
                  saved.inputChannels.value(k), routes.shapes[k] });
        }
    } else {
        selection.inputs = commandLine.inputs;
    }
    selection.switchFrom = commandLine.switchFrom;
    // The test is whether an output was given, not whether it is empty: a given but empty one
    // keeps the saved output out, and selectionProblem() then reports that none is chosen.
    if (commandLine.output) {
        selection.output = *commandLine.output;
    } else {
        selection.savedOutput = true;
        selection.output = saved.outputName;
    }
    // The window's choice goes with the inputs it was made among.
    if (!commandLine.clockFrom.isEmpty()) {
        selection.clockFrom = commandLine.clockFrom;
    } else if (selection.savedInputs) {
        selection.clockFrom = savedClockFrom;
        // Marks the clock name as the window's, which exempts it from the check in
        // selectionProblem(): a saved name that is no longer among the inputs does not stop the
        // run.
        selection.savedClockFrom = true;
    }
    return selection;
}

SelectionProblem selectionProblem(const HeadlessSelection &selection)
{
    // The missing choices are tested first, and only the first problem found is returned.
    if (selection.inputs.isEmpty())
        return { QStringLiteral("no input chosen: give --input NAME, or tick inputs in the "
                                "window"),
                 ExitCode::NotChosen };
    if (selection.output.isEmpty())
        return { QStringLiteral("no output chosen: give --output NAME, or tick an output in "
                                "the window"),
                 ExitCode::NotChosen };
    // The window's own saved choice may hold one name in both lists (it restores and routes
    // such a file as it is); a name put there from the command line is refused as the window
    // refuses the tick.
    if (selection.savedInputs != selection.savedOutput) {
        for (const InputChoice &input : selection.inputs) {
            if (input.name == selection.output)
                return { QStringLiteral("%1 would be both an input and the output: give "
                                        "another %2")
                             .arg(quotedName(input.name),
                                  selection.savedOutput ? QStringLiteral("--output")
                                                        : QStringLiteral("--input")),
                         ExitCode::Usage };
        }
    }
    // A --clock-from given with --input is checked with the command line; one for the saved
    // inputs only now.
    if (!selection.clockFrom.isEmpty() && !selection.savedClockFrom && selection.savedInputs
        && std::none_of(
            selection.inputs.cbegin(), selection.inputs.cend(),
            [&selection](const InputChoice &input) { return input.name == selection.clockFrom; }))
        return { QStringLiteral("--clock-from %1 is not among the saved inputs: give one of "
                                "them, or --input")
                     .arg(quotedName(selection.clockFrom)),
                 ExitCode::Usage };
    // The empty message is what tells the caller that there is no problem; HeadlessRun::begin()
    // tests that and not the exit code.
    return {};
}

void resolveEscapedNames(HeadlessSelection &selection, const DeviceInventory &devices)
{
    const CarriedNames carried(devices);
    // A name carried as written is left alone, so the literal reading wins over the escaped one.
    // If neither is carried the text stays as given, and a later look can still match it either
    // way.
    const auto resolve = [](QString &name, const QSet<QString> &names) {
        if (names.contains(name))
            return;
        if (const std::optional<QString> written = unescapedName(name);
            written && names.contains(*written))
            name = *written;
    };
    if (!selection.savedInputs) {
        for (InputChoice &input : selection.inputs) {
            // Compared before resolve() changes the name; afterwards the two texts could differ
            // and the clock choice would no longer point at its input.
            const bool clock = input.name == selection.clockFrom;
            resolve(input.name, carried.inputs);
            if (clock)
                selection.clockFrom = input.name;
        }
    }
    if (!selection.savedOutput)
        resolve(selection.output, carried.outputs);
}

QStringList absentNames(const HeadlessSelection &selection, const DeviceInventory &devices)
{
    const CarriedNames carried(devices);
    QStringList absent;
    QSet<QString> seen;
    for (const InputChoice &input : selection.inputs) {
        if (!carried.input(input.name) && !seen.contains(input.name)) {
            seen.insert(input.name);
            absent.append(input.name);
        }
    }
    // Not tested against the names seen: the directions are separate, so a name saved on both
    // sides and absent from both is listed twice.
    if (!carried.output(selection.output))
        absent.append(selection.output);
    return absent;
}

QString absenceReport(const HeadlessSelection &selection, const DeviceInventory &devices)
{
    const CarriedNames carried(devices);
    QStringList parts;
    QSet<QString> reported;
    bool inputAbsent = false;
    for (const InputChoice &input : selection.inputs) {
        // The same test as in absentNames(), so for the same devices the report has text exactly
        // when that list has names.
        if (carried.input(input.name) || reported.contains(input.name))
            continue;
        reported.insert(input.name);
        inputAbsent = true;
        QString part = QStringLiteral("no input device is called %1").arg(quotedName(input.name));
        if (selection.savedInputs)
            part += QStringLiteral(" (saved in the window)");
        // "--input A=B" means the device A on channel text B; the device "A=B" is "A=B=".
        const QString whole = input.name + u'=' + input.channelText;
        if (!selection.savedInputs && carried.input(whole))
            part += QStringLiteral(" (for the device %1 give --input %2)")
                        .arg(quotedName(whole), quotedName(whole + u'='));
        parts.append(part);
    }
    // The devices there are come once, after all absent inputs, however many of those there are.
    if (inputAbsent)
        parts.append(present(devices, true));
    if (!carried.output(selection.output)) {
        QString part
            = QStringLiteral("no output device is called %1").arg(quotedName(selection.output));
        if (selection.savedOutput)
            part += QStringLiteral(" (saved in the window)");
        parts.append(part);
        parts.append(present(devices, false));
    }
    return parts.join(u'\n');
}

RoutingSettings routingSettings(const HeadlessSelection &selection, const DeviceInventory &devices)
{
    RoutingSettings settings;
    settings.outputName = selection.output;
    settings.clockFrom = selection.clockFrom;
    settings.switchFrom = selection.switchFrom;
    // The three lists are parallel: entry k of each belongs to the same input, so they must grow
    // together.
    const auto add = [&settings](const InputChoice &input) {
        settings.inputNames.append(input.name);
        settings.inputChannelNums.append(input.channelNumber());
        settings.inputShapes.append(input.shape);
    };
    // These inputs keep the selection's order and repeats. Saved routes may name one device
    // several times with different shapes, which the one-entry-per-name pass below would merge.
    if (!selection.savedInputs || selection.savedRoutes) {
        for (const InputChoice &input : selection.inputs)
            add(input);
        return settings;
    }
    // The saved inputs are ticked as the window ticks them.
    SavedInputTicks savedTicks;
    for (const InputChoice &input : selection.inputs)
        savedTicks.add(input.name, input.channelText);
    // The first device with a name settles its place. With devices Pad, Keys, Keys and saved
    // inputs Keys, Pad the settings hold Pad, then Keys.
    QSet<QString> taken;
    for (int id = 0; id < devices.count(); ++id) {
        const QString &name = devices.names[id];
        if (!devices.hasInput.value(id) || taken.contains(name))
            continue;
        taken.insert(name);
        // A device without a saved tick gives no value and is passed over. Those added have the
        // default shape, as no saved routes exist on this path.
        if (const std::optional<QString> channel = savedTicks.channelText(name))
            add({ name, *channel });
    }
    return settings;
}

} // namespace zonvira
