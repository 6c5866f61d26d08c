/*
 * Feeds argument lists to the command line parser and checks the result it returns: the mode, the
 * inputs with their shaping, the output, the other options and the error text. Nearly all cases
 * are table rows read by a test of the same name, so a new case is normally one more row with a
 * value for each column. The parser expects the program's name as the first argument; the shaping
 * rows include it themselves, while the other tests that parse a whole line put it in front.
 * Refused lines are recognised by the error mode and by a part or the whole of the message.
 */
#include "headless/CommandLine.h"
#include "headless/ExitCode.h"
#include "headless/InputChoice.h"

#include <QCoreApplication>
#include <QTest>

using namespace zonvira;
using Mode = CommandLine::Mode;

// Lets the mode be a column type for addColumn and QFETCH, which store values through Qt's
// meta-type system. It has to stand outside any namespace and before the first such use.
Q_DECLARE_METATYPE(CommandLine::Mode)

namespace {

// "Keys [3]": an input's name and its channel text as given.
QStringList shown(const QList<InputChoice> &inputs)
{
    // A missing channel text and an empty one both come out as "Keys []", so rows compared this
    // way cannot tell "Keys" from "Keys=".
    QStringList lines;
    for (const InputChoice &input : inputs)
        lines.append(input.name + QStringLiteral(" [") + input.channelText + u']');
    return lines;
}

// Stands in the tables for an output that was not given, which is a different thing from an output
// with an empty name.
constexpr const char *kNoOutput = "(none)";

} // namespace

class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    // The shaping options after an --input shape that input; each names what it takes when
    // refused.
    void shaping_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Since an empty list means refused, an accepted row needs at least one input, even one
        // with the default shape.
        QTest::addColumn<QList<RouteShape>>("shapes"); // empty: refused
        QTest::addColumn<QString>("errorPart");
        // Puts the program's name in front, because shaping() hands the list to the parser as it
        // is. The helper of the same name in parse_data() leaves it out.
        const auto headless = [](QStringList arguments) {
            return QStringList{ "zonvira", "--headless" } + arguments;
        };
        // Kinds combine as bits in one set, so the order in the --drop list does not matter.
        const KindSet clockProgram = kindBit(MessageKind::Clock) | kindBit(MessageKind::Program);
        // The two ends of a key range may be written differently: C3 is read as 48 and 71 is taken
        // as a number. The shape lists low key, high key, transpose, velocity and dropped kinds,
        // here 48, 71, 12, 50 and the two kinds.
        QTest::newRow("every option")
            << headless({ "--input", "Keys", "--keys", "C3-71", "--transpose", "+12", "--velocity",
                          "50", "--drop", "clock,program" })
            << QList<RouteShape>{ { 48, 71, 12, 50, clockProgram } } << "";
        // Each shaping option belongs to the nearest --input before it. Pads has none and keeps
        // the default shape, and the two uses of Keys keep separate shapes, so one keyboard can be
        // split at key 60. Where no velocity is given the value is 100, and nothing is dropped.
        QTest::newRow("split") << headless(
            { "--input", "Keys=0", "--keys", "0-59", "--input", "Pads", "--input", "Keys=1",
              "--keys", "60-127", "--transpose",
              "-12" }) << QList<RouteShape>{ { 0, 59, 0, 100, 0 }, {}, { 60, 127, -12, 100, 0 } }
                               << "";
        // Takes a piece of the expected message and leaves the shapes empty, which is what marks
        // the row as refused for shaping().
        const auto refused = [&](const char *name, QStringList arguments, const char *part) {
            QTest::newRow(name) << headless(arguments) << QList<RouteShape>{} << part;
        };
        refused("range backwards", { "-i", "Keys", "--keys", "80-20" }, "--keys takes LOW-HIGH");
        // 127 is the highest key, so 128 is one too far. The message has to quote the text as it
        // was typed.
        refused("range past 127", { "-i", "Keys", "--keys", "0-128" }, "\"0-128\"");
        refused("transpose too far", { "-i", "Keys", "--transpose", "60" },
                "--transpose takes semitones from -48 to +48, not \"60\"");
        refused("velocity 0", { "-i", "Keys", "--velocity", "0" }, "--velocity takes");
        // One unknown name spoils the whole list although clock is valid, and the message must
        // list the names that can be used.
        refused("unknown kind", { "-i", "Keys", "--drop", "clock,drums" }, "notes, aftertouch");
        // An --input that follows does not help: at the point where --keys is read there is no
        // input for it to shape.
        refused("before any input", { "--keys", "0-59", "-i", "Keys" },
                "--keys \"0-59\" shapes the --input before it");
        // A repeat is refused for the same input and does not overwrite the first value. Giving
        // the option once for each of several inputs is fine, as the split row shows with --keys.
        refused("twice for one input", { "-i", "Keys", "--transpose", "1", "--transpose", "2" },
                "--transpose is given twice for the input \"Keys\"");
        // Written without the helpers because both would add --headless, the very option this row
        // leaves out.
        QTest::newRow("without headless") << QStringList{ "zonvira", "--keys", "0-59" }
                                          << QList<RouteShape>{} << "--keys only works with";
    }
    void shaping()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QList<RouteShape>, shapes);
        QFETCH(QString, errorPart);
        const CommandLine parsed = parseCommandLine(arguments);
        // A refused row ends here; its shapes are not looked at, just the mode and the part of the
        // message.
        if (shapes.isEmpty()) {
            QCOMPARE(parsed.mode, CommandLine::Mode::Error);
            QVERIFY2(parsed.error.contains(errorPart), qPrintable(parsed.error));
            return;
        }
        QCOMPARE(parsed.mode, CommandLine::Mode::Headless);
        // Collecting the shapes into one list makes a single comparison cover their number and
        // order as well as their values.
        QList<RouteShape> got;
        for (const InputChoice &input : parsed.inputs)
            got.append(input.shape);
        QCOMPARE(got, shapes);
    }

    void parse_data()
    {
        // Each row must stream seven values in exactly this order, with "" as the error part where
        // the line is accepted.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<int>("wait");
        QTest::addColumn<QString>("errorPart"); // a part of the error text, for Mode::Error

        const QString none = QString::fromLatin1(kNoOutput);
        // The return type is spelled out because a lambda would otherwise return by value, and
        // QTestData cannot be copied. The reference is what lets the values be streamed into the
        // new row.
        const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
        // Leaves out the program's name, which parse() puts in front of each row's arguments.
        const auto headless
            = [](QStringList rest) { return QStringList{ QStringLiteral("--headless") } + rest; };

        // What runs.
        row("nothing opens the window")
            << QStringList() << Mode::Window << QStringList() << none << false << 0 << "";
        // The word after -platform is that option's value, so it must not be refused as a stray
        // argument as "Keys" is further down.
        row("Qt's option for the window") << QStringList{ "-platform", "offscreen" } << Mode::Window
                                          << QStringList() << none << false << 0 << "";
        row("Qt's option, = form") << QStringList{ "--style=fusion", "-reverse" } << Mode::Window
                                   << QStringList() << none << false << 0 << "";
        row("--help") << QStringList{ "--help" } << Mode::Help << QStringList() << none << false
                      << 0 << "";
        row("-h") << QStringList{ "-h" } << Mode::Help << QStringList() << none << false << 0 << "";
        // The input was given correctly and is still absent from the result: a request for help
        // leaves the other choices at their defaults.
        row("help wins over the rest") << headless({ "--input", "Keys", "--help" }) << Mode::Help
                                       << QStringList() << none << false << 0 << "";
        row("--version") << QStringList{ "--version" } << Mode::Version << QStringList() << none
                         << false << 0 << "";
        row("-v") << QStringList{ "-v" } << Mode::Version << QStringList() << none << false << 0
                  << "";
        row("--list") << QStringList{ "--list" } << Mode::List << QStringList() << none << false
                      << 0 << "";
        row("-l") << QStringList{ "-l" } << Mode::List << QStringList() << none << false << 0 << "";

        // Headless choices.
        row("headless alone") << headless({}) << Mode::Headless << QStringList() << none << false
                              << 0 << "";
        // Without "=" the whole text is the name and the channel text is empty.
        row("name without =") << headless({ "--input", "Keys" }) << Mode::Headless
                              << QStringList{ "Keys []" } << none << false << 0 << "";
        row("name and channel") << headless({ "--input", "Keys=3" }) << Mode::Headless
                                << QStringList{ "Keys [3]" } << none << false << 0 << "";
        row("trailing = is an empty channel text")
            << headless({ "--input", "Keys=" }) << Mode::Headless << QStringList{ "Keys []" }
            << none << false << 0 << "";
        // The last "=" is the divider, so a closing "=" protects a name that contains one: "A=B="
        // is the name "A=B" with no channel text.
        row("name holding = given with trailing =")
            << headless({ "--input", "A=B=" }) << Mode::Headless << QStringList{ "A=B []" } << none
            << false << 0 << "";
        row("name holding = and a channel") << headless({ "--input", "A=B=5" }) << Mode::Headless
                                            << QStringList{ "A=B [5]" } << none << false << 0 << "";
        // The same rule seen from the other side: here the last "=" is the one inside "A=B", so B
        // is taken as channel text although it is no number. A device really called "A=B" has to
        // be given as "A=B=".
        row("text after the last = is the channel text")
            << headless({ "--input", "A=B" }) << Mode::Headless << QStringList{ "A [B]" } << none
            << false << 0 << "";
        // The leading blank and the letter are kept. Turning the text into a number is a separate
        // step, covered by channelNumber().
        row("channel text kept as typed")
            << headless({ "--input", "Keys= 7x" }) << Mode::Headless << QStringList{ "Keys [ 7x]" }
            << none << false << 0 << "";
        row("name with blanks") << headless({ "--input", "VirMIDI 0-0=3" }) << Mode::Headless
                                << QStringList{ "VirMIDI 0-0 [3]" } << none << false << 0 << "";
        // Two dividers with different rules meet here: the first "=" ends the option's name, and
        // the last one in the remaining "Keys=3" splits off the channel.
        row("--input=value form") << headless({ "--input=Keys=3" }) << Mode::Headless
                                  << QStringList{ "Keys [3]" } << none << false << 0 << "";
        // The long and the short spelling fill the same list, in the order given and not grouped
        // by spelling.
        row("repeated inputs keep their order")
            << headless({ "--input", "Pads", "--input", "Keys=1", "-i", "Drums=15" })
            << Mode::Headless << QStringList{ "Pads []", "Keys [1]", "Drums [15]" } << none << false
            << 0 << "";
        row("output") << headless({ "--output", "Midi Through Port-0" }) << Mode::Headless
                      << QStringList() << "Midi Through Port-0" << false << 0 << "";
        // An output has no channel, so its value is not split and "A=B" is the complete device
        // name.
        row("output holding =") << headless({ "--output=A=B" }) << Mode::Headless << QStringList()
                                << "A=B" << false << 0 << "";
        row("short options") << headless({ "-i", "Keys=2", "-o", "Synth", "-q", "-w", "5" })
                             << Mode::Headless << QStringList{ "Keys [2]" } << "Synth" << true << 5
                             << "";
        // 0 is accepted and gives the same value as leaving the option out.
        row("wait 0") << headless({ "--wait", "0" }) << Mode::Headless << QStringList() << none
                      << false << 0 << "";
        // 86400 seconds, 24 times 3600, is the largest wait accepted; the refused 86401 further
        // down marks the other side of the limit.
        row("wait a day") << headless({ "--wait", "86400" }) << Mode::Headless << QStringList()
                          << none << false << 86400 << "";

        // Refused.
        row("unknown option") << QStringList{ "--frobnicate" } << Mode::Error << QStringList()
                              << none << false << 0 << "frobnicate";
        // A misspelt option must not pass for an input that was never given, so it is an error
        // even when the rest of the line is valid.
        row("unknown option beside --headless") << headless({ "--inptu", "Keys" }) << Mode::Error
                                                << QStringList() << none << false << 0 << "inptu";
        row("argument without option") << QStringList{ "Keys" } << Mode::Error << QStringList()
                                       << none << false << 0 << "\"Keys\"";
        row("missing value") << headless({ "--input" }) << Mode::Error << QStringList() << none
                             << false << 0 << "--input";
        // Both options choose what the program does, and neither wins over the other as --help
        // does.
        row("list and headless") << headless({ "--list" }) << Mode::Error << QStringList() << none
                                 << false << 0 << "--list and --headless";
        row("input without headless")
            << QStringList{ "--input", "Keys" } << Mode::Error << QStringList() << none << false
            << 0 << "--input only works with --headless";
        // The short -o was typed, yet the message uses the long name.
        row("output beside list") << QStringList{ "--list", "-o", "Synth" } << Mode::Error
                                  << QStringList() << none << false << 0
                                  << "--output only works with --headless";
        row("quiet without headless") << QStringList{ "--quiet" } << Mode::Error << QStringList()
                                      << none << false << 0 << "--quiet only works";
        row("wait without headless") << QStringList{ "--wait", "3" } << Mode::Error << QStringList()
                                     << none << false << 0 << "--wait only works";
        // Options that suit the window are refused, not ignored, when no window is opened.
        row("Qt's option beside headless")
            << headless({ "-platform", "xcb" }) << Mode::Error << QStringList() << none << false
            << 0 << "-platform only applies to the window";
        row("Qt's option beside list")
            << QStringList{ "--list", "-style", "fusion" } << Mode::Error << QStringList() << none
            << false << 0 << "-style only applies to the window";
        // The part before the "=" is empty, so there is a channel but no device to apply it to.
        row("input names no device") << headless({ "--input", "=3" }) << Mode::Error
                                     << QStringList() << none << false << 0 << "names no device";
        row("empty input") << headless({ "--input", "" }) << Mode::Error << QStringList() << none
                           << false << 0 << "names no device";
        // Repeating a name is allowed because each use is an entry of its own with its own
        // channel.
        row("same input twice: a split")
            << headless({ "--input", "Keys=1", "--input", "Keys=2" }) << Mode::Headless
            << QStringList{ "Keys [1]", "Keys [2]" } << none << false << 0 << "";
        // The result holds no output, not even the first: as in the other refused rows, what was
        // read before the error is not passed on.
        row("two outputs") << headless({ "--output", "A", "--output", "B" }) << Mode::Error
                           << QStringList() << none << false << 0 << "--output is given more";
        row("empty output") << headless({ "--output", "" }) << Mode::Error << QStringList() << none
                            << false << 0 << "--output needs a device name";
        // Just the names are compared, so the channel 2 on the input does not make it a different
        // device. The order of the two options plays no part in the message.
        row("input that is the output") << headless({ "--output", "Synth", "--input", "Synth=2" })
                                        << Mode::Error << QStringList() << none << false << 0
                                        << "\"Synth\" is given both as an input and as the output";
        row("negative wait") << headless({ "--wait", "-1" }) << Mode::Error << QStringList() << none
                             << false << 0 << "\"-1\"";
        row("wait not a number") << headless({ "--wait", "soon" }) << Mode::Error << QStringList()
                                 << none << false << 0 << "\"soon\"";
        // Whole seconds are required; 1.5 is refused and not rounded, unlike a channel text, where
        // a fraction is dropped.
        row("wait a fraction") << headless({ "--wait", "1.5" }) << Mode::Error << QStringList()
                               << none << false << 0 << "\"1.5\"";
        row("wait beyond a day") << headless({ "--wait", "86401" }) << Mode::Error << QStringList()
                                 << none << false << 0 << "\"86401\"";
        row("wait twice") << headless({ "--wait", "1", "--wait", "2" }) << Mode::Error
                          << QStringList() << none << false << 0 << "--wait is given more";
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Mode, mode);
        QFETCH(QStringList, inputs);
        QFETCH(QString, output);
        QFETCH(bool, quiet);
        QFETCH(int, wait);
        QFETCH(QString, errorPart);

        // The parser takes the first element as the program's name, so without it the first real
        // argument would be lost.
        const CommandLine parsed
            = parseCommandLine(QStringList{ QStringLiteral("zonvira") } + arguments);
        QCOMPARE(parsed.mode, mode);
        QCOMPARE(shown(parsed.inputs), inputs);
        // A missing output becomes the marker the table uses, so one string comparison covers both
        // the missing and the given case.
        QCOMPARE(parsed.output.value_or(QString::fromLatin1(kNoOutput)), output);
        QCOMPARE(parsed.quiet, quiet);
        QCOMPARE(parsed.waitSeconds, wait);
        // An accepted line must leave the error empty, so a message set along with a working mode
        // also fails the test.
        if (mode == Mode::Error)
            QVERIFY2(parsed.error.contains(errorPart), qPrintable(parsed.error));
        else
            QCOMPARE(parsed.error, QString());
    }

    // -1 means that the events keep the channel they came with, and any text after the "="
    // replaces that.
    void channelNumber_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("channel");

        // The channel cells' rules: no text keeps the channel, any text is a number.
        QTest::newRow("no =") << "Keys" << -1;
        QTest::newRow("nothing after =") << "Keys=" << -1;
        QTest::newRow("0 is the first channel, not 'keep'") << "Keys=0" << 0;
        QTest::newRow("15") << "Keys=15" << 15;
        // No clamping and no wrapping to 0 to 15 takes place at this step.
        QTest::newRow("beyond 15 is taken as it is") << "Keys=300" << 300;
        QTest::newRow("negative") << "Keys=-4" << -4;
        // One blank is enough to count as text, so the result is channel 0 and not -1. Trimming
        // the text before the check for emptiness would change that.
        QTest::newRow("a blank is a text") << "Keys= " << 0;
        QTest::newRow("letters give 0") << "Keys=abc" << 0;
        QTest::newRow("fraction dropped") << "Keys=3.7" << 3;
        QTest::newRow("name holding =") << "A=B=" << -1;
    }

    void channelNumber()
    {
        QFETCH(QString, argument);
        QFETCH(int, channel);
        // Calls the choice parser directly, so the rules parseCommandLine() adds for the whole
        // line play no part here.
        QCOMPARE(parseInputChoice(argument).channelNumber(), channel);
    }

    void hideClock_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("hideClock");
        // The whole message, not a part of it, and empty where the line is accepted; the expected
        // mode follows from that.
        QTest::addColumn<QString>("error");
        QTest::newRow("not given") << QStringList{ "--headless" } << false << "";
        QTest::newRow("given") << QStringList{ "--headless", "--hide-clock" } << true << "";
        QTest::newRow("with quiet")
            << QStringList{ "--hide-clock", "--quiet", "--headless" } << true << "";
        // The option was given, yet the expected flag is false, because a refused line carries no
        // choices.
        QTest::newRow("without headless")
            << QStringList{ "--hide-clock" } << false << "--hide-clock only works with --headless";
        QTest::newRow("beside list") << QStringList{ "--list", "--hide-clock" } << false
                                     << "--hide-clock only works with --headless";
    }
    void hideClock()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, hideClock);
        QFETCH(QString, error);
        const CommandLine parsed
            = parseCommandLine(QStringList{ QStringLiteral("zonvira") } + arguments);
        QCOMPARE(parsed.hideClock, hideClock);
        QCOMPARE(parsed.error, error);
        QCOMPARE(parsed.mode,
                 error.isEmpty() ? CommandLine::Mode::Headless : CommandLine::Mode::Error);
        // Does not depend on the row: the option must appear in the help text as well as work.
        QVERIFY(commandLineHelp().contains(QLatin1String("--hide-clock")));
    }

    // --clock-from names one of the inputs given; with none given it waits for the saved ones
    // to be read (HeadlessSelection). Anything else is a wrong command line (exit status 2).
    void clockFrom_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Empty stands for not given and also for refused; the error column tells the two apart.
        QTest::addColumn<QString>("clockFrom");
        QTest::addColumn<QString>("error");
        QTest::newRow("not given") << QStringList{ "--headless", "-i", "Keys" } << ""
                                   << "";
        // Matching goes by the name after the channel has been split off: "VirMIDI 0-1=9" is the
        // input "VirMIDI 0-1", so that is what the option has to say.
        QTest::newRow("one of the inputs")
            << QStringList{ "--headless",    "-i",           "VirMIDI 0-0", "-i",
                            "VirMIDI 0-1=9", "--clock-from", "VirMIDI 0-1" }
            << "VirMIDI 0-1"
            << "";
        // The inputs may follow the option, so the name can be checked against them only once the
        // whole line has been read.
        QTest::newRow("before the inputs")
            << QStringList{ "--headless", "--clock-from=Pads", "-i", "Keys", "-i", "Pads" }
            << "Pads"
            << "";
        QTest::newRow("with the saved inputs, checked later")
            << QStringList{ "--headless", "--clock-from", "Drums" } << "Drums"
            << "";
        QTest::newRow("not among the inputs")
            << QStringList{ "--headless", "-i", "Keys", "--clock-from", "Drums" } << ""
            << "--clock-from \"Drums\" is not among the inputs given with --input";
        // The option's value is not split at "=", so "Keys=3" is looked up as a full name and does
        // not match the input Keys.
        QTest::newRow("an input's channel text is not its name")
            << QStringList{ "--headless", "-i", "Keys=3", "--clock-from", "Keys=3" } << ""
            << "--clock-from \"Keys=3\" is not among the inputs given with --input";
        // Refused even though both uses name the same input: the repeat itself is the error.
        QTest::newRow("twice")
            << QStringList{ "--headless", "-i",           "Keys", "--clock-from",
                            "Keys",       "--clock-from", "Keys" }
            << ""
            << "--clock-from is given more than once; the clock comes from one input";
        QTest::newRow("empty") << QStringList{ "--headless", "--clock-from", "" } << ""
                               << "--clock-from needs an input's name";
        // The message names two options that --clock-from can go with, unlike the one for
        // --hide-clock, which names --headless alone.
        QTest::newRow("without headless")
            << QStringList{ "--clock-from", "Keys" } << ""
            << "--clock-from only works with --headless or --save-setup";
    }
    void clockFrom()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, clockFrom);
        QFETCH(QString, error);
        const CommandLine parsed
            = parseCommandLine(QStringList{ QStringLiteral("zonvira") } + arguments);
        QCOMPARE(parsed.error, error);
        // Each accepted row here runs headless, so the mode needs no column of its own.
        QCOMPARE(parsed.mode,
                 error.isEmpty() ? CommandLine::Mode::Headless : CommandLine::Mode::Error);
        QCOMPARE(parsed.clockFrom, clockFrom);
    }

    void helpNamesEveryOptionAndExitCode()
    {
        const QString help = commandLineHelp();
        // The last three entries are not options but a signal and two value placeholders that the
        // help has to explain. The option's own text is the failure message, so a missing one is
        // named.
        for (const char *option :
             { "--help", "--version", "--list", "--headless", "--input", "--output", "--quiet",
               "--wait", "--clock-from", "SIGUSR1", "NAME[=CH]", "SECONDS" })
            QVERIFY2(help.contains(QLatin1String(option)), option);
        // Qt's window options work but are not advertised.
        QVERIFY(!help.contains(QLatin1String("platform")));
        QVERIFY(help.contains(QLatin1String("Exit status:")));
        // Searches for the number at the start of a line, indented by two blanks and followed by
        // two more, so a digit elsewhere in the help does not count. A new exit code has to be
        // added to this list to be covered.
        for (const ExitCode code : { ExitCode::Ok, ExitCode::Failed, ExitCode::Usage,
                                     ExitCode::Devices, ExitCode::NotChosen })
            QVERIFY(help.contains(QStringLiteral("\n  %1  ").arg(toInt(code))));
    }
};

// Written by hand so that a core application, which needs no display, exists before the tests ask
// for the help text. The value of qExec is the number of failed tests and becomes the exit status,
// so 0 means that all passed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the help text names the program
    CommandLineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "CommandLineTest.moc"
