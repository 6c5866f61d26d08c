#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace alsatest {

// The real zonvira program started as a user starts it over ssh: no display at all, and a
// platform that would need one, so that loading any platform plugin would end the program at
// once. Its preferences live in a folder of the test's own. Every wait is bounded: the guest is
// emulated, and only a broken program waits that long.
class HeadlessProgram
{
public:
    static constexpr int kWaitMs = 30000;

    HeadlessProgram(const QString &binary, const QString &configFolder);
    ~HeadlessProgram(); // kills a program still running
    HeadlessProgram(const HeadlessProgram &) = delete;
    HeadlessProgram &operator=(const HeadlessProgram &) = delete;

    void start(const QStringList &arguments);
    // Standard output goes to fd instead, from the start.
    void sendOutputTo(int fd);
    // Runs the program to its end; false when it did not end in time.
    bool run(const QStringList &arguments);
    bool finish();
    void signal(int signalNumber);
    // SIGTERM, then true when it ended in time, normally, with exit status 0.
    bool stop();

    // Standard output's lines so far (the event loop must run for new ones to come in).
    QStringList lines();
    bool waitForLines(qsizetype count);
    // Runs the event loop until a line equal to `line` came; false when none did in time.
    bool waitForLine(const QString &line);
    // Standard error so far.
    QString errors();
    bool waitForError(const QString &part);

    bool running() const { return m_process.state() == QProcess::Running; }
    bool exitedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
    int exitCode() const { return m_process.exitCode(); }

private:
    QString m_binary;
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

} // namespace alsatest
