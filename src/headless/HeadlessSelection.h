#pragma once

#include "CommandLine.h"
#include "ExitCode.h"
#include "InputChoice.h"

#include "engine/DeviceInventory.h"
#include "engine/RoutingSettings.h"
#include "prefs/PrefsFile.h"
#include "prefs/SavedRoutes.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zonvira {

// The devices a headless run is to route, by name: those of --input and --output, and the saved
// choice of the window for whichever of the two the command line leaves out. The clock comes
// from the input of --clock-from; without it, saved inputs take the window's saved Clock from
// choice (a row's label), and inputs of the command line all pass their clock.
struct HeadlessSelection
{
    QList<InputChoice> inputs;
    bool savedInputs = false; // the inputs come from the preferences file
    QString output;
    bool savedOutput = false;
    QString clockFrom; // empty: every input's clock
    QString switchFrom; // the input whose Program Changes switch setups; empty: none
    bool savedClockFrom = false; // the window's choice, which may name an input no longer saved
    // The saved inputs come with routes of the window's (a device by label, a split, a shape):
    // they are routed as the window routes them, in its order.
    bool savedRoutes = false;
};

// The window's saved choice: the preferences file, its Clock from choice (SettingsFile.h) and its
// routes (SavedRoutes.h).
struct SavedChoice
{
    StoredPrefs prefs;
    QString clockFrom;
    QList<SavedRoute> routes;
};

// `savedClockFrom`: the window's saved Clock from choice (SettingsFile.h); `savedRoutes` the
// saved routes, which give the saved inputs their devices and shapes.
HeadlessSelection headlessSelection(const CommandLine &commandLine, const StoredPrefs &saved,
                                    const QString &savedClockFrom = QString(),
                                    const QList<SavedRoute> &savedRoutes = {});

// Why the selection cannot be routed whatever devices are there, or an empty text: no input,
// no output, a name chosen both as an input and as the output on the command line and in
// the saved choice (a choice the window does not allow), or a --clock-from that names none of
// the saved inputs.
struct SelectionProblem
{
    QString message;
    // Usage when the command line is at fault (a conflict), NotChosen when a choice is missing.
    ExitCode exitCode = ExitCode::Ok;
};
SelectionProblem selectionProblem(const HeadlessSelection &selection);

// Each name from the command line that no device of its direction carries as it is written,
// but one carries in the form --list prints (see EscapedName.h), becomes that device's name.
void resolveEscapedNames(HeadlessSelection &selection, const DeviceInventory &devices);

// The names of the selection that no device of the right direction carries, inputs in the
// selection's order, then the output.
QStringList absentNames(const HeadlessSelection &selection, const DeviceInventory &devices);

// What is wrong with an absent device, for the user: each absent input and the absent output
// with the devices of that direction there are. Empty when nothing is absent.
QString absenceReport(const HeadlessSelection &selection, const DeviceInventory &devices);

// The routing settings of the run. Command-line inputs stay in their order. Saved inputs are
// taken as the window ticks them: in device order, one entry per name, with the channel text
// of the name's last saved entry.
RoutingSettings routingSettings(const HeadlessSelection &selection, const DeviceInventory &devices);

} // namespace zonvira
