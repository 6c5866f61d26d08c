/*
 * Checks how a headless run settles what to route from its command line and from the choice saved
 * in the window. Most tests build a selection with headlessSelection(), which sees no devices, and
 * then put it to selectionProblem(), absentNames(), absenceReport() or routingSettings(), the last
 * three against a hand-built inventory. Where names are written in escaped form,
 * resolveEscapedNames() has to change the selection in place first, as the later steps compare
 * names literally. The helpers at the top keep the inputs of each test down to a few literals.
 */
#include "headless/HeadlessSelection.h"

#include <QTest>

#include <initializer_list>

using namespace zonvira;

namespace {

// One device per row, so that a name stays next to its directions; DeviceInventory itself keeps
// them in three separate lists. The brace rows rely on this field order.
struct Device
{
    const char *name;
    bool input;
    bool output;
};

// Appends one item to each of the three lists per row, so that one index means the same device in
// all of them. A test that appends further devices by hand must keep the lists equally long.
DeviceInventory inventory(std::initializer_list<Device> devices)
{
    DeviceInventory result;
    for (const Device &device : devices) {
        // Decoding UTF-8 cannot give a lone surrogate such as QChar(0xDCFF), which is why a name
        // holding one is appended to the result as a QString instead.
        result.names.append(QString::fromUtf8(device.name));
        result.hasInput.append(device.input);
        result.hasOutput.append(device.output);
    }
    return result;
}

// A duplex ALSA port as PortMidi lists it: the output entry, then the input entry.
const DeviceInventory kDevices = inventory({ { "Midi Through Port-0", false, true },
                                             { "Midi Through Port-0", true, false },
                                             { "Keys", true, false },
                                             { "Pads", true, false },
                                             { "Synth", false, true },
                                             { "A=B", true, false } });

// An empty input list and an unset output both mean that the command line said nothing about that
// half, which leaves it to the saved choice.
CommandLine headless(QList<InputChoice> inputs, std::optional<QString> output)
{
    CommandLine commandLine;
    commandLine.mode = CommandLine::Mode::Headless;
    commandLine.inputs = std::move(inputs);
    commandLine.output = std::move(output);
    return commandLine;
}

// The output comes last here but first in StoredPrefs. Name k and channel text k belong together,
// so both lists need the same length.
StoredPrefs saved(QStringList names, QStringList channels, QString output)
{
    return StoredPrefs{ std::move(output), std::move(names), std::move(channels) };
}

// Puts name and channel of each route on one line, so that a single comparison covers the order,
// the names and the channels.
QStringList shown(const RoutingSettings &settings)
{
    QStringList lines;
    // A channel list shorter than the names shows up as -99 in the failing line instead of reading
    // out of range. Channels beyond the last name would not be shown.
    for (qsizetype k = 0; k < settings.inputNames.size(); ++k)
        lines.append(QStringLiteral("%1 %2")
                         .arg(settings.inputNames[k])
                         .arg(settings.inputChannelNums.value(k, -99)));
    return lines;
}

} // namespace

// The fixture has no members and the tests share just the constant kDevices, so they can run alone
// or in any order. A slot ending in _data supplies the rows for the slot of the same name without
// that ending.
class HeadlessSelectionTest : public QObject
{
    Q_OBJECT

private slots:
    void commandLineReplacesEachHalfOfTheSavedChoice()
    {
        const StoredPrefs prefs = saved({ "Pads", "Keys" }, { "", "3" }, "Synth");

        const HeadlessSelection savedOnly = headlessSelection(headless({}, {}), prefs);
        // The two flags record where each half came from. They matter later: the same pair of
        // names can be accepted when saved and refused when one half was given.
        QVERIFY(savedOnly.savedInputs && savedOnly.savedOutput);
        QCOMPARE(savedOnly.inputs, (QList<InputChoice>{ { "Pads", "" }, { "Keys", "3" } }));
        QCOMPARE(savedOnly.output, QStringLiteral("Synth"));

        // Keys is also saved, with channel 3. Getting Keys with 5 and no Pads shows that given
        // inputs replace the saved list whole and are not merged into it.
        const HeadlessSelection inputsGiven
            = headlessSelection(headless({ { "Keys", "5" } }, {}), prefs);
        QVERIFY(!inputsGiven.savedInputs && inputsGiven.savedOutput);
        QCOMPARE(inputsGiven.inputs, (QList<InputChoice>{ { "Keys", "5" } }));
        QCOMPARE(inputsGiven.output, QStringLiteral("Synth"));

        const HeadlessSelection outputGiven
            = headlessSelection(headless({}, QStringLiteral("Midi Through Port-0")), prefs);
        QVERIFY(outputGiven.savedInputs && !outputGiven.savedOutput);
        QCOMPARE(outputGiven.inputs.size(), 2);
        QCOMPARE(outputGiven.output, QStringLiteral("Midi Through Port-0"));
    }

    void problems_data()
    {
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("output"); // "" means: none given
        QTest::addColumn<QStringList>("savedInputs");
        QTest::addColumn<QString>("savedOutput");
        QTest::addColumn<QString>("problem"); // a part of the message, "" for none
        QTest::addColumn<int>("exitCode");

        QTest::newRow("all given") << QStringList{ "Keys" } << "Synth" << QStringList() << ""
                                   << "" << toInt(ExitCode::Ok);
        QTest::newRow("all saved") << QStringList() << "" << QStringList{ "Keys" } << "Synth"
                                   << "" << toInt(ExitCode::Ok);
        // Both halves are missing, and the message has to contain at least the part about the
        // input.
        QTest::newRow("nothing anywhere") << QStringList() << "" << QStringList() << ""
                                          << "no input chosen" << toInt(ExitCode::NotChosen);
        QTest::newRow("no input") << QStringList() << "Synth" << QStringList() << ""
                                  << "no input chosen" << toInt(ExitCode::NotChosen);
        // The saved Pads does not matter once Keys is given, and an empty saved output counts as
        // none chosen.
        QTest::newRow("no output") << QStringList{ "Keys" } << "" << QStringList{ "Pads" } << ""
                                   << "no output chosen" << toInt(ExitCode::NotChosen);
        // The window restores and routes its own file as it is, even one name in both lists.
        QTest::newRow("saved name in both lists")
            << QStringList() << "" << QStringList{ "Keys" } << "Keys"
            << "" << toInt(ExitCode::Ok);
        // The advice names the half that came from the saved choice, as that is the one the
        // command line has not set yet: here the output, in the next row the inputs.
        QTest::newRow("given input is the saved output")
            << QStringList{ "Synth" } << "" << QStringList() << "Synth"
            << "\"Synth\" would be both an input and the output: give another --output"
            << toInt(ExitCode::Usage);
        // One clash among several saved inputs is enough: Pads would be fine, Keys is not.
        QTest::newRow("given output is a saved input")
            << QStringList() << "Keys" << QStringList{ "Pads", "Keys" } << "Synth"
            << "\"Keys\" would be both an input and the output: give another --input"
            << toInt(ExitCode::Usage);
    }

    void problems()
    {
        QFETCH(QStringList, inputs);
        QFETCH(QString, output);
        QFETCH(QStringList, savedInputs);
        QFETCH(QString, savedOutput);
        QFETCH(QString, problem);
        QFETCH(int, exitCode);

        QList<InputChoice> given;
        for (const QString &name : inputs)
            given.append({ name, QString() });
        // Gives every saved input an empty channel text, so two names come with two texts and the
        // lists stay parallel.
        const StoredPrefs prefs
            = saved(savedInputs, QStringList(savedInputs.size(), QString()), savedOutput);
        // An empty output column has to become an unset option; passed on as an empty string it
        // would be a given output with no name.
        const SelectionProblem found = selectionProblem(headlessSelection(
            headless(given, output.isEmpty() ? std::nullopt : std::optional(output)), prefs));
        // Rows without a problem need an exactly empty message, and their exit code is not
        // compared. The others look for a part of the message, so the text around it may change.
        if (problem.isEmpty()) {
            QCOMPARE(found.message, QString());
        } else {
            QVERIFY2(found.message.contains(problem), qPrintable(found.message));
            QCOMPARE(toInt(found.exitCode), exitCode);
        }
    }

    void settingsFromTheCommandLineKeepItsOrder()
    {
        const HeadlessSelection selection = headlessSelection(
            headless({ { "Pads", "" }, { "Keys", "3" }, { "Midi Through Port-0", "abc" } },
                     QStringLiteral("Synth")),
            {});
        const RoutingSettings settings = routingSettings(selection, kDevices);
        // The order is that of the command line, although kDevices has Keys before Pads. The empty
        // channel text becomes -1, "3" becomes 3, and "abc", which is no number, becomes 0.
        QCOMPARE(shown(settings), QStringList({ "Pads -1", "Keys 3", "Midi Through Port-0 0" }));
        QCOMPARE(settings.outputName, QStringLiteral("Synth"));
    }

    void savedSettingsAreTakenAsTheWindowTicksThem()
    {
        // Saved out of device order, Keys twice, and a name that is only an output here: the
        // window's rows come in device order, Keys with its last channel text, and the output
        // gets no input row.
        const HeadlessSelection selection = headlessSelection(
            headless({}, {}),
            saved({ "Pads", "Keys", "Synth", "Keys" }, { "9", "3", "1", "" }, "Synth"));
        const RoutingSettings settings = routingSettings(selection, kDevices);
        // Keys was saved with "3" and then with "", so its last text gives -1 and the 3 is gone.
        QCOMPARE(shown(settings), QStringList({ "Keys -1", "Pads 9" }));
        QCOMPARE(settings.outputName, QStringLiteral("Synth"));
    }

    // With the window's routes saved, its rows are routed as it routes them: a split, a second
    // device by its label, each with its shape and channel.
    void savedRoutesAreRoutedAsTheWindowRoutesThem()
    {
        // The two shapes differ, so that exchanging the two Keys rows would show in the shapes as
        // well as in the channels.
        const RouteShape low{ 0, 59, 0, 100, 0 };
        const RouteShape high{ 60, 127, 12, 100, 0 };
        const HeadlessSelection selection = headlessSelection(
            headless({}, {}), saved({ "Keys", "Pads", "Keys" }, { "0", "", "1" }, "Synth"), {},
            { { "Keys", "Keys", low }, { "Pads", "Pads #2", {} }, { "Keys", "Keys", high } });
        QVERIFY(selectionProblem(selection).message.isEmpty());
        // kDevices has one Pads and nothing called "Pads #2", yet nothing is absent: a label that
        // differs from the device name must not count as a missing device.
        QVERIFY(absentNames(selection, kDevices).isEmpty());
        const RoutingSettings settings = routingSettings(selection, kDevices);
        // With routes saved, the rows keep their saved order and Keys stays two rows, unlike the
        // test above, where repeated names fold into one row in device order. The name of a row is
        // its label.
        QCOMPARE(shown(settings), QStringList({ "Keys 0", "Pads #2 -1", "Keys 1" }));
        // Shape k belongs to input name k; the route saved without a shape of its own keeps the
        // default one.
        QCOMPARE(settings.inputShapes, (QList<RouteShape>{ low, {}, high }));
    }

    void absentDevicesByDirection()
    {
        // Synth is an output only; Midi Through is both; Gone is nowhere.
        const HeadlessSelection selection = headlessSelection(
            headless(
                { { "Synth", "" }, { "Midi Through Port-0", "" }, { "Gone", "2" }, { "Gone", "" } },
                QStringLiteral("Keys")),
            {});
        // Inputs come before the output, and Gone is listed once although it was asked for twice.
        // Keys is absent because it was asked for as an output.
        QCOMPARE(absentNames(selection, kDevices), QStringList({ "Synth", "Gone", "Keys" }));
        // Each direction has its missing names first and then what there is, in device order. The
        // text ends without a newline.
        QCOMPARE(absenceReport(selection, kDevices),
                 QStringLiteral("no input device is called \"Synth\"\n"
                                "no input device is called \"Gone\"\n"
                                "the inputs there are:\n"
                                "  \"Midi Through Port-0\"\n"
                                "  \"Keys\"\n"
                                "  \"Pads\"\n"
                                "  \"A=B\"\n"
                                "no output device is called \"Keys\"\n"
                                "the outputs there are:\n"
                                "  \"Midi Through Port-0\"\n"
                                "  \"Synth\""));
    }

    void nothingAbsentNothingReported()
    {
        // A=B is set here as a finished name, without going through parseInputChoice(). The output
        // shares its name with an input entry and must still be found as an output.
        const HeadlessSelection selection = headlessSelection(
            headless({ { "Keys", "" }, { "A=B", "1" } }, QStringLiteral("Midi Through Port-0")),
            {});
        QCOMPARE(absentNames(selection, kDevices), QStringList());
        QCOMPARE(absenceReport(selection, kDevices), QString());
    }

    void reportNamesTheSavedChoiceAndHowToWriteEquals()
    {
        // "--input A=B" asked for device A with channel text B; the device is "A=B".
        const HeadlessSelection misread = headlessSelection(
            headless({ parseInputChoice(QStringLiteral("A=B")) }, QStringLiteral("Synth")), {});
        // The hint depends on a device being called exactly what was typed. With one more equals
        // sign the channel text after it is empty and all of A=B is the name.
        QVERIFY2(absenceReport(misread, kDevices)
                     .contains(QLatin1String(
                         "no input device is called \"A\" (for the device \"A=B\" give "
                         "--input \"A=B=\")")),
                 qPrintable(absenceReport(misread, kDevices)));

        // Keys is there, so the report has no input part and begins with the output. The note in
        // brackets tells the user that the name did not come from the command line.
        const HeadlessSelection stale
            = headlessSelection(headless({}, {}), saved({ "Keys" }, { "" }, "Old Synth"));
        QVERIFY(absenceReport(stale, kDevices)
                    .startsWith(QLatin1String(
                        "no output device is called \"Old Synth\" (saved in the window)")));
        // With nothing to list, one sentence takes the place of the heading, which would otherwise
        // stand above an empty list.
        const DeviceInventory noOutputs = inventory({ { "Keys", true, false } });
        QVERIFY(absenceReport(stale, noOutputs)
                    .endsWith(QLatin1String("\nthere are no output devices.")));
    }

    // Names as --list prints them name the devices; a name a device carries as written wins,
    // and the saved choice is taken as it is. Reports write names in the same form.
    void namesAsListPrintsThem()
    {
        // The first name really contains a backslash, and read as an escape it would mean KeysA,
        // which is a device too. Having both shows which reading wins.
        DeviceInventory devices = inventory(
            { { "Keys\\x41", true, false }, { "KeysA", true, false }, { "Synth", false, true } });
        devices.names.append(QStringLiteral("Two\nLines"));
        devices.names.append(QStringLiteral("Raw") + QChar(0xDCFF));
        // Two values for the two names just appended, in the same order: the name with the newline
        // is an input, the Raw one an output.
        devices.hasInput << true << false;
        devices.hasOutput << false << true;

        HeadlessSelection given = headlessSelection(
            headless({ { "Two\\x0ALines", "" }, { "Keys\\x41", "" } }, QStringLiteral("Raw\\xFF")),
            {});
        // This has to come before absentNames(), which would otherwise look for the escaped
        // spelling and report both escaped names as missing.
        resolveEscapedNames(given, devices);
        QCOMPARE(given.inputs, QList<InputChoice>({ { "Two\nLines", "" }, { "Keys\\x41", "" } }));
        QCOMPARE(given.output, QStringLiteral("Raw") + QChar(0xDCFF));
        QCOMPARE(absentNames(given, devices), QStringList());

        // The same spellings as before, but saved: they must stay literal, so no device matches
        // them and both are reported.
        HeadlessSelection fromFile
            = headlessSelection(headless({}, {}), saved({ "Two\\x0ALines" }, { "" }, "Raw\\xFF"));
        resolveEscapedNames(fromFile, devices);
        QCOMPARE(fromFile.inputs.constFirst().name, QStringLiteral("Two\\x0ALines"));
        // A backslash that is part of a name is printed doubled. That keeps the saved name, with
        // its literal \x0A, apart from the device whose newline is printed as \x0A.
        QCOMPARE(absenceReport(fromFile, devices),
                 QStringLiteral("no input device is called \"Two\\\\x0ALines\" (saved in the "
                                "window)\nthe inputs there are:\n  \"Keys\\\\x41\"\n  "
                                "\"KeysA\"\n  \"Two\\x0ALines\"\nno output device is called "
                                "\"Raw\\\\xFF\" (saved in the window)\nthe outputs there "
                                "are:\n  \"Synth\"\n  \"Raw\\xFF\""));
    }

    // Where the clock comes from: --clock-from, else the window's choice for the saved inputs
    // it was made among, else every input. A --clock-from for saved inputs that names none of
    // them is a wrong command line; the window's own stale choice is no fault (every input's
    // clock then passes, as no input of the run carries its label).
    void clockSource_data()
    {
        QTest::addColumn<QList<InputChoice>>("inputs");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("savedChoice");
        QTest::addColumn<QString>("clockFrom");
        QTest::addColumn<QString>("problem");

        // No inputs given, so the run takes the saved ones, which clockSource() sets to Keys and
        // Pads.
        const QList<InputChoice> none;
        const QList<InputChoice> pads{ { "Pads", "" } };
        QTest::newRow("nothing chosen") << none << ""
                                        << ""
                                        << ""
                                        << "";
        QTest::newRow("saved inputs take the window's choice") << none << ""
                                                               << "Keys"
                                                               << "Keys"
                                                               << "";
        // The window's Keys was chosen among the saved inputs; with Pads given instead it is
        // dropped, and the clock source ends up empty.
        QTest::newRow("given inputs do not") << pads << ""
                                             << "Keys"
                                             << ""
                                             << "";
        QTest::newRow("given wins over the window's") << none << "Pads"
                                                      << "Keys"
                                                      << "Pads"
                                                      << "";
        QTest::newRow("given for given inputs") << pads << "Pads"
                                                << ""
                                                << "Pads"
                                                << "";
        // The wrong name still stands in the selection; it is selectionProblem() that reports it.
        // The last row differs in where Drums comes from, and there it is no problem.
        QTest::newRow("given for saved inputs, not among them")
            << none << "Drums"
            << ""
            << "Drums"
            << "--clock-from \"Drums\" is not among the saved inputs: give one of them, or "
               "--input";
        QTest::newRow("the window's stale choice") << none << ""
                                                   << "Drums"
                                                   << "Drums"
                                                   << "";
    }
    void clockSource()
    {
        QFETCH(QList<InputChoice>, inputs);
        QFETCH(QString, given);
        QFETCH(QString, savedChoice);
        QFETCH(QString, clockFrom);
        QFETCH(QString, problem);
        // The output is given in every row, so that a missing output cannot be the problem found
        // instead of the clock source.
        CommandLine commandLine = headless(inputs, QStringLiteral("Synth"));
        commandLine.clockFrom = given;
        const HeadlessSelection selection = headlessSelection(
            commandLine, saved({ "Keys", "Pads" }, { "", "" }, "Synth"), savedChoice);
        QCOMPARE(selection.clockFrom, clockFrom);
        const SelectionProblem found = selectionProblem(selection);
        // Compared whole, so a row with an empty problem also proves that nothing was reported.
        QCOMPARE(found.message, problem);
        QCOMPARE(toInt(found.exitCode), toInt(problem.isEmpty() ? ExitCode::Ok : ExitCode::Usage));
        // The settings carry the name on unchanged, even when it matches no input, as Drums does.
        QCOMPARE(routingSettings(selection, kDevices).clockFrom, clockFrom);
    }

    // A clock source written as --list prints it follows its input to the device's name.
    void clockSourceAsListPrintsIt()
    {
        DeviceInventory devices = inventory({ { "Synth", false, true } });
        devices.names.append(QStringLiteral("Two\nLines"));
        devices.hasInput << true;
        devices.hasOutput << false;
        CommandLine commandLine = headless({ { "Two\\x0ALines", "" } }, QStringLiteral("Synth"));
        commandLine.clockFrom = QStringLiteral("Two\\x0ALines");
        HeadlessSelection selection = headlessSelection(commandLine, {});
        // The input and the clock source must be resolved together: if the clock source kept its
        // escaped form, it would no longer match the name of its input.
        resolveEscapedNames(selection, devices);
        QCOMPARE(routingSettings(selection, devices).clockFrom, QStringLiteral("Two\nLines"));
    }
};

// No application object is created, so a test added here cannot count on an event loop.
QTEST_APPLESS_MAIN(HeadlessSelectionTest)
#include "HeadlessSelectionTest.moc"
