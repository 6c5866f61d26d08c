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

    // "Zonvira Out" ticked in the window as the output, clicked and Space, and recorded with
    // arecordmidi while the keyboard plays: played back, the file holds the same notes. A picture
    // of the window with it ticked is left in the temporary folder (AlsaWindowTest-ports.png).
    void zonviraOutTickedInTheWindowIsRecorded()
    {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        const QString prefsPath = QDir(config.path()).filePath(QStringLiteral("ZonviraPrefs"));
        QCOMPARE(zonvira::savePrefsFile(prefsPath, { QString(), { kVirmidi0 }, { QString() } }),
                 zonvira::SaveResult::Saved);
        testsupport::VirtualDisplay display(kWaitMs);
        QVERIFY2(!display.name().isEmpty(), "Xvfb did not start");
        WindowProgram zonvira(display, config.path());
        const std::optional<QString> window = display.waitForWindow(QStringLiteral("Zonvira"));
        QVERIFY(window);

        // The output list's last row, Zonvira's own port, clicked and ticked with Space: the list
        // sits at (520, 46) in the content area, its rows 18 pixels high, after Midi Through and
        // the 4 VirMIDI ports.
        const auto geometry = display.xdotool(
            { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), *window });
        QVERIFY(geometry);
        int height = 0;
        for (const QByteArray &line : geometry->split('\n')) {
            if (line.startsWith("HEIGHT="))
                height = line.mid(7).toInt();
        }
        QVERIFY(height >= 644);
        QVERIFY(display.xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), *window,
                                  QString::number(520 + 100),
                                  QString::number(height - 644 + 46 + 1 + 5 * 18 + 9),
                                  QStringLiteral("click"), QStringLiteral("1") }));
        QVERIFY(display.xdotool({ QStringLiteral("key"), QStringLiteral("--window"), *window,
                                  QStringLiteral("space") }));
        QTest::qWait(500);
        const QString picture = QDir::temp().filePath(QStringLiteral("AlsaWindowTest-ports.png"));
        QProcess::execute(QStringLiteral("import"),
                          { QStringLiteral("-display"), display.name(), QStringLiteral("-window"),
                            QStringLiteral("root"), picture });
        qInfo("the window with Zonvira Out ticked: %s", qPrintable(picture));

        QString out;
        for (const alsatest::SequencerPort &port : alsatest::sequencerPorts(nullptr)) {
            if (port.name.trimmed() == QLatin1String("Zonvira Out"))
                out = QStringLiteral("%1:%2").arg(port.client).arg(port.port);
        }
        QVERIFY(!out.isEmpty());
        alsatest::SequencerMonitor listener(out);
        QString error = listener.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QTemporaryDir recordings;
        const QString file = QDir(recordings.path()).filePath(QStringLiteral("played.mid"));
        QProcess recorder;
        recorder.start(QStringLiteral("arecordmidi"), { QStringLiteral("-p"), out, file });
        QVERIFY(recorder.waitForStarted(kWaitMs));
        QTest::qWait(500);

        QVERIFY(pressStart(display, *window));
        const qsizetype probes = playUntilHeard(listener).size();
        QVERIFY(probes > 0);
        const QStringList notes
            = { QStringLiteral("80 40 00"), QStringLiteral("90 3C 64"), QStringLiteral("90 40 50"),
                QStringLiteral("80 3C 00"), QStringLiteral("80 40 00") };
        for (const QString &note : notes) {
            QCOMPARE(sendToVirmidi(0, note), QString());
            QTest::qWait(200);
        }
        // The probe's notes, then these.
        const qsizetype sentCount = probes + qsizetype(notes.size());
        QVERIFY(
            QTest::qWaitFor([&] { return heardEvents(listener).size() >= sentCount; }, kWaitMs));
        const QStringList heard = heardEvents(listener);
        QVERIFY2(heard.contains(QStringLiteral("Note on 0, note 60, velocity 100"))
                     && heard.filter(QStringLiteral("Note off 0, note 60")).size() == 1,
                 qPrintable(heard.join(QStringLiteral("; "))));
        QTest::qWait(1000);
        recorder.terminate();
        QVERIFY(recorder.waitForFinished(kWaitMs));
        ::kill(static_cast<pid_t>(zonvira.processId()), SIGTERM);
        QVERIFY(zonvira.waitForFinished(kWaitMs));
        QCOMPARE(zonvira.exitCode(), 0);

        // What the file plays back to Midi Through is what Zonvira Out sent.
        alsatest::SequencerMonitor playback(QStringLiteral("14:0"));
        error = playback.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(QProcess::execute(QStringLiteral("aplaymidi"),
                                   { QStringLiteral("-p"), QStringLiteral("14:0"), file }),
                 0);
        const QStringList sent = heardEvents(listener);
        QCOMPARE(playback.waitForEvents(sent.size(), kWaitMs), sent);
        qInfo("recorded and played back: %s", qPrintable(sent.join(QStringLiteral("; "))));
        QCOMPARE(zonvira::loadPrefsFile(prefsPath).outputName, QStringLiteral("Zonvira Out"));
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
