#include "HeadlessSelection.h"

#include <QSet>

namespace zonvira {

namespace {

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

bool carries(const DeviceInventory &devices, const QString &name, bool input)
{
    for (int id = 0; id < devices.count(); ++id) {
        const bool direction = input ? devices.hasInput.value(id) : devices.hasOutput.value(id);
        if (direction && devices.names[id] == name)
            return true;
    }
    return false;
}

// The devices of one direction, each name once, in id order, as lines of the report.
QString present(const DeviceInventory &devices, bool input)
{
    QStringList names;
    for (int id = 0; id < devices.count(); ++id) {
        const bool direction = input ? devices.hasInput.value(id) : devices.hasOutput.value(id);
        if (direction && !names.contains(devices.names[id]))
            names.append(devices.names[id]);
    }
    const QString kind = input ? QStringLiteral("input") : QStringLiteral("output");
    if (names.isEmpty())
        return QStringLiteral("there are no %1 devices.").arg(kind);
    QString text = QStringLiteral("the %1s there are:").arg(kind);
    for (const QString &name : std::as_const(names))
        text += QStringLiteral("\n  ") + quoted(name);
    return text;
}

} // namespace

HeadlessSelection headlessSelection(const CommandLine &commandLine, const StoredPrefs &saved)
{
    HeadlessSelection selection;
    if (commandLine.inputs.isEmpty()) {
        selection.savedInputs = true;
        for (qsizetype k = 0; k < saved.inputNames.size(); ++k)
            selection.inputs.append({ saved.inputNames[k], saved.inputChannels.value(k) });
    } else {
        selection.inputs = commandLine.inputs;
    }
    if (commandLine.output) {
        selection.output = *commandLine.output;
    } else {
        selection.savedOutput = true;
        selection.output = saved.outputName;
    }
    return selection;
}

SelectionProblem selectionProblem(const HeadlessSelection &selection)
{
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
                             .arg(quoted(input.name),
                                  selection.savedOutput ? QStringLiteral("--output")
                                                        : QStringLiteral("--input")),
                         ExitCode::Usage };
        }
    }
    return {};
}

QStringList absentNames(const HeadlessSelection &selection, const DeviceInventory &devices)
{
    QStringList absent;
    for (const InputChoice &input : selection.inputs) {
        if (!carries(devices, input.name, true) && !absent.contains(input.name))
            absent.append(input.name);
    }
    if (!carries(devices, selection.output, false))
        absent.append(selection.output);
    return absent;
}

QString absenceReport(const HeadlessSelection &selection, const DeviceInventory &devices)
{
    QStringList parts;
    QSet<QString> reported;
    bool inputAbsent = false;
    for (const InputChoice &input : selection.inputs) {
        if (carries(devices, input.name, true) || reported.contains(input.name))
            continue;
        reported.insert(input.name);
        inputAbsent = true;
        QString part = QStringLiteral("no input device is called %1").arg(quoted(input.name));
        if (selection.savedInputs)
            part += QStringLiteral(" (saved in the window)");
        // "--input A=B" means the device A on channel text B; the device "A=B" is "A=B=".
        const QString whole = input.name + u'=' + input.channelText;
        if (!selection.savedInputs && carries(devices, whole, true))
            part += QStringLiteral(" (for the device %1 give --input %2)")
                        .arg(quoted(whole), quoted(whole + u'='));
        parts.append(part);
    }
    if (inputAbsent)
        parts.append(present(devices, true));
    if (!carries(devices, selection.output, false)) {
        QString part
            = QStringLiteral("no output device is called %1").arg(quoted(selection.output));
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
    const auto add = [&settings](const InputChoice &input) {
        settings.inputNames.append(input.name);
        settings.inputChannelNums.append(input.channelNumber());
    };
    if (!selection.savedInputs) {
        for (const InputChoice &input : selection.inputs)
            add(input);
        return settings;
    }
    for (int id = 0; id < devices.count(); ++id) {
        const QString &name = devices.names[id];
        if (!devices.hasInput.value(id) || settings.inputNames.contains(name))
            continue;
        // Every saved entry of the name applies in turn, as when the window restores its ticks:
        // the last one's channel text stays.
        const InputChoice *last = nullptr;
        for (const InputChoice &input : selection.inputs) {
            if (input.name == name)
                last = &input;
        }
        if (last)
            add(*last);
    }
    return settings;
}

} // namespace zonvira
