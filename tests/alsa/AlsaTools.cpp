/*
 * Drives a live ALSA sequencer for the tests and reads back what passes through it, using
 * alsa-utils programs, kernel files under /proc and /sys, and direct system calls. Failures come
 * back as text, with an empty string for success; objects whose constructor can fail keep that
 * text for a later call to return. Bytes enter through amidi or a raw device held open, and events
 * come back as aseqdump's output, which the monitor cuts into lines and gathers in one growing
 * list. The monitor has to be started before the traffic it should see, since it records only what
 * arrives once it has subscribed.
 */
#include "AlsaTools.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <sound/asequencer.h>
#include <sound/asound.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace alsatest {

namespace {

const QString kVirmidiDriver = QStringLiteral("/sys/bus/platform/drivers/snd_virmidi/");

// The guest is emulated and can be very slow; these only bound how long a broken run hangs.
constexpr int kToolTimeoutMs = 60000;

// Runs a tool to its end; its standard output, or an error text in `error`.
QByteArray runTool(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.start(program, arguments);
    // False also when the program could not be started at all, so errorString() is what tells a
    // missing tool from a timeout. After the kill, the second wait lets the child end before the
    // QProcess is destroyed.
    if (!process.waitForFinished(kToolTimeoutMs)) {
        *error = program + QStringLiteral(" did not finish: ") + process.errorString();
        process.kill();
        process.waitForFinished();
        return {};
    }
    // The exit code means something only after a normal exit, so a crash is tested for first and
    // counts as a failure too.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = program + QStringLiteral(" failed (exit ") + QString::number(process.exitCode())
            + QStringLiteral("): ") + QString::fromLocal8Bit(process.readAllStandardError());
        return {};
    }
    return process.readAllStandardOutput();
}

} // namespace

QString missingPrerequisite()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/snd/seq")))
        return QStringLiteral("no ALSA sequencer here (/dev/snd/seq does not exist); "
                              ".ci/alsa-tests runs these tests in a guest that has one");
    for (const char *tool : { "amidi", "aseqdump", "stdbuf" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed (alsa-utils, coreutils)")
                .arg(QString::fromLatin1(tool));
    }
    QFile clients(QStringLiteral("/proc/asound/seq/clients"));
    if (!clients.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read /proc/asound/seq/clients");
    const QByteArray text = clients.readAll();
    // The names are matched with their quotes, so that a longer name merely containing one of them
    // does not count.
    if (!text.contains("\"Midi Through\"") || !text.contains("\"Virtual Raw MIDI 0-1\""))
        return QStringLiteral("the sequencer lacks Midi Through or the virtual raw MIDI ports "
                              "0-0 and 0-1 (modprobe snd-seq-dummy snd-virmidi)");
    return {};
}

QString sendToVirmidi(int device, const QString &hexBytes)
{
    QString error;
    // runTool() sets `error` only on failure, so the string stays empty on success; what amidi
    // prints is dropped.
    runTool(QStringLiteral("amidi"),
            { QStringLiteral("-p"), QStringLiteral("hw:0,%1").arg(device), QStringLiteral("-S"),
              hexBytes },
            &error);
    return error;
}

RawMidiWriter::RawMidiWriter(int device)
{
    const QByteArray path = QStringLiteral("/dev/snd/midiC0D%1").arg(device).toLocal8Bit();
    // O_CLOEXEC keeps the descriptor out of the amidi and aseqdump processes started while this
    // object lives; an inherited copy would hold the device open after the destructor.
    m_fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    if (m_fd < 0)
        m_error = QString::fromLocal8Bit(path) + QStringLiteral(": ")
            + QString::fromLocal8Bit(std::strerror(errno));
}

RawMidiWriter::~RawMidiWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString RawMidiWriter::write(const QString &hexBytes)
{
    if (m_fd < 0)
        return m_error;
    // fromHex() skips the blanks, so "90 3C 64" becomes three bytes.
    const QByteArray bytes = QByteArray::fromHex(hexBytes.toLatin1());
    qsizetype done = 0;
    // A write may take only part of the bytes, so the loop goes on from `done`. An interrupted
    // write returns -1 with EINTR, adds nothing and is tried again.
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno != EINTR)
            return QStringLiteral("raw MIDI write: ")
                + QString::fromLocal8Bit(std::strerror(errno));
        done += n > 0 ? n : 0;
    }
    // Drained: the virtual device has turned every byte into sequencer events.
    int stream = SNDRV_RAWMIDI_STREAM_OUTPUT;
    if (::ioctl(m_fd, SNDRV_RAWMIDI_IOCTL_DRAIN, &stream) < 0)
        return QStringLiteral("raw MIDI drain: ") + QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

QList<SequencerPort> sequencerPorts(QString *error)
{
    // Client  16 : "Virtual Raw MIDI 0-0" [Kernel Legacy]
    //   Port   0 : "VirMIDI 0-0" (RWeX)
    // R: readable and open to subscription (r without subscription), W likewise for writing.
    static const QRegularExpression clientLine(QStringLiteral("^Client +(\\d+) : \""));
    // For the sample port line above, the groups are 0, VirMIDI 0-0, R, W, e and X. The name is
    // whatever stands between the quotes, so blanks at its end survive.
    static const QRegularExpression portLine(
        QStringLiteral("^ +Port +(\\d+) : \"(.*)\" \\((.)(.)(.)(.)\\)$"));
    QFile file(QStringLiteral("/proc/asound/seq/clients"));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.fileName() + QStringLiteral(": ") + file.errorString();
        return {};
    }
    QList<SequencerPort> ports;
    // Port lines do not name their client, so the number from the last client line is carried
    // along; -1 makes a port line before any client line be ignored.
    int client = -1;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (const auto m = clientLine.match(line); m.hasMatch()) {
            client = m.captured(1).toInt();
        } else if (const auto p = portLine.match(line); p.hasMatch() && client > 0) {
            SequencerPort port;
            port.client = client; // client 0, System, has only Timer and Announce
            port.port = p.captured(1).toInt();
            port.name = p.captured(2);
            // Only the capital letter counts: a port shown with r can be read but not subscribed
            // to, and gives false.
            port.readable = p.captured(3) == u"R";
            port.writable = p.captured(4) == u"W";
            ports.append(port);
        }
    }
    return ports;
}

PaddedNamePort::PaddedNamePort()
{
    // Opening the device is what creates the client; the ioctl then asks which number the kernel
    // gave it, which the port's address needs.
    m_fd = ::open("/dev/snd/seq", O_RDWR | O_CLOEXEC);
    int client = -1;
    if (m_fd < 0 || ::ioctl(m_fd, SNDRV_SEQ_IOCTL_CLIENT_ID, &client) < 0) {
        m_error = QStringLiteral("cannot open the sequencer: ")
            + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    snd_seq_port_info info{};
    info.addr.client = static_cast<unsigned char>(client);
    // `info` starts zeroed and the last byte is never written, so the name stays terminated
    // whatever its length.
    std::strncpy(info.name, kName, sizeof info.name - 1);
    info.capability = SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ
        | SNDRV_SEQ_PORT_CAP_WRITE | SNDRV_SEQ_PORT_CAP_SUBS_WRITE | SNDRV_SEQ_PORT_CAP_DUPLEX;
    info.type = SNDRV_SEQ_PORT_TYPE_MIDI_GENERIC | SNDRV_SEQ_PORT_TYPE_APPLICATION;
    if (::ioctl(m_fd, SNDRV_SEQ_IOCTL_CREATE_PORT, &info) < 0)
        m_error = QStringLiteral("cannot create a sequencer port: ")
            + QString::fromLocal8Bit(std::strerror(errno));
}

PaddedNamePort::~PaddedNamePort()
{
    if (m_fd >= 0)
        ::close(m_fd); // the kernel removes the client and its port
}

SequencerMonitor::SequencerMonitor(QString port)
    : m_port(std::move(port))
{
}

SequencerMonitor::~SequencerMonitor()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // An aseqdump still stopped by pause(true) does not act on SIGTERM, so this waits out the
        // whole timeout before the kill, which does end a stopped process. Resume it first to
        // avoid the delay.
        if (!m_process.waitForFinished(kToolTimeoutMs))
            m_process.kill();
        m_process.waitForFinished();
    }
}

QString SequencerMonitor::start()
{
    // aseqdump subscribes before it prints its banner; line buffering makes the banner (and
    // every event after it) reach us at once instead of when a pipe buffer fills.
    QStringList arguments{ QStringLiteral("-oL"), QStringLiteral("aseqdump") };
    if (!m_port.isEmpty())
        arguments << QStringLiteral("-p") << m_port;
    m_process.start(QStringLiteral("stdbuf"), arguments);
    // One deadline covers all the reads, so output that trickles in without the banner cannot
    // extend the wait.
    const QDeadlineTimer deadline(kToolTimeoutMs);
    while (!m_pending.contains("Waiting for data")) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
            return QStringLiteral("aseqdump -p %1 did not start: %2 %3")
                .arg(m_port, m_process.errorString(),
                     QString::fromLocal8Bit(m_process.readAllStandardError()));
        m_pending += m_process.readAllStandardOutput();
    }
    events(); // drop the banner lines
    return {};
}

QStringList SequencerMonitor::waitForEvents(qsizetype count, int timeoutMs)
{
    // `count` is the total since start(), not since the last call: after waiting for 4 events, a
    // caller expecting 36 more asks for 40. The result can hold more than `count`, which lets a
    // comparison catch surplus events.
    if (!QTest::qWaitFor([&] { return events().size() >= count; }, timeoutMs))
        qWarning("%s passed on %d of %d events", qPrintable(m_port), int(events().size()),
                 int(count));
    return events();
}

bool SequencerMonitor::pause(bool paused)
{
    const qint64 pid = m_process.processId();
    // stdbuf replaces itself with aseqdump, so this pid is aseqdump's own. The test for a positive
    // pid matters because kill() with 0 would signal the test's whole process group.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), paused ? SIGSTOP : SIGCONT) == 0;
}

QStringList SequencerMonitor::events()
{
    static const QRegularExpression source(QStringLiteral("^\\d+:\\d+ "));
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    // Only complete lines are taken; an unfinished one stays in m_pending until a later call
    // brings its end.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        // simplified() has to come before the source address is removed, because the pattern is
        // anchored at the start and expects a single blank after the address. A padded " 14:0
        // Note on   3, note 60" becomes "14:0 Note on 3, note 60", then "Note on 3, note 60".
        QString line = QString::fromUtf8(m_pending.left(end)).simplified();
        m_pending.remove(0, end + 1);
        if (line.isEmpty() || line.startsWith(QStringLiteral("Waiting for data"))
            || line.startsWith(QStringLiteral("Source Event")))
            continue;
        line.remove(source);
        m_events.append(line);
    }
    return m_events;
}

std::optional<int> cannotRunStatus()
{
    // The test programs call this before they create their QCoreApplication, so the checks must
    // not depend on an application object.
    const QString missing = missingPrerequisite();
    if (missing.isEmpty())
        return std::nullopt;
    if (qEnvironmentVariableIsSet("ZONVIRA_ALSA_REQUIRED")) {
        std::printf("FAIL: %s\n", qPrintable(missing));
        return 1;
    }
    std::printf("SKIP: %s\n", qPrintable(missing));
    return 77;
}

QString eventLogLine(int stream, const QString &name, int status, int data1, int data2)
{
    // The status byte is split into its halves: 0x95 gives message 9 and channel 5, with channels
    // counted from 0.
    return QStringLiteral("Device: %1 %2  Message: %3  Ch: %4   Data1: %5   Data2: %6")
        .arg(stream)
        .arg(name)
        .arg(status >> 4)
        .arg(status & 0x0F)
        .arg(data1)
        .arg(data2);
}

QString bindVirmidiCard(bool bound)
{
    QFile file(kVirmidiDriver + (bound ? QStringLiteral("bind") : QStringLiteral("unbind")));
    if (!file.open(QIODevice::WriteOnly))
        return file.fileName() + QStringLiteral(": ") + file.errorString();
    if (file.write("snd_virmidi.0") < 0)
        return file.fileName() + QStringLiteral(": ") + file.errorString();
    return QString();
}

Subscription::Subscription(QString from, QString to)
    : m_from(std::move(from))
    , m_to(std::move(to))
{
    QProcess aconnect;
    aconnect.start(QStringLiteral("aconnect"), { m_from, m_to });
    m_made = aconnect.waitForFinished() && aconnect.exitCode() == 0;
    // The port names keep m_error from being empty even when aconnect printed nothing, for
    // instance because it could not be started.
    if (!m_made)
        m_error = QString::fromLocal8Bit(aconnect.readAllStandardError()) + m_from + u' ' + m_to;
}

Subscription::~Subscription()
{
    // Only a subscription made here is removed. If aconnect refused because the ports were already
    // connected, that older connection stays.
    if (m_made)
        QProcess::execute(QStringLiteral("aconnect"), { QStringLiteral("-d"), m_from, m_to });
}

QString openedLine(const QString &direction, const QString &name)
{
    return QStringLiteral("Opened %1 %2 with error 0").arg(direction, name);
}

QStringList sorted(QStringList lines)
{
    lines.sort();
    return lines;
}

} // namespace alsatest
