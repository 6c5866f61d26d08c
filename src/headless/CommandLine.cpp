/*
 * Turns the program's arguments into one CommandLine value and builds the texts for --help and
 * --version. Parsing and help both fill a QCommandLineParser from the same Options, so the two
 * work from one list. parseCommandLine settles the mode, refuses options that do not belong to it,
 * then reads the values, taking the output before the inputs because readInputs compares the two.
 * Shaping options such as --keys depend on their position: each changes the --input before it. The
 * first problem found ends the parse with Mode::Error and one line of text; nothing is printed or
 * run here.
 */
#include "CommandLine.h"

#include "ExitCode.h"

#include "ZonviraVersion.h"
#include "engine/ShapeText.h"
#include "prefs/SetupStore.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QSet>

#include <array>

namespace zonvira {

namespace {

// The most --wait takes: a day is far beyond any board's boot, and the milliseconds fit in an
// int with room to spare.
constexpr qint64 kMaxWaitSeconds = qint64{ 24 } * 60 * 60;

// Without a value name, QCommandLineOption takes no value, so the argument after a flag is read on
// its own.
QCommandLineOption flag(const QStringList &names, const QString &description)
{
    return QCommandLineOption(names, description);
}

// The value name is what makes the option take a value: the parser then consumes "=VALUE" or the
// next argument, and fails when there is neither.
QCommandLineOption valued(const QStringList &names, const QString &description,
                          const QString &valueName)
{
    return QCommandLineOption(names, description, valueName);
}

// Options QGuiApplication and QApplication take out of the arguments for themselves: the window
// still understands them. Those that take a value, then those that do not.
const QStringList &qtValueOptions()
{
    // Written without dashes, as QCommandLineOption wants its names. A name has to be in the right
    // one of the two lists: a valued option listed as a flag would leave its value behind as a
    // positional argument, which parseCommandLine refuses.
    static const QStringList names{
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("session"),
        QStringLiteral("display"),         QStringLiteral("geometry"),
        QStringLiteral("style"),           QStringLiteral("stylesheet"),
        QStringLiteral("qmljsdebugger")
    };
    return names;
}

const QStringList &qtFlagOptions()
{
    // A name moved from here to the valued list would swallow the argument that follows it.
    static const QStringList names{ QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                    QStringLiteral("nograb"), QStringLiteral("dograb"),
                                    QStringLiteral("sync") };
    return names;
}

// The options as objects, so that parsing, the checks and the error texts refer to the same
// declarations. A new option needs a member here, an entry in addTo and a place in
// parseCommandLine's checks of what goes with what.
struct Options
{
    // In each names list here the long name stands last; spelled() takes that one for the error
    // texts.
    QCommandLineOption help = flag({ QStringLiteral("h"), QStringLiteral("help") },
                                   QStringLiteral("Show this help and exit."));
    QCommandLineOption version = flag({ QStringLiteral("v"), QStringLiteral("version") },
                                      QStringLiteral("Show the version and exit."));
    QCommandLineOption list = flag(
        { QStringLiteral("l"), QStringLiteral("list") },
        QStringLiteral("List every MIDI device, one a line: its direction (input or output), "
                       "then its name as the window shows it, with a backslash written \\\\ "
                       "and a control character or a byte that is not UTF-8 as \\xHH. "
                       "--input and --output take a name as it is or in this form. Then "
                       "exit."));
    QCommandLineOption headless = flag(
        { QStringLiteral("headless") },
        QStringLiteral("Route MIDI without a window or a display, with the devices chosen in "
                       "the window (its saved choice) unless --input or --output name others. "
                       "Prints the status lines to standard output, one a line. Runs until "
                       "SIGINT (Ctrl+C) or SIGTERM, which close the devices as Stop does; "
                       "SIGHUP is ignored; SIGUSR1 silences the output as the window's Panic "
                       "does, and the run goes on. Never changes the saved choice."));
    QCommandLineOption input = valued(
        { QStringLiteral("i"), QStringLiteral("input") },
        QStringLiteral("With --headless: route this input in place of the saved inputs. Give "
                       "it once per input. CH, after the last '=', is a channel text as in the "
                       "window's channel cells: the input's messages leave on that channel, "
                       "counted from 0 (0 is MIDI channel 1 ... 15 is channel 16, so =9 is "
                       "channel 10; nothing after '=' keeps each message's channel). A name that "
                       "holds '=' is given with a trailing '=', e.g. \"A=B=\". Of two devices "
                       "with one name, the second is NAME #2."),
        QStringLiteral("NAME[=CH]"));
    QCommandLineOption keys = valued(
        { QStringLiteral("keys") },
        QStringLiteral("With --headless, after an --input: only these keys pass on that input, "
                       "e.g. 48-71 or C3-B4 (C4 is 60). Give the same --input twice with "
                       "ranges of its own for a split."),
        QStringLiteral("LOW-HIGH"));
    QCommandLineOption transpose
        = valued({ QStringLiteral("transpose") },
                 QStringLiteral("With --headless, after an --input: move its notes by this many "
                                "semitones, -48 to +48; a note moved past 0..127 is dropped."),
                 QStringLiteral("SEMITONES"));
    QCommandLineOption velocity = valued(
        { QStringLiteral("velocity") },
        QStringLiteral("With --headless, after an --input: send each Note On's velocity at this "
                       "percentage, 1 to 400, kept within 1..127."),
        QStringLiteral("PERCENT"));
    QCommandLineOption drop = valued(
        { QStringLiteral("drop") },
        QStringLiteral("With --headless, after an --input: do not route these kinds from it, "
                       "separated by commas: notes, aftertouch, cc, program, pitchbend, sysex, "
                       "clock, transport, sensing."),
        QStringLiteral("KINDS"));
    QCommandLineOption output
        = valued({ QStringLiteral("o"), QStringLiteral("output") },
                 QStringLiteral("With --headless: send to this output in place of the saved one."),
                 QStringLiteral("NAME"));
    QCommandLineOption quiet = flag(
        { QStringLiteral("q"), QStringLiteral("quiet") },
        QStringLiteral("With --headless: print only the lines of the devices opened (and how "
                       "many messages were not sent), not one line per message."));
    QCommandLineOption hideClock = flag(
        { QStringLiteral("hide-clock") },
        QStringLiteral("With --headless: print no line for Clock (0xF8) and Active Sensing "
                       "(0xFE) messages, which are still routed; the run's last line says how "
                       "many were hidden."));
    QCommandLineOption clockFrom = valued(
        { QStringLiteral("clock-from") },
        QStringLiteral("With --headless: route the Clock (0xF8) and transport (Start, Continue, "
                       "Stop, Song Position, Song Select) of this input only, one of --input "
                       "(or of the saved inputs); the other inputs' are dropped. Without it, "
                       "the saved inputs take the window's Clock from choice, and inputs given "
                       "with --input all pass their clock."),
        QStringLiteral("NAME"));
    // Takes a value, yet counts as an action of its own, like --headless and --list:
    // parseCommandLine allows one of them at a time.
    QCommandLineOption saveSetup = valued(
        { QStringLiteral("save-setup") },
        QStringLiteral("Save the choice of --input (with its shaping options), --output and "
                       "--clock-from as the setup NAME, without running, and exit."),
        QStringLiteral("NAME"));
    QCommandLineOption program
        = valued({ QStringLiteral("program") },
                 QStringLiteral("With --save-setup: the setup's program number, 1 to 128, which a "
                                "Program Change on the --switch-from input selects it by."),
                 QStringLiteral("N"));
    QCommandLineOption replace
        = flag({ QStringLiteral("replace") },
               QStringLiteral("With --save-setup: take the program number from another setup that "
                              "has it."));
    QCommandLineOption listSetups
        = flag({ QStringLiteral("list-setups") },
               QStringLiteral("List the setups, one a line: name, program, output, inputs."));
    QCommandLineOption deleteSetup
        = valued({ QStringLiteral("delete-setup") }, QStringLiteral("Delete the setup NAME."),
                 QStringLiteral("NAME"));
    QCommandLineOption setup = valued(
        { QStringLiteral("setup") },
        QStringLiteral("With --headless: route the setup NAME in place of the saved choice."),
        QStringLiteral("NAME"));
    QCommandLineOption switchFrom = valued(
        { QStringLiteral("switch-from") },
        QStringLiteral("With --headless: a Program Change n on this input selects the setup "
                       "with program number n+1 (the number a synth shows) during the run, and "
                       "is not routed."),
        QStringLiteral("NAME"));
    QCommandLineOption wait
        = valued({ QStringLiteral("w"), QStringLiteral("wait") },
                 QStringLiteral("With --headless: if a device to be routed is not there yet, look "
                                "again about once a second for up to SECONDS seconds."),
                 QStringLiteral("SECONDS"));
    // Kept apart from the program's own options so that parseCommandLine can go through them as a
    // group and refuse them outside the window.
    QList<QCommandLineOption> qtOptions;

    // Registers Qt's options so that the parser does not reject them as unknown. They are declared
    // hidden, so --help does not list them.
    Options()
    {
        for (const QString &name : qtValueOptions()) {
            // With "-platform offscreen", the value name makes "offscreen" the option's value
            // rather than an unexpected argument.
            qtOptions.append(valued({ name }, QString(), QStringLiteral("value")));
            qtOptions.last().setFlags(QCommandLineOption::HiddenFromHelp);
        }
        for (const QString &name : qtFlagOptions()) {
            qtOptions.append(flag({ name }, QString()));
            qtOptions.last().setFlags(QCommandLineOption::HiddenFromHelp);
        }
    }

    void addTo(QCommandLineParser &parser) const
    {
        // "-platform" stays one option, as Qt reads it, instead of six letters.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(QStringLiteral(
            "Zonvira merges MIDI from several inputs into one output. Without options it opens "
            "its window."));
        // The help text lists the options in the order they are added.
        parser.addOptions({ help,      version,    list,       headless, input,     keys,
                            transpose, velocity,   drop,       output,   quiet,     hideClock,
                            clockFrom, setup,      switchFrom, wait,     saveSetup, program,
                            replace,   listSetups, deleteSetup });
        parser.addOptions(qtOptions);
    }
};

// The other fields keep their defaults, which is enough for the modes that need nothing but the
// mode itself.
CommandLine withMode(CommandLine::Mode mode)
{
    CommandLine result;
    result.mode = mode;
    return result;
}

// Starts from a fresh CommandLine, so nothing already read from a faulty command line reaches the
// caller with the error.
CommandLine failure(const QString &error)
{
    CommandLine result;
    result.mode = CommandLine::Mode::Error;
    result.error = error;
    return result;
}

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// How the user wrote an option: "--input" for a long name, "-platform" for Qt's.
QString spelled(const QCommandLineOption &option)
{
    // Gives the long name whichever form was typed: names { "o", "output" } yield "--output" for
    // -o as well. Qt's options do not go through here; their message is put together with a single
    // dash where they are refused.
    return QStringLiteral("--") + option.names().constLast();
}

// Each shaping option reads its value into the shape of the input before it; false when the
// value is not one it takes.
bool readKeys(const QString &value, RouteShape &shape)
{
    // The shape is left untouched when the range does not parse.
    const std::optional<KeyRange> range = parseKeyRange(value);
    if (!range)
        return false;
    shape.lowKey = range->low;
    shape.highKey = range->high;
    return true;
}

bool readTranspose(const QString &value, RouteShape &shape)
{
    const std::optional<int> semitones = parseTranspose(value);
    // The fallback 0 only keeps the field defined: on false readInputs reports the error, and the
    // shape is discarded with the rest of the result.
    shape.transpose = semitones.value_or(0);
    return semitones.has_value();
}

bool readVelocity(const QString &value, RouteShape &shape)
{
    const std::optional<int> percent = parseVelocityPercent(value);
    // 100 percent leaves velocities as they are; as with the transpose, the fallback goes no
    // further than the error.
    shape.velocityPercent = percent.value_or(100);
    return percent.has_value();
}

bool readDrop(const QString &value, RouteShape &shape)
{
    const std::optional<KindSet> kinds = parseDroppedKinds(value);
    // A KindSet of 0 drops no kind. An unreadable list is told apart from it by the return value,
    // not by the set.
    shape.dropped = kinds.value_or(0);
    return kinds.has_value();
}

// Reads the inputs and the shaping options after each, in the order given, into `result`; what
// is wrong with them, or "".
QString readInputs(const QCommandLineParser &parser, const Options &options, CommandLine &result)
{
    // values() gives an option's values in command-line order but loses their place among the
    // other options, while optionNames() gives that order without values. Walking the names with
    // one cursor per option joins them again: "--input A --keys 48-59 --input B --keys 60-71"
    // gives the names input, keys, input, keys, so 48-59 goes to A and 60-71 to B.
    const QStringList inputs = parser.values(options.input);
    struct Shaping
    {
        // Refers to a member of the caller's Options, which has to outlive this table.
        const QCommandLineOption &option;
        QStringList values;
        // The index of the next value not yet handed out; it moves by one each time the option's
        // name turns up.
        qsizetype next = 0;
        // What the option accepts, in words, for the error text.
        QString takes;
        bool (*read)(const QString &, RouteShape &);
    };
    // The position in this table is also the index into `given`, so an added row means raising
    // both array sizes.
    std::array<Shaping, 4> shaping{ {
        { options.keys, parser.values(options.keys), 0, keyRangeTakes(), readKeys },
        { options.transpose, parser.values(options.transpose), 0, transposeTakes(), readTranspose },
        { options.velocity, parser.values(options.velocity), 0, velocityTakes(), readVelocity },
        { options.drop, parser.values(options.drop), 0, droppedKindsTakes(), readDrop },
    } };
    qsizetype nextInput = 0;
    // Which shaping options the current input has had.
    std::array<bool, 4> given{};
    // The names come as they were typed, "i" or "input", so they are looked up in the option's
    // list of names instead of compared with one spelling. Names that are neither an input nor a
    // shaping option match nothing below and are passed over.
    for (const QString &name : parser.optionNames()) {
        if (options.input.names().contains(name)) {
            // The cursor moves even if the value turns out wrong, but that no longer matters, as
            // the function then returns.
            const QString value = inputs.value(nextInput++);
            const InputChoice choice = parseInputChoice(value);
            if (choice.name.isEmpty())
                return QStringLiteral("--input %1 names no device").arg(quoted(value));
            // As in the window: a name is not ticked as an input and as the output at once.
            if (result.output && *result.output == choice.name)
                return QStringLiteral("%1 is given both as an input and as the output")
                    .arg(quoted(choice.name));
            // From here until the next --input, the shaping options change this entry. The same
            // name may be appended twice, each time with a shape of its own, which is how a
            // keyboard split is given.
            result.inputs.append(choice);
            // The limit of one use per shaping option holds for each --input, not for the whole
            // command line, so a new input starts with none used.
            given.fill(false);
            continue;
        }
        for (std::size_t s = 0; s < shaping.size(); ++s) {
            Shaping &option = shaping[s];
            if (!option.option.names().contains(name))
                continue;
            // Taken before the checks, so that the message below can quote it.
            const QString value = option.values.value(option.next++);
            if (result.inputs.isEmpty())
                return QStringLiteral("%1 %2 shapes the --input before it: give --input first")
                    .arg(spelled(option.option), quoted(value));
            // Both texts go into one arg() call, here and in the messages around it: a "%1" or
            // "%2" inside a device name is then not mistaken for a placeholder.
            if (given[s])
                return QStringLiteral("%1 is given twice for the input %2")
                    .arg(spelled(option.option), quoted(result.inputs.last().name));
            given[s] = true;
            // Writes straight into the last input's shape. Options of different kinds add up on
            // it, since each reader sets only its own fields.
            if (!option.read(value, result.inputs.last().shape))
                return QStringLiteral("%1 takes %2, not %3")
                    .arg(spelled(option.option), option.takes, quoted(value));
        }
    }
    return {};
}

} // namespace

// The order of the steps matters. Later ones count on the earlier refusals, for instance that
// --headless and --save-setup are not both set, or that --setup does not come with --save-setup.
CommandLine parseCommandLine(const QStringList &arguments)
{
    const Options options;
    QCommandLineParser parser;
    options.addTo(parser);
    // parse() only reports a failure, whereas process() would print a message and end the program
    // by itself.
    if (!parser.parse(arguments))
        return failure(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return failure(QStringLiteral("unexpected argument ")
                       + quoted(parser.positionalArguments().constFirst()));

    // Checked before the combinations, so --help answers even next to options that exclude each
    // other, and it wins over --version. An unknown option or a stray argument has already failed
    // by now.
    if (parser.isSet(options.help))
        return withMode(CommandLine::Mode::Help);
    if (parser.isSet(options.version))
        return withMode(CommandLine::Mode::Version);

    const bool headless = parser.isSet(options.headless);
    const bool list = parser.isSet(options.list);
    const bool saving = parser.isSet(options.saveSetup);
    // This pair gets a message of its own before the general check on actions, which would
    // otherwise catch it.
    if (headless && list)
        return failure(QStringLiteral("--list and --headless cannot be used together"));
    // Collects the spelled names of the actions given, so the message can join them: "--save-setup
    // and --delete-setup cannot be used together". None at all means the window.
    QStringList actions;
    for (const QCommandLineOption *option : { &options.headless, &options.list, &options.saveSetup,
                                              &options.listSetups, &options.deleteSetup }) {
        if (parser.isSet(*option))
            actions.append(spelled(*option));
    }
    if (actions.size() > 1)
        return failure(QStringLiteral("%1 cannot be used together").arg(actions.join(" and ")));
    // These describe a choice of devices, which can be either run or saved, so either of the two
    // modes will do.
    for (const QCommandLineOption *option :
         { &options.input, &options.keys, &options.transpose, &options.velocity, &options.drop,
           &options.output, &options.clockFrom }) {
        if (!headless && !saving && parser.isSet(*option))
            return failure(spelled(*option)
                           + QStringLiteral(" only works with --headless or --save-setup"));
    }
    // These concern a run only. Refusing them with --save-setup also means that the setup's name
    // cannot be set twice further down.
    for (const QCommandLineOption *option : { &options.quiet, &options.hideClock, &options.wait,
                                              &options.setup, &options.switchFrom }) {
        if (!headless && parser.isSet(*option))
            return failure(spelled(*option) + QStringLiteral(" only works with --headless"));
    }
    for (const QCommandLineOption *option : { &options.program, &options.replace }) {
        if (!saving && parser.isSet(*option))
            return failure(spelled(*option) + QStringLiteral(" only works with --save-setup"));
    }
    // A setup's name, as the setups folder takes it.
    const auto setupName = [&parser](const QCommandLineOption &option, QString &name) {
        // Returns the problem, or an empty string when there is none, and puts the name into
        // `name`. It expects the option to be set; otherwise it would judge an empty name.
        const QStringList values = parser.values(option);
        if (values.size() > 1)
            return spelled(option) + QStringLiteral(" is given more than once");
        name = values.value(0);
        if (const auto problem = SetupStore::nameProblem(name);
            problem != SetupStore::NameProblem::None)
            return QStringLiteral("%1 %2: %3")
                .arg(spelled(option), quoted(name), SetupStore::nameProblemText(problem));
        return QString();
    };
    // Without an action the window opens, and Qt's options are let through for it.
    if (!actions.isEmpty()) {
        for (const QCommandLineOption &option : options.qtOptions) {
            if (parser.isSet(option))
                return failure(QStringLiteral("-") + option.names().constFirst()
                               + QStringLiteral(" only applies to the window"));
        }
    }
    // Nothing is lost by returning the bare mode: the options that would fill other fields have
    // been refused above.
    if (list)
        return withMode(CommandLine::Mode::List);
    if (parser.isSet(options.listSetups))
        return withMode(CommandLine::Mode::ListSetups);
    if (parser.isSet(options.deleteSetup)) {
        CommandLine result = withMode(CommandLine::Mode::DeleteSetup);
        if (const QString problem = setupName(options.deleteSetup, result.setupName);
            !problem.isEmpty())
            return failure(problem);
        return result;
    }
    // The defaults are Mode::Window with nothing else set.
    if (!headless && !saving)
        return CommandLine{};

    CommandLine result;
    // One of the two is set here, and not both, since more than one action has already failed.
    result.mode = headless ? CommandLine::Mode::Headless : CommandLine::Mode::SaveSetup;
    result.quiet = parser.isSet(options.quiet);
    result.hideClock = parser.isSet(options.hideClock);
    if (saving) {
        if (const QString problem = setupName(options.saveSetup, result.setupName);
            !problem.isEmpty())
            return failure(problem);
        // Tells only that both options were given. Empty values are caught later, by the output
        // check and by readInputs.
        if (!parser.isSet(options.input) || !parser.isSet(options.output))
            return failure(QStringLiteral("--save-setup needs the setup's --input and --output"));
        result.replace = parser.isSet(options.replace);
        const QStringList programs = parser.values(options.program);
        if (programs.size() > 1)
            return failure(QStringLiteral("--program is given more than once"));
        if (!programs.isEmpty()) {
            // toInt sets ok to false for text such as "12x" or an empty value and returns 0, so ok
            // is looked at before the range.
            bool ok = false;
            const int number = programs.constFirst().toInt(&ok);
            // The user's text goes in with the last arg(): put in earlier, a "%2" inside it would
            // be replaced by the next call.
            if (!ok || number < Setup::kMinProgram || number > Setup::kMaxProgram)
                return failure(QStringLiteral("--program takes a number from %1 to %2, not %3")
                                   .arg(Setup::kMinProgram)
                                   .arg(Setup::kMaxProgram)
                                   .arg(quoted(programs.constFirst())));
            result.program = number;
        }
    }
    if (parser.isSet(options.setup)) {
        if (const QString problem = setupName(options.setup, result.setupName); !problem.isEmpty())
            return failure(problem);
        // The shaping options need no mention here: without an --input before them, readInputs
        // refuses them.
        if (parser.isSet(options.input) || parser.isSet(options.output)
            || parser.isSet(options.clockFrom))
            return failure(QStringLiteral("--setup gives the inputs, the output and the clock "
                                          "source; give --input, --output and --clock-from "
                                          "without it"));
    }
    const QStringList switches = parser.values(options.switchFrom);
    if (switches.size() > 1)
        return failure(QStringLiteral("--switch-from is given more than once"));
    if (!switches.isEmpty()) {
        result.switchFrom = switches.constFirst();
        if (result.switchFrom.isEmpty())
            return failure(QStringLiteral("--switch-from needs an input's name"));
    }

    // Has to stay ahead of readInputs, which looks at result.output to refuse a device given on
    // both sides. Without --output the optional stays empty.
    const QStringList outputs = parser.values(options.output);
    if (outputs.size() > 1)
        return failure(QStringLiteral("--output is given more than once; there is one output"));
    if (!outputs.isEmpty()) {
        if (outputs.constFirst().isEmpty())
            return failure(QStringLiteral("--output needs a device name"));
        result.output = outputs.constFirst();
    }

    const QStringList waits = parser.values(options.wait);
    if (waits.size() > 1)
        return failure(QStringLiteral("--wait is given more than once"));
    if (!waits.isEmpty()) {
        bool ok = false;
        const qint64 seconds = waits.constFirst().toLongLong(&ok);
        // A negative number parses well and is caught by the range; 0 is allowed and means no
        // waiting.
        if (!ok || seconds < 0 || seconds > kMaxWaitSeconds)
            return failure(QStringLiteral("--wait needs a whole number of seconds from 0 to %1, "
                                          "not %2")
                               .arg(kMaxWaitSeconds)
                               .arg(quoted(waits.constFirst())));
        // The cast loses nothing, as at most 86400 gets here. In milliseconds that is 86,400,000,
        // against an int's limit of 2,147,483,647.
        result.waitSeconds = static_cast<int>(seconds);
    }

    QSet<QString> names;
    if (const QString problem = readInputs(parser, options, result); !problem.isEmpty())
        return failure(problem);
    // std::as_const keeps the loop from detaching the shared list. An input given twice for a
    // split ends up in the set once.
    for (const InputChoice &choice : std::as_const(result.inputs))
        names.insert(choice.name);

    const QStringList clocks = parser.values(options.clockFrom);
    if (clocks.size() > 1)
        return failure(QStringLiteral("--clock-from is given more than once; the clock comes from "
                                      "one input"));
    // Compared with the name as parseInputChoice returned it, not with the whole --input text that
    // may carry "=CH".
    if (!clocks.isEmpty()) {
        result.clockFrom = clocks.constFirst();
        if (result.clockFrom.isEmpty())
            return failure(QStringLiteral("--clock-from needs an input's name"));
        // Saved inputs are checked once they are read (selectionProblem).
        if (!result.inputs.isEmpty() && !names.contains(result.clockFrom))
            return failure(QStringLiteral("--clock-from %1 is not among the inputs given with "
                                          "--input")
                               .arg(quoted(result.clockFrom)));
    }
    // Inputs or an output that were not given are still empty here; for a headless run that is how
    // the caller sees which saved ones to keep.
    return result;
}

// Nothing is parsed: the parser is filled only so that helpText() can describe the options.
QString commandLineHelp()
{
    const Options options;
    QCommandLineParser parser;
    options.addTo(parser);
    // The arg() calls belong to the appended literal alone, because they bind tighter than the +.
    // Percent signs in the options' descriptions are therefore not touched. The numbers come from
    // ExitCode, so the table follows the enum.
    return parser.helpText()
        + QStringLiteral(
              "\n"
              "Exit status:\n"
              "  %1  done; a --headless run ended by SIGINT or SIGTERM; the window closed\n"
              "  %2  PortMidi did not start, or a device could not be opened\n"
              "  %3  the command line is wrong\n"
              "  %4  a device to be routed is not there (after --wait)\n"
              "  %5  no input or no output chosen\n")
              .arg(toInt(ExitCode::Ok))
              .arg(toInt(ExitCode::Failed))
              .arg(toInt(ExitCode::Usage))
              .arg(toInt(ExitCode::Devices))
              .arg(toInt(ExitCode::NotChosen));
}

QString versionText()
{
    // The constant is read as Latin-1, one character per byte, so text beyond that set would come
    // out garbled.
    return QString::fromLatin1(kNameAndVersion);
}

} // namespace zonvira
