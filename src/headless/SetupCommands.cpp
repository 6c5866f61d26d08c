/*
 * Saves, lists and deletes setups in a store, and turns a stored setup back into a command line
 * for a run. saveSetup() copies inputs, output and clock choice into a Setup and withSetup()
 * copies them back, so a change to one side usually needs its match in the other. Nothing is kept
 * between calls: results go to the line sinks, and the return value tells the caller whether to go
 * on or how to exit.
 */
#include "SetupCommands.h"

#include "EscapedName.h"

#include "engine/ShapeText.h"

#include <QStringList>

namespace zonvira {

namespace {

// The setups there are, for a message that names a setup that is not.
QString setupsThereAre(const SetupStore &store)
{
    QStringList names;
    for (const Setup &setup : store.list().setups)
        names.append(QStringLiteral("  ") + quotedName(setup.name));
    return names.isEmpty() ? QStringLiteral("there are no setups in %1").arg(store.folder())
                           : QStringLiteral("the setups there are:\n") + names.join(u'\n');
}

} // namespace

ExitCode saveSetup(const CommandLine &commandLine, const SetupStore &store,
                   const SetupLineSink &out, const SetupLineSink &err)
{
    Setup setup;
    setup.name = commandLine.setupName;
    setup.program = commandLine.program;
    // No --output is stored as an empty name, so a setup may be saved without one.
    setup.output = commandLine.output.value_or(QString());
    setup.clockFrom = commandLine.clockFrom;
    for (const InputChoice &input : commandLine.inputs)
        setup.routes.append({ input.name, input.channelText, input.shape });
    // Holds the name of another setup touched by the program number: the one that has it when the
    // save is refused, or the one that lost it when --replace took it over.
    QString other;
    switch (store.save(setup, commandLine.replace, &other)) {
    case SetupStore::SaveResult::Saved:
        out(QStringLiteral("Saved setup %1").arg(quotedName(setup.name)));
        break;
    case SetupStore::SaveResult::Replaced:
        out(QStringLiteral("Replaced setup %1").arg(quotedName(setup.name)));
        break;
    // Relies on this result coming only when a program was given, since the number is read here
    // without a check.
    case SetupStore::SaveResult::ProgramTaken:
        err(QStringLiteral("the setup %1 has program %2 already: give another --program, or "
                           "--replace to take it from %1")
                .arg(quotedName(other))
                .arg(*setup.program));
        return ExitCode::Usage;
    case SetupStore::SaveResult::BadName:
    case SetupStore::SaveResult::NotWritten:
        err(QStringLiteral("the setup %1 could not be written in %2")
                .arg(quotedName(setup.name), store.folder()));
        return ExitCode::Failed;
    }
    // Said in addition to the line above, because the save changed a second setup that the command
    // did not name.
    if (commandLine.replace && !other.isEmpty())
        out(QStringLiteral("The setup %1 has no program number now").arg(quotedName(other)));
    return ExitCode::Ok;
}

ExitCode listSetups(const SetupStore &store, const SetupLineSink &out, const SetupLineSink &err)
{
    const SetupStore::Listing listing = store.list();
    // Setups that cannot be read are reported on the error sink but do not stop the listing, and
    // the exit code is still Ok.
    for (const QString &problem : listing.problems)
        err(problem);
    for (const Setup &setup : listing.setups) {
        QStringList inputs;
        for (const SetupRoute &route : setup.routes) {
            QString input = escapedName(route.device);
            if (!route.channelText.isEmpty())
                input += u'=' + route.channelText;
            if (const QString shape = shapeSummary(route.shape); !shape.isEmpty())
                input += QStringLiteral(" (%1)").arg(shape);
            inputs.append(input);
        }
        // Four fields with tabs between them: name, program or "-", output, inputs. A setup Live
        // with program 5, output Synth and inputs Keys on channel text 3 and Pad without one gives
        // Live, 5, Synth and "Keys=3, Pad".
        out(QStringList{ escapedName(setup.name),
                         setup.program ? QString::number(*setup.program) : QStringLiteral("-"),
                         escapedName(setup.output), inputs.join(QStringLiteral(", ")) }
                .join(u'\t'));
    }
    return ExitCode::Ok;
}

ExitCode deleteSetup(const CommandLine &commandLine, const SetupStore &store,
                     const SetupLineSink &out, const SetupLineSink &err)
{
    // A setup whose file cannot be read is still one to delete.
    QString problem;
    // A failed load with an empty problem means that there is no such setup. With a problem text
    // the setup exists but is unreadable, and control goes on to remove().
    if (!store.load(commandLine.setupName, &problem) && problem.isEmpty()) {
        err(QStringLiteral("there is no setup %1; %2")
                .arg(quotedName(commandLine.setupName), setupsThereAre(store)));
        return ExitCode::Usage;
    }
    if (!store.remove(commandLine.setupName)) {
        err(QStringLiteral("the setup %1 could not be deleted")
                .arg(quotedName(commandLine.setupName)));
        return ExitCode::Failed;
    }
    out(QStringLiteral("Deleted setup %1").arg(quotedName(commandLine.setupName)));
    return ExitCode::Ok;
}

std::optional<CommandLine> withSetup(const CommandLine &commandLine, const SetupStore &store,
                                     const SetupLineSink &err)
{
    // Without a setup name the command line comes back unchanged, so a caller need not ask first
    // whether one was given.
    if (commandLine.setupName.isEmpty())
        return commandLine;
    QString problem;
    const std::optional<Setup> setup = store.load(commandLine.setupName, &problem);
    if (!setup) {
        err(problem.isEmpty() ? QStringLiteral("there is no setup %1; %2")
                                    .arg(quotedName(commandLine.setupName), setupsThereAre(store))
                              : problem);
        return std::nullopt;
    }
    // Starts from a copy so that options a setup does not hold, such as the wait and quiet, still
    // apply. The inputs are cleared because the setup's routes replace them and are not added to
    // them.
    CommandLine routed = commandLine;
    routed.inputs.clear();
    for (const SetupRoute &route : setup->routes)
        routed.inputs.append({ route.device, route.channelText, route.shape });
    // Assigned even when empty, which counts as a given output: headlessSelection() then does not
    // fall back on the saved one.
    routed.output = setup->output;
    routed.clockFrom = setup->clockFrom;
    return routed;
}

} // namespace zonvira
