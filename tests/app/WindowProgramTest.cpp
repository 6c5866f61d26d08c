// The zonvira program itself with its window on a real X server (Xvfb), ended the ways a user's
// session ends it: a kill, Ctrl+C in the terminal that started it, a logout, and the display
// going away. Each must run the window's close step, which saves the device choice; a choice
// never saved before leaves the file of an empty choice (407 bytes) behind.
#include "ui/VirtualDisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

namespace {

constexpr int kWaitMs = 30000;
constexpr qint64 kEmptyChoiceBytes = 407;

} // namespace

class WindowProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (const QString tool = testsupport::VirtualDisplay::missingTool(); !tool.isEmpty())
            QSKIP(qPrintable(tool + QStringLiteral(" is not installed")));
    }

    void endedByASignal_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM, as kill sends it") << int(SIGTERM);
        QTest::newRow("SIGINT, as Ctrl+C sends it") << int(SIGINT);
        QTest::newRow("SIGHUP, as a logout sends it") << int(SIGHUP);
    }
    void endedByASignal()
    {
        QFETCH(int, signalNumber);
        startWindow();
        if (QTest::currentTestFailed())
            return;
        ::kill(static_cast<pid_t>(m_zonvira.processId()), signalNumber);
        QVERIFY(m_zonvira.waitForFinished(kWaitMs));
        QCOMPARE(m_zonvira.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_zonvira.exitCode(), 0);
        QCOMPARE(QFileInfo(prefsPath()).size(), kEmptyChoiceBytes);
    }

    // Qt ends the process itself when the X connection breaks; the close step still runs.
    void displayGoesAway()
    {
        startWindow();
        if (QTest::currentTestFailed())
            return;
        m_display->end();
        QVERIFY(m_zonvira.waitForFinished(kWaitMs));
        QCOMPARE(m_zonvira.exitStatus(), QProcess::NormalExit);
        QCOMPARE(QFileInfo(prefsPath()).size(), kEmptyChoiceBytes);
    }

    void cleanup()
    {
        if (m_zonvira.state() != QProcess::NotRunning) {
            m_zonvira.kill();
            m_zonvira.waitForFinished();
        }
        m_display.reset();
        m_config.reset();
    }

private:
    QString prefsPath() const
    {
        return QDir(m_config->path()).filePath(QStringLiteral("ZonviraPrefs"));
    }

    // The window up and shown on a display of its own, with a configuration folder of its own.
    void startWindow()
    {
        m_config.emplace();
        QVERIFY(m_config->isValid());
        m_display.emplace(kWaitMs);
        QVERIFY2(!m_display->name().isEmpty(), "Xvfb did not start");
        QProcessEnvironment environment = m_display->environment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config->path());
        m_zonvira.setProcessEnvironment(environment);
        m_zonvira.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_zonvira.start(QStringLiteral(ZONVIRA_BINARY), QStringList());
        QVERIFY(m_zonvira.waitForStarted(kWaitMs));
        // Shown means opened: the signals are watched and the close step is in place.
        QVERIFY(m_display->waitForWindow(QStringLiteral("Zonvira")));
        QVERIFY(m_zonvira.state() == QProcess::Running);
        QVERIFY(!QFile::exists(prefsPath()));
    }

    std::optional<QTemporaryDir> m_config;
    std::optional<testsupport::VirtualDisplay> m_display;
    QProcess m_zonvira;
};

QTEST_GUILESS_MAIN(WindowProgramTest)
#include "WindowProgramTest.moc"
