#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>

namespace testsupport {

// A virtual X server (Xvfb) of the test's own, on a display number it picks itself, and the
// program's window found on it with xdotool.
class VirtualDisplay
{
public:
    explicit VirtualDisplay(int waitMs)
        : m_waitMs(waitMs)
    {
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({ QStringLiteral("-displayfd"), QStringLiteral("1"),
                                QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("1024x768x24") });
        m_server.start();
        if (!m_server.waitForStarted(m_waitMs))
            return;
        while (!m_server.canReadLine() && m_server.state() == QProcess::Running)
            m_server.waitForReadyRead(m_waitMs);
        const QByteArray number = m_server.readLine().trimmed();
        if (!number.isEmpty())
            m_display = QStringLiteral(":") + QString::fromLatin1(number);
    }
    ~VirtualDisplay() { end(); }

    // What the tests that use it need but this machine lacks ("Xvfb", "xdotool"), or empty.
    static QString missingTool()
    {
        for (const char *tool : { "Xvfb", "xdotool" }) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                return QLatin1String(tool);
        }
        return {};
    }
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // ":N", or empty when the server did not start.
    const QString &name() const { return m_display; }

    // The environment of a program that is to show its window here with Qt's xcb platform.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return environment;
    }

    // xdotool with `arguments` on this display: its standard output, or nothing when it failed.
    std::optional<QByteArray> xdotool(const QStringList &arguments) const
    {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(m_waitMs) || tool.exitStatus() != QProcess::NormalExit
            || tool.exitCode() != 0)
            return std::nullopt;
        return tool.readAllStandardOutput();
    }

    // Waits until a window titled exactly `title` is shown; its id, or nothing.
    std::optional<QString> waitForWindow(const QString &title) const
    {
        const auto found = xdotool({ QStringLiteral("search"), QStringLiteral("--sync"),
                                     QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                     u'^' + title + u'$' });
        if (!found || found->trimmed().isEmpty())
            return std::nullopt;
        return QString::fromLatin1(found->trimmed().split('\n').constFirst());
    }

    void end()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(m_waitMs))
            m_server.kill();
        m_server.waitForFinished();
    }

private:
    int m_waitMs;
    QProcess m_server;
    QString m_display;
};

} // namespace testsupport
