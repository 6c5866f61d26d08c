// The real zonvira program with its window on a virtual X server, routing a real ALSA sequencer,
// ended every way a user's session ends it while a note sounds: a kill (SIGTERM), Ctrl+C in its
// terminal (SIGINT), a logout or closed terminal (SIGHUP), and the display going away. Each time
// the held note must be released on the output and the device choice saved as it was.
#include "AlsaTools.h"
#include "ui/VirtualDisplay.h"

#include "prefs/PrefsFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <optional>

using alsatest::sendToVirmidi;

namespace {

constexpr int kWaitMs = 30000;
const QString kThrough = QStringLiteral("Midi Through Port-0");
const QString kVirmidi0 = QStringLiteral("VirMIDI 0-0");
constexpr int kSignalDisplayGone = 0; // not a signal: the X server ends

// The real program with its window on `display`, its preferences in `configFolder`, started at
// once; killed should the test end while it still runs.
class WindowProgram : public QProcess
{
public:
    WindowProgram(const testsupport::VirtualDisplay &display, const QString &configFolder)
    {
        QProcessEnvironment environment = display.environment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
        setProcessEnvironment(environment);
        setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start(QStringLiteral(ZONVIRA_BINARY), QStringList());
    }
    ~WindowProgram() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished();
        }
    }
    WindowProgram(const WindowProgram &) = delete;
    WindowProgram &operator=(const WindowProgram &) = delete;
};

// Presses Start as the user does: the content area is 644 pixels high under the menu bar, and
// Start sits at (292, 48) in it, 80 by 20. False when the window could not be measured or
// clicked.
bool pressStart(testsupport::VirtualDisplay &display, const QString &window)
{
    const auto geometry = display.xdotool(
        { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window });
    if (!geometry)
        return false;
    int height = 0;
    for (const QByteArray &line : geometry->split('\n')) {
        if (line.startsWith("HEIGHT="))
            height = line.mid(7).toInt();
    }
    if (height < 644)
        return false;
    const int startX = 292 + 40;
    const int startY = height - 644 + 48 + 10;
    return display
        .xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                   QString::number(startX), QString::number(startY), QStringLiteral("click"),
                   QStringLiteral("1") })
        .has_value();
}

// What `receiver` heard, leaving out aseqdump's notes of programs subscribing to its port.
QStringList heardEvents(alsatest::SequencerMonitor &receiver)
{
    QStringList events = receiver.events();
    events.removeIf([](const QString &event) { return event.startsWith(QLatin1String("Port ")); });
    return events;
}

// Sends a note until one comes through `receiver` (a run may take a moment to start); the
// events it heard.
QStringList playUntilHeard(alsatest::SequencerMonitor &receiver)
{
    for (int attempt = 0; attempt < 60 && heardEvents(receiver).isEmpty(); ++attempt) {
        if (!sendToVirmidi(0, QStringLiteral("90 40 70")).isEmpty())
            break;
        if (QTest::qWaitFor([&receiver] { return !heardEvents(receiver).isEmpty(); }, 500))
            break;
    }
    return heardEvents(receiver);
}

} // namespace

class AlsaWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (const QString tool = testsupport::VirtualDisplay::missingTool(); !tool.isEmpty())
            QSKIP(qPrintable(tool + QStringLiteral(" is not installed")));
    }

    void endingReleasesTheHeldNote_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("SIGTERM, as kill sends it") << int(SIGTERM) << 0;
        QTest::newRow("SIGINT, as Ctrl+C sends it") << int(SIGINT) << 0;
        QTest::newRow("SIGHUP, as a logout sends it") << int(SIGHUP) << 0;
        // Qt ends the program itself with 1 when its display connection breaks.
        QTest::newRow("the display goes away") << kSignalDisplayGone << 1;
    }

    void endingReleasesTheHeldNote()
    {
        QFETCH(int, signalNumber);
        QFETCH(int, exitCode);

        // The window opens with VirMIDI 0-0 ticked as the input and Midi Through as the output.
        QTemporaryDir config;
        QVERIFY(config.isValid());
        const QString prefsPath = QDir(config.path()).filePath(QStringLiteral("ZonviraPrefs"));
        const zonvira::StoredPrefs saved{ kThrough, { kVirmidi0 }, { QString() } };
        QCOMPARE(zonvira::savePrefsFile(prefsPath, saved), zonvira::SaveResult::Saved);

        testsupport::VirtualDisplay display(kWaitMs);
        QVERIFY2(!display.name().isEmpty(), "Xvfb did not start");
        alsatest::SequencerMonitor through(QStringLiteral("14:0"));
        const QString error = through.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));

        WindowProgram zonvira(display, config.path());
        const std::optional<QString> window = display.waitForWindow(QStringLiteral("Zonvira"));
        QVERIFY(window);

        QVERIFY(pressStart(display, *window));
        // The run is on, the note sounds.
        QCOMPARE(playUntilHeard(through),
                 QStringList{ QStringLiteral("Note on 0, note 64, velocity 112") });

        if (signalNumber == kSignalDisplayGone)
            display.end();
        else
            ::kill(static_cast<pid_t>(zonvira.processId()), signalNumber);
        QVERIFY(zonvira.waitForFinished(kWaitMs));
        QCOMPARE(zonvira.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zonvira.exitCode(), exitCode);
        QCOMPARE(through.waitForEvents(2, kWaitMs),
                 QStringList({ QStringLiteral("Note on 0, note 64, velocity 112"),
                               QStringLiteral("Note off 0, note 64") }));
        QCOMPARE(zonvira::loadPrefsFile(prefsPath), saved);
    }

    // The synth chosen last time is not there when the window opens; it is switched on while
    // the window waits. Its row comes back ticked by itself, and Start routes to it.
    void synthSwitchedOnWhileStoppedIsRoutedTo()
    {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        const QString prefsPath = QDir(config.path()).filePath(QStringLiteral("ZonviraPrefs"));
        const zonvira::StoredPrefs saved{ QStringLiteral("aseqdump"),
                                          { kVirmidi0 },
                                          { QString() } };
        QCOMPARE(zonvira::savePrefsFile(prefsPath, saved), zonvira::SaveResult::Saved);

        testsupport::VirtualDisplay display(kWaitMs);
        QVERIFY2(!display.name().isEmpty(), "Xvfb did not start");
        WindowProgram zonvira(display, config.path());
        const std::optional<QString> window = display.waitForWindow(QStringLiteral("Zonvira"));
        QVERIFY(window);

        alsatest::SequencerMonitor synth{ QString() }; // its own port, "aseqdump"
        const QString error = synth.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QTest::qWait(1000); // the lists follow within a moment
        QVERIFY(pressStart(display, *window));
        // A note sent before the run was on may come through with the next one.
        const QStringList heard = playUntilHeard(synth);
        QVERIFY(!heard.isEmpty());
        for (const QString &event : heard)
            QCOMPARE(event, QStringLiteral("Note on 0, note 64, velocity 112"));

        ::kill(static_cast<pid_t>(zonvira.processId()), SIGTERM);
        QVERIFY(zonvira.waitForFinished(kWaitMs));
        QCOMPARE(zonvira.exitCode(), 0);
        QCOMPARE(zonvira::loadPrefsFile(prefsPath), saved);
    }

    // The keyboard's card goes in the middle of a run while a note and the sustain pedal are
    // held on it (what a USB unplug does): both are released on the output at once, and when
    // the card is back the keyboard plays again, with its channel, without a Stop.
    void keyboardUnpluggedDuringARunIsReleasedAndRoutedAgain()
    {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        const QString prefsPath = QDir(config.path()).filePath(QStringLiteral("ZonviraPrefs"));
        const zonvira::StoredPrefs saved{ kThrough, { kVirmidi0 }, { QStringLiteral("2") } };
        QCOMPARE(zonvira::savePrefsFile(prefsPath, saved), zonvira::SaveResult::Saved);

        testsupport::VirtualDisplay display(kWaitMs);
        QVERIFY2(!display.name().isEmpty(), "Xvfb did not start");
        alsatest::SequencerMonitor through(QStringLiteral("14:0"));
        const QString error = through.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        WindowProgram zonvira(display, config.path());
        const std::optional<QString> window = display.waitForWindow(QStringLiteral("Zonvira"));
        QVERIFY(window);
        QVERIFY(pressStart(display, *window));
        const QStringList held = playUntilHeard(through);
        QVERIFY(!held.isEmpty());
        QCOMPARE(sendToVirmidi(0, QStringLiteral("B0 40 7F")), QString());
        QStringList expected = held;
        expected << QStringLiteral("Control change 2, controller 64, value 127");
        QCOMPARE(through.waitForEvents(expected.size(), kWaitMs), expected);

        QCOMPARE(alsatest::bindVirmidiCard(false), QString());
        const auto bindAgain = qScopeGuard([] { alsatest::bindVirmidiCard(true); });
        // One release for every Note On that went out, then the pedal.
        for (qsizetype n = 0; n < held.size(); ++n)
            expected << QStringLiteral("Note on 2, note 64, velocity 0");
        expected << QStringLiteral("Control change 2, controller 64, value 0");
        QStringList events = through.waitForEvents(expected.size(), kWaitMs);
        for (QString &event : events)
            event.replace(QStringLiteral("Note off 2, note 64"),
                          QStringLiteral("Note on 2, note 64, velocity 0"));
        QCOMPARE(events, expected);

        QCOMPARE(alsatest::bindVirmidiCard(true), QString());
        QStringList back;
        for (int attempt = 0; attempt < 60 && back.isEmpty(); ++attempt) {
            QCOMPARE(sendToVirmidi(0, QStringLiteral("90 3E 50")), QString());
            back = through.waitForEvents(expected.size() + 1, 500).mid(expected.size());
        }
        QVERIFY(!back.isEmpty());
        QCOMPARE(back.first(), QStringLiteral("Note on 2, note 62, velocity 80"));

        ::kill(static_cast<pid_t>(zonvira.processId()), SIGTERM);
        QVERIFY(zonvira.waitForFinished(kWaitMs));
        QCOMPARE(zonvira.exitCode(), 0);
        QCOMPARE(zonvira::loadPrefsFile(prefsPath), saved);
    }
};

int main(int argc, char **argv)
{
    if (const auto status = alsatest::cannotRunStatus())
        return *status;
    QCoreApplication app(argc, argv);
    AlsaWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AlsaWindowTest.moc"
