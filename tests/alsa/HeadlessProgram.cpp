/*
 * Drives one child process and gathers its output. The constructor fixes the environment, then
 * lines() and errors() drain the pipes into m_out and m_err, which only grow, so a call returns
 * everything since the start. The waitFor methods repeat those calls while the event loop runs,
 * until the text is there or kWaitMs has passed.
 */
#include "HeadlessProgram.h"

#include <QProcessEnvironment>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace alsatest {

HeadlessProgram::HeadlessProgram(const QString &binary, const QString &configFolder)
    : m_binary(binary)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
    m_process.setProcessEnvironment(environment);
}

HeadlessProgram::~HeadlessProgram()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void HeadlessProgram::start(const QStringList &arguments)
{
    m_process.start(m_binary, arguments);
}

void HeadlessProgram::sendOutputTo(int fd)
{
    // The modifier runs in the child before the program is loaded, so it has to be set before
    // start(). After it lines() stays empty, as nothing reaches the pipe.
    m_process.setChildProcessModifier([fd] { ::dup2(fd, STDOUT_FILENO); });
}

bool HeadlessProgram::run(const QStringList &arguments)
{
    start(arguments);
    return finish();
}

bool HeadlessProgram::finish()
{
    return m_process.waitForFinished(kWaitMs);
}

void HeadlessProgram::signal(int signalNumber)
{
    ::kill(static_cast<pid_t>(m_process.processId()), signalNumber);
}

bool HeadlessProgram::stop()
{
    signal(SIGTERM);
    return finish() && exitedNormally() && exitCode() == 0;
}

QStringList HeadlessProgram::lines()
{
    m_out += m_process.readAllStandardOutput();
    // The whole buffer is decoded anew, so a UTF-8 character split between two reads still comes
    // out right. "a\nb" gives only "a"; an empty buffer splits into one empty string, so
    // removeLast() has something to take.
    QStringList result = QString::fromUtf8(m_out).split(u'\n');
    result.removeLast(); // what follows the last newline is not a whole line yet
    return result;
}

bool HeadlessProgram::waitForLines(qsizetype count)
{
    return QTest::qWaitFor([&] { return lines().size() >= count; }, kWaitMs);
}

bool HeadlessProgram::waitForLine(const QString &line)
{
    return QTest::qWaitFor([&] { return lines().contains(line); }, kWaitMs);
}

QString HeadlessProgram::errors()
{
    m_err += m_process.readAllStandardError();
    return QString::fromUtf8(m_err);
}

bool HeadlessProgram::waitForError(const QString &part)
{
    return QTest::qWaitFor([&] { return errors().contains(part); }, kWaitMs);
}

} // namespace alsatest
