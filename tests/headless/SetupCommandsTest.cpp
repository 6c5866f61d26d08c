// The setup commands of the command line against a setups folder of the test's own.
#include "headless/SetupCommands.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zonvira;

namespace {

// Holds what the commands print, normal lines and errors apart, so that a test can tell which sink
// a line went to.
struct Printed
{
    // Lines add up over several commands, so a test clears a list before it compares the output of
    // one command alone.
    QStringList out;
    QStringList err;
    SetupLineSink toOut()
    {
        // The sink keeps a pointer to this object, so the object must outlive each sink taken from
        // it and must not move meanwhile.
        return [this](const QString &line) { out.append(line); };
    }
    SetupLineSink toErr()
    {
        return [this](const QString &line) { err.append(line); };
    }
};

// Puts the program name in front of the arguments, as the first entry parseCommandLine is given. A
// parse error only shows up as a warning here; the command line comes back with mode Error and the
// caller's own checks have to fail on it.
CommandLine parsed(QStringList arguments)
{
    const CommandLine commandLine = parseCommandLine(QStringList{ "zonvira" } + arguments);
    if (commandLine.mode == CommandLine::Mode::Error)
        qWarning("%s", qPrintable(commandLine.error));
    return commandLine;
}

} // namespace

class SetupCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    // Saved from the command line, listed, run by name, deleted.
    void saveListRunDelete()
    {
        // The store gets a path inside the temporary folder, which QTemporaryDir removes at the
        // end. The test itself does not create the setups subfolder.
        QTemporaryDir folder;
        const SetupStore store(folder.filePath("setups"));
        Printed printed;
        // Each --keys or --transpose belongs to the --input before it: the first input takes notes
        // 0 to 59 as they are, the second takes 60 to 127 and moves them up by 12.
        const CommandLine verse
            = parsed({ "--save-setup", "Verse", "--program", "1", "--input", "Keys=0", "--keys",
                       "0-59", "--input", "Keys=1", "--keys", "60-127", "--transpose", "12",
                       "--output", "Synth", "--clock-from", "Keys" });
        QCOMPARE(verse.mode, CommandLine::Mode::SaveSetup);
        QCOMPARE(saveSetup(verse, store, printed.toOut(), printed.toErr()), ExitCode::Ok);
        const CommandLine chorus
            = parsed({ "--save-setup", "Chorus", "--program", "1", "-i", "Pads", "-o", "Synth" });
        // Verse holds program 1, so a second setup asking for it is refused, and the error names
        // the holder.
        QCOMPARE(saveSetup(chorus, store, printed.toOut(), printed.toErr()), ExitCode::Usage);
        QVERIFY2(printed.err.last().contains("\"Verse\" has program 1 already"),
                 qPrintable(printed.err.last()));
        // With --replace the number passes to Chorus. Verse stays saved but is left without a
        // program.
        QCOMPARE(saveSetup(parsed({ "--save-setup", "Chorus", "--program", "1", "--replace", "-i",
                                    "Pads", "-o", "Synth" }),
                           store, printed.toOut(), printed.toErr()),
                 ExitCode::Ok);
        // The whole list is compared, so this also shows that the refused save printed nothing to
        // the normal output.
        QCOMPARE(printed.out,
                 (QStringList{ "Saved setup \"Verse\"", "Saved setup \"Chorus\"",
                               "The setup \"Verse\" has no program number now" }));

        printed.out.clear();
        QCOMPARE(listSetups(store, printed.toOut(), printed.toErr()), ExitCode::Ok);
        // Tabs part name, program, output and inputs. A dash stands for no program, and an input
        // with no key range or transpose given shows its name alone. Chorus comes first although
        // it was saved second.
        QCOMPARE(printed.out,
                 (QStringList{ "Chorus\t1\tSynth\tPads",
                               "Verse\t-\tSynth\tKeys=0 (0\u201359), Keys=1 "
                               "(60\u2013127 \u00B7 +12)" }));

        // The setup's routes are merged into a command line that gave none itself.
        const std::optional<CommandLine> run
            = withSetup(parsed({ "--headless", "--setup", "Verse" }), store, printed.toErr());
        // QVERIFY leaves the function when it fails, so the lines below never dereference an empty
        // optional.
        QVERIFY(run);
        QCOMPARE(run->inputs.size(), 2);
        // 60, 127 and 12 come from the saved options; 100 and 0 were not given when saving, so
        // they are the values an input has without them.
        QCOMPARE(run->inputs[1].shape, (RouteShape{ 60, 127, 12, 100, 0 }));
        QCOMPARE(run->output, std::optional<QString>("Synth"));
        QCOMPARE(run->clockFrom, QStringLiteral("Keys"));

        QCOMPARE(deleteSetup(parsed({ "--delete-setup", "Verse" }), store, printed.toOut(),
                             printed.toErr()),
                 ExitCode::Ok);
        // Unknown now: status 2 and the setups there are.
        printed.err.clear();
        QCOMPARE(deleteSetup(parsed({ "--delete-setup", "Verse" }), store, printed.toOut(),
                             printed.toErr()),
                 ExitCode::Usage);
        QVERIFY(!withSetup(parsed({ "--headless", "--setup", "Verse" }), store, printed.toErr()));
        // The failed delete and the failed run add one entry each. The setups that exist follow
        // their message inside the same string, after a newline, so they do not raise the count.
        QCOMPARE(printed.err.size(), 2);
        QVERIFY2(printed.err.last().contains("the setups there are:\n  \"Chorus\""),
                 qPrintable(printed.err.last()));
    }

    // What the command line refuses with status 2, each naming what is wrong.
    void refused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("errorPart");
        // The first four rows break the rules for names, through saving, deleting and running in
        // turn, so the rules must hold for each of those options.
        QTest::newRow("slash") << QStringList{ "--save-setup", "a/b", "-i", "K", "-o", "S" }
                               << "may not hold '/'";
        QTest::newRow("leading dot")
            << QStringList{ "--delete-setup", ".x" } << "may not begin with '.'";
        QTest::newRow("control") << QStringList{ "--headless", "--setup", "a\tb" }
                                 << "control characters";
        // 101 letters of one byte each are one byte over the limit of 100.
        QTest::newRow("too long") << QStringList{
            "--save-setup", QString(101, u'x'), "-i", "K", "-o", "S"
        } << "100 bytes";
        QTest::newRow("no output") << QStringList{ "--save-setup", "A", "-i", "K" }
                                   << "needs the setup's --input and --output";
        // 0 lies just below the lowest number allowed.
        QTest::newRow("program 0")
            << QStringList{ "--save-setup", "A", "--program", "0", "-i", "K", "-o", "S" }
            << "--program takes a number from 1 to 128";
        QTest::newRow("program without save") << QStringList{ "--headless", "--program", "3" }
                                              << "--program only works with --save-setup";
        QTest::newRow("setup beside input")
            << QStringList{ "--headless", "--setup", "A", "-i", "K" } << "--setup gives";
        QTest::newRow("two actions")
            << QStringList{ "--list-setups", "--delete-setup", "A" } << "cannot be used together";
        QTest::newRow("switch-from without headless")
            << QStringList{ "--switch-from", "Pedal" } << "only works with --headless";
    }
    void refused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, errorPart);
        // Parses directly instead of through parsed(), which would log a warning for each error
        // expected here.
        const CommandLine commandLine = parseCommandLine(QStringList{ "zonvira" } + arguments);
        QCOMPARE(commandLine.mode, CommandLine::Mode::Error);
        QVERIFY2(commandLine.error.contains(errorPart), qPrintable(commandLine.error));
    }
};

QTEST_GUILESS_MAIN(SetupCommandsTest)
#include "SetupCommandsTest.moc"
