// The zonvira program itself on a machine without a display: what its command line answers,
// on standard output and standard error, and with which exit code.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The program's environment on a machine without a display, its configuration in `config`.
// The platform named is one that needs a display: were any platform plugin loaded, the
// program would end at once with Qt's own complaint.
QProcessEnvironment withoutDisplay(const QTemporaryDir &config)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    return environment;
}

} // namespace

class ProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // a part of standard output ("" for none at all)
        QTest::addColumn<QString>("err"); // a part of standard error ("" for none at all)

        QTest::newRow("--version") << QStringList{ "--version" } << 0 << "Zonvira 1.0.0\n"
                                   << "";
        QTest::newRow("--help") << QStringList{ "--help" } << 0 << "\nExit status:\n"
                                << "";
        QTest::newRow("-h, options listed") << QStringList{ "-h" } << 0 << "--input <NAME[=CH]>"
                                            << "";
        QTest::newRow("unknown option")
            << QStringList{ "--bogus" } << 2 << ""
            << "zonvira: Unknown option 'bogus'.\nzonvira: try 'zonvira --help' for more "
               "information\n";
        QTest::newRow("headless option without --headless")
            << QStringList{ "--quiet" } << 2 << ""
            << "zonvira: --quiet only works with --headless\n";
        QTest::newRow("bad --wait") << QStringList{ "--headless", "--wait", "x" } << 2 << ""
                                    << "zonvira: --wait needs a whole number";
        QTest::newRow("--clock-from not among the inputs")
            << QStringList{ "--headless", "-i", "Keys", "-o", "Synth", "--clock-from", "Pads" } << 2
            << ""
            << "zonvira: --clock-from \"Pads\" is not among the inputs given with --input\n";
        QTest::newRow("nothing chosen") << QStringList{ "--headless" } << 4 << ""
                                        << "zonvira: no input chosen";
        QTest::newRow("no output chosen") << QStringList{ "--headless", "-i", "Keys" } << 4 << ""
                                          << "zonvira: no output chosen";
        QTest::newRow("devices that are not there")
            << QStringList{ "--headless", "-i", "Zonvira Test Keys", "-o", "Zonvira Test Synth" }
            << 3 << ""
            << "zonvira: no output device is called \"Zonvira Test Synth\"\n";
    }

    void answers()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);

        const QTemporaryDir config;
        QVERIFY(config.isValid());
        QProcess zonvira;
        zonvira.setProcessEnvironment(withoutDisplay(config));
        zonvira.start(QStringLiteral(ZONVIRA_BINARY), arguments);
        QVERIFY(zonvira.waitForFinished(60000));
        const QString stdOut = QString::fromUtf8(zonvira.readAllStandardOutput());
        // alsa-lib complains on standard error where there is no sequencer; that is not ours.
        QStringList errLines = QString::fromUtf8(zonvira.readAllStandardError()).split(u'\n');
        errLines.removeIf([](const QString &line) { return line.startsWith(u"ALSA lib "); });
        const QString stdErr = errLines.join(u'\n');

        QCOMPARE(zonvira.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zonvira.exitCode(), exitCode);
        if (out.isEmpty())
            QCOMPARE(stdOut, QString());
        else
            QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
        if (err.isEmpty())
            QCOMPARE(stdErr, QString());
        else
            QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
        // Nothing here saves the device choice.
        QVERIFY(!QFile::exists(config.filePath(QStringLiteral("ZonviraPrefs"))));
    }

    // A name whose bytes are not UTF-8, given as bytes: it is read as a device name is read, and
    // the answer writes it in the form --list prints and --input takes.
    void argumentsAreReadAsBytes()
    {
        const QTemporaryDir config;
        QVERIFY(config.isValid());
        QProcess zonvira;
        zonvira.setProcessEnvironment(withoutDisplay(config));
        zonvira.start(QStringLiteral("/bin/sh"),
                      { "-c", "exec \"$0\" --headless -i \"$(printf 'Keys\\377')\" -o Synth",
                        QStringLiteral(ZONVIRA_BINARY) });
        QVERIFY(zonvira.waitForFinished(60000));
        QCOMPARE(zonvira.exitCode(), 3);
        const QByteArray err = zonvira.readAllStandardError();
        QVERIFY2(err.contains("zonvira: no input device is called \"Keys\\xFF\"\n"),
                 err.constData());
    }

    // A saved choice that is there but cannot be read (mode 0200) is not taken for no choice
    // without a word. Root reads any file: the program runs without that power here.
    void unreadableSavedChoiceIsTold()
    {
        const QTemporaryDir config;
        QVERIFY(config.isValid());
        const QString prefs = config.filePath(QStringLiteral("ZonviraPrefs"));
        QFile file(prefs);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(407, '\0')) == 407);
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
        QProcess zonvira;
        zonvira.setProcessEnvironment(withoutDisplay(config));
        zonvira.setChildProcessModifier([] {
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
        });
        zonvira.start(QStringLiteral(ZONVIRA_BINARY), { "--headless" });
        QVERIFY(zonvira.waitForFinished(60000));
        QCOMPARE(zonvira.exitCode(), 4);
        const QByteArray err = zonvira.readAllStandardError();
        QVERIFY2(err.contains("zonvira: the saved choice cannot be read from "
                              + QFile::encodeName(prefs) + "\n"),
                 err.constData());
    }

    // Started with standard input, output and error all closed (as some launchers do): the
    // program's own messages must not land in a pipe or file it opens itself. A device still
    // missing after the wait ends it with 3, not as if a stop had come.
    void closedStandardStreams()
    {
        const QTemporaryDir config;
        QVERIFY(config.isValid());
        QProcess zonvira;
        zonvira.setProcessEnvironment(withoutDisplay(config));
        zonvira.setChildProcessModifier([] {
            for (int fd = 0; fd <= 2; ++fd)
                ::close(fd);
        });
        zonvira.start(
            QStringLiteral(ZONVIRA_BINARY),
            { "--headless", "--wait", "1", "-i", "Zonvira Test Keys", "-o", "Zonvira Test Synth" });
        QVERIFY(zonvira.waitForFinished(60000));
        QCOMPARE(zonvira.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zonvira.exitCode(), 3);
    }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "ProgramTest.moc"
