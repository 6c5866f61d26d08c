// The real zonvira program run without a window or a display against a real ALSA sequencer, as a
// user runs it over ssh on a board without a screen: --list, a headless run that forwards with a
// channel forced, SIGTERM and SIGINT with a note held, SIGHUP ignored, an output that is not
// there, a device that appears while --wait looks for it, and the saved choice used and left
// alone. Messages go in with amidi on "VirMIDI 0-N"; what leaves is read back with aseqdump.
#include "AlsaTools.h"
#include "HeadlessProgram.h"

#include "prefs/PrefsFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sound/asound.h>
#include <sys/ioctl.h>
#include <unistd.h>

using alsatest::sendToVirmidi;

namespace {

// Generous: the guest is emulated. Only a broken program waits this long.
constexpr int kWaitMs = alsatest::HeadlessProgram::kWaitMs;
const QString kThrough = QStringLiteral("Midi Through Port-0");
const QString kVirmidi0 = QStringLiteral("VirMIDI 0-0");

// Reads what a program sends to "VirMIDI 0-N" back, as raw bytes, from hw:0,N: a receiver with
// a megabyte of room in the kernel, so that it is never what loses a byte.
class RawMidiReader
{
public:
    explicit RawMidiReader(int device)
    {
        const QByteArray path = QStringLiteral("/dev/snd/midiC0D%1").arg(device).toLatin1();
        m_fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return;
        snd_rawmidi_params params{};
        params.stream = SNDRV_RAWMIDI_STREAM_INPUT;
        params.buffer_size = std::size_t{ 1 } << 20;
        params.avail_min = 1;
        if (::ioctl(m_fd, SNDRV_RAWMIDI_IOCTL_PARAMS, &params) < 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        // A virtual port passes what it receives on only once its reader has started: a read
        // (or a poll) starts it, and from then on the bytes wait in the kernel.
        char byte = 0;
        if (::read(m_fd, &byte, 1) == 1)
            m_bytes.append(byte);
    }
    ~RawMidiReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawMidiReader(const RawMidiReader &) = delete;
    RawMidiReader &operator=(const RawMidiReader &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Reads until `done` says so or `timeoutMs` has passed; returns everything read so far.
    template<typename Done>
    const QByteArray &readUntil(Done done, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!done(m_bytes) && !deadline.hasExpired()) {
            pollfd fd{ m_fd, POLLIN, 0 };
            if (::poll(&fd, 1, 50) <= 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0)
                m_bytes.append(buffer, n);
        }
        return m_bytes;
    }

private:
    int m_fd = -1;
    QByteArray m_bytes;
};

// A software thru on a thread of its own: whatever a program sends to "VirMIDI 0-<from>" is
// read from hw:0,<from> and written straight into hw:0,<to>, where "VirMIDI 0-<to>" brings it in
// again. With the program's output on the one and its input on the other, a loop.
class Thru
{
public:
    Thru(int from, int to)
        : m_reader(from)
    {
        const QByteArray path = QStringLiteral("/dev/snd/midiC0D%1").arg(to).toLatin1();
        m_fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
        if (m_fd >= 0 && m_reader.isOpen())
            m_thread = std::thread([this] { pass(); });
    }
    ~Thru()
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Thru(const Thru &) = delete;
    Thru &operator=(const Thru &) = delete;

    bool isOpen() const { return m_thread.joinable(); }
    // Bytes that went round so far.
    qint64 passed() const { return m_passed; }
    // Starts the loop going: `bytes` written as if a keyboard had played them.
    bool inject(const QByteArray &bytes)
    {
        const std::lock_guard<std::mutex> lock(m_writing);
        return ::write(m_fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
    }

private:
    void pass()
    {
        qsizetype taken = 0;
        while (!m_stopping) {
            const QByteArray &bytes = m_reader.readUntil(
                [taken](const QByteArray &all) { return all.size() > taken; }, 50);
            if (bytes.size() > taken && inject(bytes.mid(taken)))
                m_passed += bytes.size() - taken;
            taken = bytes.size();
        }
    }

    RawMidiReader m_reader;
    int m_fd = -1;
    std::mutex m_writing;
    std::atomic<bool> m_stopping{ false };
    std::atomic<qint64> m_passed{ 0 };
    std::thread m_thread;
};

// A keyboard played on hw:0,N on a thread of its own: a Note On and its Note Off every few
// milliseconds, notes 64 to 79, until stopped.
class Player
{
public:
    explicit Player(int device)
    {
        const QByteArray path = QStringLiteral("/dev/snd/midiC0D%1").arg(device).toLatin1();
        m_fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
        if (m_fd >= 0)
            m_thread = std::thread([this] { play(); });
    }
    ~Player() { stop(); }
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    bool isPlaying() const { return m_fd >= 0; }
    // Stops, and answers how many notes were played (each a Note On and a Note Off).
    int stop()
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return m_notes;
    }

private:
    void play()
    {
        for (; !m_stopping; ++m_notes) {
            const auto note = static_cast<char>(64 + m_notes % 16);
            const char on[] = { char(0x91), note, 0x50 };
            const char off[] = { char(0x81), note, 0x00 };
            if (::write(m_fd, on, 3) != 3)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            if (::write(m_fd, off, 3) != 3)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stopping{ false };
    int m_notes = 0;
    std::thread m_thread;
};

// What a raw MIDI receiver got, split into the SysEx messages (each from 0xF0 to 0xF7, or cut
// short by a status byte) and the other messages, each with its status (running status
// written out).
struct ReceivedMidi
{
    QList<QByteArray> sysex;
    QList<QByteArray> messages;

    explicit ReceivedMidi(const QByteArray &bytes)
    {
        QByteArray current;
        bool inSysex = false;
        unsigned char status = 0;
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0xF8)
                continue;
            if (inSysex && byte < 0x80) {
                current.append(c);
                continue;
            }
            if (inSysex) {
                if (byte == 0xF7)
                    current.append(c);
                sysex.append(current);
                current.clear();
                inSysex = false;
                if (byte == 0xF7)
                    continue;
            }
            if (byte == 0xF0) {
                inSysex = true;
                current = QByteArray(1, c);
                continue;
            }
            if (byte >= 0x80) {
                status = byte;
                current = QByteArray(1, c);
            } else if (current.isEmpty() && status) {
                current = QByteArray(1, char(status));
                current.append(c);
            } else {
                current.append(c);
            }
            if (current.size() == 3) {
                messages.append(current);
                current.clear();
            }
        }
        if (inSysex)
            sysex.append(current);
    }
};

} // namespace

class AlsaHeadlessTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listShowsTheSequencerPorts();
    void headlessForwardsWithTheChannelForced();
    void stopSignalReleasesTheHeldNote_data();
    void stopSignalReleasesTheHeldNote();
    void blockedOutputDoesNotHoldUpTheStop();
    void unknownOutputNamesTheOutputsThereAre();
    void waitFindsAPortThatAppearsLater();
    void savedChoiceIsRoutedAndLeftAsItWas();
    void receiverThatStopsReadingGetsEverythingOnceItReadsAgain();
    void bigSysexArrivesWholeWhileAnotherInputPlays();
    void loopStillStops();

private:
    // Starts Midi Through's monitor, then zonvira with `arguments`, and waits for `openLines`.
    void startRun(const QStringList &arguments, const QStringList &openLines);
    QStringList throughEvents(qsizetype count);

    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<alsatest::SequencerMonitor> m_through;
    std::unique_ptr<alsatest::HeadlessProgram> m_zonvira;
};

void AlsaHeadlessTest::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    m_zonvira = std::make_unique<alsatest::HeadlessProgram>(QStringLiteral(ZONVIRA_BINARY),
                                                            m_config->path());
}

void AlsaHeadlessTest::cleanup()
{
    m_zonvira.reset();
    m_through.reset();
    m_config.reset();
}

void AlsaHeadlessTest::startRun(const QStringList &arguments, const QStringList &openLines)
{
    m_through = std::make_unique<alsatest::SequencerMonitor>(QStringLiteral("14:0"));
    const QString error = m_through->start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_zonvira->start(arguments);
    QVERIFY2(m_zonvira->waitForLines(openLines.size()), qPrintable(m_zonvira->errors()));
    QCOMPARE(m_zonvira->lines(), openLines);
}

QStringList AlsaHeadlessTest::throughEvents(qsizetype count)
{
    return m_through->waitForEvents(count, kWaitMs);
}

void AlsaHeadlessTest::listShowsTheSequencerPorts()
{
    QVERIFY(m_zonvira->run({ QStringLiteral("--list") }));
    QCOMPARE(m_zonvira->exitCode(), 0);

    // PortMidi's order: every port by its full name, an output entry for one that can be
    // written to, then an input entry for one that can be read from; last the program's own
    // ports, gone with it from the kernel's list.
    QString error;
    const auto ports = alsatest::sequencerPorts(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList expected;
    for (const auto &port : ports) {
        if (port.writable)
            expected << QStringLiteral("output ") + port.name;
        if (port.readable)
            expected << QStringLiteral("input ") + port.name;
    }
    expected << QStringLiteral("input Zonvira In") << QStringLiteral("output Zonvira Out");
    // Direction, blanks, then the name as it is.
    QStringList listed;
    for (const QString &line : m_zonvira->lines()) {
        const qsizetype nameStart = line.indexOf(u' ');
        qsizetype column = nameStart;
        while (column < line.size() && line[column] == u' ')
            ++column;
        listed << line.left(nameStart) + u' ' + line.mid(column);
    }
    QCOMPARE(listed, expected);
    QVERIFY(listed.contains(QStringLiteral("input ") + kVirmidi0));
    QVERIFY(listed.contains(QStringLiteral("output ") + kThrough));
}

void AlsaHeadlessTest::headlessForwardsWithTheChannelForced()
{
    startRun({ QStringLiteral("--headless"), QStringLiteral("--input"),
               kVirmidi0 + QStringLiteral("=3"), QStringLiteral("--output"), kThrough },
             { QStringLiteral("Opened output %1 with error 0").arg(kThrough),
               QStringLiteral("Opened input %1 with error 0").arg(kVirmidi0) });
    if (QTest::currentTestFailed())
        return;

    // Channels 1, 10 and 16 (0, 9 and 15 on the wire) all leave on channel 4 (3 on the wire).
    QCOMPARE(sendToVirmidi(0, QStringLiteral("90 3C 64 B9 07 50 EF 00 40 85 3C 40")), QString());
    const QStringList expected{ QStringLiteral("Note on 3, note 60, velocity 100"),
                                QStringLiteral("Control change 3, controller 7, value 80"),
                                QStringLiteral("Pitch bend 3, value 0"),
                                QStringLiteral("Note off 3, note 60, velocity 64") };
    QCOMPARE(throughEvents(expected.size()), expected);

    // One event line per message, as it arrived.
    QVERIFY(m_zonvira->waitForLines(6));
    QCOMPARE(m_zonvira->lines().mid(2),
             QStringList({ alsatest::eventLogLine(0, kVirmidi0, 0x90, 60, 100),
                           alsatest::eventLogLine(0, kVirmidi0, 0xB9, 7, 80),
                           alsatest::eventLogLine(0, kVirmidi0, 0xEF, 0, 64),
                           alsatest::eventLogLine(0, kVirmidi0, 0x85, 60, 64) }));

    m_zonvira->signal(SIGTERM);
    QVERIFY(m_zonvira->finish());
    QVERIFY(m_zonvira->exitedNormally());
    QCOMPARE(m_zonvira->exitCode(), 0);
}

void AlsaHeadlessTest::stopSignalReleasesTheHeldNote_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT, as Ctrl+C sends it") << int(SIGINT);
}

void AlsaHeadlessTest::stopSignalReleasesTheHeldNote()
{
    QFETCH(int, signalNumber);
    startRun({ QStringLiteral("--headless"), QStringLiteral("--quiet"), QStringLiteral("-i"),
               kVirmidi0 + QStringLiteral("=3"), QStringLiteral("-o"), kThrough },
             { QStringLiteral("Opened output %1 with error 0").arg(kThrough),
               QStringLiteral("Opened input %1 with error 0").arg(kVirmidi0) });
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(sendToVirmidi(0, QStringLiteral("B0 40 7F 90 40 70")), QString());
    QStringList expected{ QStringLiteral("Control change 3, controller 64, value 127"),
                          QStringLiteral("Note on 3, note 64, velocity 112") };
    QCOMPARE(throughEvents(expected.size()), expected);

    // A closed terminal or ssh session does not end the run: the next note still passes.
    m_zonvira->signal(SIGHUP);
    QCOMPARE(sendToVirmidi(0, QStringLiteral("91 41 71")), QString());
    expected << QStringLiteral("Note on 3, note 65, velocity 113");
    QCOMPARE(throughEvents(expected.size()), expected);
    QVERIFY(m_zonvira->running());

    // The stop releases both notes still sounding, as Note On with velocity 0 (which aseqdump
    // shows as a Note off without a velocity), then the sustain pedal still down, and ends well.
    m_zonvira->signal(signalNumber);
    QVERIFY(m_zonvira->finish());
    QVERIFY(m_zonvira->exitedNormally());
    QCOMPARE(m_zonvira->exitCode(), 0);
    expected << QStringLiteral("Note off 3, note 64") << QStringLiteral("Note off 3, note 65")
             << QStringLiteral("Control change 3, controller 64, value 0");
    QCOMPARE(throughEvents(expected.size()), expected);
    // --quiet: the open lines and nothing else.
    QCOMPARE(m_zonvira->lines().size(), 2);
}

// Standard output is a pipe nobody reads (a stalled journal): the run still routes, and SIGTERM
// still ends it at once, with the held note released.
void AlsaHeadlessTest::blockedOutputDoesNotHoldUpTheStop()
{
    int fds[2] = { -1, -1 };
    QVERIFY(::pipe2(fds, O_CLOEXEC) == 0);
    const auto closePipe = qScopeGuard([&fds] {
        ::close(fds[0]);
        ::close(fds[1]);
    });
    // Full to the brim: the program's first line already waits for a reader.
    const int size = ::fcntl(fds[1], F_GETPIPE_SZ);
    const QByteArray filler(size, 'x');
    QCOMPARE(::write(fds[1], filler.constData(), filler.size()), ssize_t(size));

    m_through = std::make_unique<alsatest::SequencerMonitor>(QStringLiteral("14:0"));
    const QString error = m_through->start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_zonvira->sendOutputTo(fds[1]);
    m_zonvira->start({ QStringLiteral("--headless"), QStringLiteral("-i"), kVirmidi0,
                       QStringLiteral("-o"), kThrough });
    // Nothing can be read from the program: a note sent until one comes through tells that the
    // run has started.
    QStringList events;
    for (int attempt = 0; attempt < 60 && events.isEmpty(); ++attempt) {
        QCOMPARE(sendToVirmidi(0, QStringLiteral("90 40 70")), QString());
        events = m_through->waitForEvents(1, 500);
    }
    QCOMPARE(events, QStringList{ QStringLiteral("Note on 0, note 64, velocity 112") });
    // Lines keep coming that nobody reads; the messages still pass.
    constexpr int kMore = 50;
    QCOMPARE(sendToVirmidi(0, QStringLiteral("B0 07 50 ").repeated(kMore).trimmed()), QString());
    QCOMPARE(m_through->waitForEvents(1 + kMore, kWaitMs).size(), 1 + kMore);

    m_zonvira->signal(SIGTERM);
    QVERIFY(m_zonvira->finish());
    QVERIFY(m_zonvira->exitedNormally());
    QCOMPARE(m_zonvira->exitCode(), 0);
    QCOMPARE(m_through->waitForEvents(2 + kMore, kWaitMs).constLast(),
             QStringLiteral("Note off 0, note 64"));
}

void AlsaHeadlessTest::unknownOutputNamesTheOutputsThereAre()
{
    QVERIFY(m_zonvira->run({ QStringLiteral("--headless"), QStringLiteral("--input"), kVirmidi0,
                             QStringLiteral("--output"), QStringLiteral("No Such Synth") }));
    QVERIFY(m_zonvira->exitedNormally());
    QCOMPARE(m_zonvira->exitCode(), 3);
    QCOMPARE(m_zonvira->lines(), QStringList()); // nothing opened
    const QString errors = m_zonvira->errors();
    QVERIFY2(errors.contains(QLatin1String("zonvira: no output device is called \"No Such "
                                           "Synth\"\nzonvira: the outputs there are:\n")),
             qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("zonvira:   \"%1\"\n").arg(kThrough)),
             qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("zonvira:   \"VirMIDI 0-1\"\n")), qPrintable(errors));
}

void AlsaHeadlessTest::waitFindsAPortThatAppearsLater()
{
    // The output is aseqdump's own port, which only exists once aseqdump runs.
    m_zonvira->start({ QStringLiteral("--headless"), QStringLiteral("--wait"), QStringLiteral("60"),
                       QStringLiteral("--input"), kVirmidi0 + QStringLiteral("=5"),
                       QStringLiteral("--output"), QStringLiteral("aseqdump") });
    QVERIFY2(m_zonvira->waitForError(QStringLiteral("waiting up to 60 s for \"aseqdump\"")),
             qPrintable(m_zonvira->errors()));
    QTest::qWait(2000); // a look or two finds nothing
    QVERIFY(m_zonvira->running());
    QCOMPARE(m_zonvira->lines(), QStringList());

    // aseqdump comes with its port "aseqdump" (and listens to Midi Through besides, which
    // nothing sends to here).
    m_through = std::make_unique<alsatest::SequencerMonitor>(QStringLiteral("14:0"));
    const QString error = m_through->start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(m_zonvira->waitForLines(2), qPrintable(m_zonvira->errors()));
    QCOMPARE(m_zonvira->lines(),
             QStringList({ QStringLiteral("Opened output aseqdump with error 0"),
                           QStringLiteral("Opened input %1 with error 0").arg(kVirmidi0) }));

    QCOMPARE(sendToVirmidi(0, QStringLiteral("C0 07")), QString());
    // aseqdump also shows zonvira's output connecting to its port.
    QStringList events = throughEvents(2);
    QCOMPARE(events.size(), 2);
    QVERIFY2(events[0].startsWith(QLatin1String("Port subscribed ")), qPrintable(events[0]));
    QCOMPARE(events[1], QStringLiteral("Program change 5, program 7"));

    m_zonvira->signal(SIGTERM);
    QVERIFY(m_zonvira->finish());
    QCOMPARE(m_zonvira->exitCode(), 0);
}

void AlsaHeadlessTest::savedChoiceIsRoutedAndLeftAsItWas()
{
    // As the window saves it: two inputs, one with a channel text, and Midi Through.
    const QString prefsPath = QDir(m_config->path()).filePath(QStringLiteral("ZonviraPrefs"));
    const zonvira::StoredPrefs saved{ kThrough,
                                      { kVirmidi0, QStringLiteral("VirMIDI 0-1") },
                                      { QStringLiteral("2"), QString() } };
    QCOMPARE(zonvira::savePrefsFile(prefsPath, saved), zonvira::SaveResult::Saved);
    QFile file(prefsPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    startRun({ QStringLiteral("--headless") },
             { QStringLiteral("Opened output %1 with error 0").arg(kThrough),
               QStringLiteral("Opened input %1 with error 0").arg(kVirmidi0),
               QStringLiteral("Opened input VirMIDI 0-1 with error 0") });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(sendToVirmidi(1, QStringLiteral("93 30 20")), QString());
    QCOMPARE(sendToVirmidi(0, QStringLiteral("93 30 20")), QString());
    const QStringList expected{ QStringLiteral("Note on 3, note 48, velocity 32"),
                                QStringLiteral("Note on 2, note 48, velocity 32") };
    QCOMPARE(throughEvents(expected.size()), expected);
    QVERIFY(m_zonvira->waitForLines(5));
    QCOMPARE(
        m_zonvira->lines().mid(3),
        QStringList({ alsatest::eventLogLine(1, QStringLiteral("VirMIDI 0-1"), 0x93, 0x30, 0x20),
                      alsatest::eventLogLine(0, kVirmidi0, 0x93, 0x30, 0x20) }));

    m_zonvira->signal(SIGTERM);
    QVERIFY(m_zonvira->finish());
    QCOMPARE(m_zonvira->exitCode(), 0);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QCOMPARE(QDir(m_config->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{ QStringLiteral("ZonviraPrefs") });
}

// A synth that does not read for a few seconds (busy, or stopped here with SIGSTOP) while far
// more notes come than its queue in the sequencer holds: PortMidi 217's write fails and keeps
// failing; the program keeps the notes and sends them all, in order, once it reads again.
void AlsaHeadlessTest::receiverThatStopsReadingGetsEverythingOnceItReadsAgain()
{
    alsatest::SequencerMonitor synth{ QString() };
    const QString error = synth.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString output = QStringLiteral("aseqdump");
    m_zonvira->start({ QStringLiteral("--headless"), QStringLiteral("--quiet"),
                       QStringLiteral("-i"), kVirmidi0, QStringLiteral("-o"), output });
    QVERIFY2(m_zonvira->waitForLines(2), qPrintable(m_zonvira->errors()));
    QCOMPARE(m_zonvira->lines(),
             QStringList({ QStringLiteral("Opened output %1 with error 0").arg(output),
                           QStringLiteral("Opened input %1 with error 0").arg(kVirmidi0) }));

    QStringList seen;
    const auto burst = [&](int first) {
        QStringList hex;
        for (int i = first; i < first + 100; ++i) {
            hex << QStringLiteral("90 %1 %2")
                       .arg(i % 128, 2, 16, QChar(u'0'))
                       .arg(1 + i / 128, 2, 16, QChar(u'0'));
            seen << QStringLiteral("Note on 0, note %1, velocity %2").arg(i % 128).arg(1 + i / 128);
        }
        return hex.join(u' ');
    };
    QVERIFY(synth.pause(true));
    for (int b = 0; b < 6; ++b) {
        QCOMPARE(sendToVirmidi(0, burst(b * 100)), QString());
        QTest::qWait(100);
    }
    QTest::qWait(3000);
    QVERIFY(synth.pause(false));
    QTest::qWait(500);
    QCOMPARE(sendToVirmidi(0, burst(600)), QString());
    // What the synth's queue in the sequencer held when it overflowed (its 200 cells) the
    // kernel throws away when the synth reads again; everything from the first refused write on
    // arrives, in order, the notes sent after it caught up included. (Before, PortMidi's error
    // stuck and not one of them arrived.)
    constexpr qsizetype kReceiverCells = 200;
    synth.waitForEvents(seen.size() - kReceiverCells + 1, kWaitMs);
    QTest::qWait(500); // anything more that would come
    QStringList events = synth.events();
    events.removeIf([](const QString &event) { return event.startsWith(QStringLiteral("Port ")); });
    qInfo("%d of %d notes arrived", int(events.size()), int(seen.size()));
    QVERIFY(events.size() >= seen.size() - kReceiverCells);
    QCOMPARE(events, seen.mid(seen.size() - events.size()));

    m_zonvira->signal(SIGTERM);
    QVERIFY(m_zonvira->finish());
    QCOMPARE(m_zonvira->exitCode(), 0);
    // The program itself dropped nothing, so it says nothing beyond the open lines.
    QCOMPARE(m_zonvira->lines().size(), 2);
}

// A librarian's 64 KB dump written all at once (far faster than a MIDI cable carries it) while
// another keyboard plays: the dump arrives whole, the note written after it arrives after it,
// and every note of the other keyboard arrives, in order. Before, about 5 KB of the dump came
// through and nothing written after it.
void AlsaHeadlessTest::bigSysexArrivesWholeWhileAnotherInputPlays()
{
    RawMidiReader synth(2);
    QVERIFY(synth.isOpen());
    const QString output = QStringLiteral("VirMIDI 0-2");
    const QString keyboard = QStringLiteral("VirMIDI 0-1");
    m_zonvira->start({ QStringLiteral("--headless"), QStringLiteral("--quiet"),
                       QStringLiteral("-i"), kVirmidi0, QStringLiteral("-i"), keyboard,
                       QStringLiteral("-o"), output });
    QVERIFY2(m_zonvira->waitForLines(3), qPrintable(m_zonvira->errors()));

    QByteArray dump(1, char(0xF0));
    for (int i = 1; i < 64 * 1024 - 1; ++i)
        dump.append(char((i * 7) % 128));
    dump.append(char(0xF7));
    const QByteArray after("\x90\x3C\x64", 3);

    Player player(1);
    QVERIFY(player.isPlaying());
    QTest::qWait(200);
    alsatest::RawMidiWriter librarian(0);
    QCOMPARE(librarian.write(QString::fromLatin1((dump + after).toHex(' '))), QString());
    QTest::qWait(500);
    const int notes = player.stop();

    const qsizetype expected = dump.size() + after.size() + qsizetype(notes) * 6;
    const QByteArray &bytes
        = synth.readUntil([&](const QByteArray &got) { return got.size() >= expected; }, kWaitMs);
    const ReceivedMidi received(bytes);
    qInfo("%d notes played; %d of %d bytes arrived, %d SysEx (%d bytes), %d other messages", notes,
          int(bytes.size()), int(expected), int(received.sysex.size()),
          received.sysex.isEmpty() ? 0 : int(received.sysex.front().size()),
          int(received.messages.size()));
    QCOMPARE(received.sysex.size(), 1);
    QCOMPARE(received.sysex.front().size(), dump.size());
    QVERIFY(received.sysex.front() == dump);
    QList<QByteArray> played;
    for (int n = 0; n < notes; ++n) {
        const auto note = char(64 + n % 16);
        played.append(QByteArray("\x91", 1) + note + char(0x50));
        played.append(QByteArray("\x81", 1) + note + char(0x00));
    }
    QList<QByteArray> others = received.messages;
    QCOMPARE(others.count(after), 1);
    others.removeAll(after);
    QCOMPARE(others, played);
    // The note written after the dump comes after it.
    QVERIFY(bytes.indexOf(after) > bytes.indexOf(char(0xF7)));

    m_zonvira->signal(SIGTERM);
    QVERIFY(m_zonvira->finish());
    QCOMPARE(m_zonvira->exitCode(), 0);
    QCOMPARE(m_zonvira->lines().size(), 3);
}

int main(int argc, char **argv)
{
    if (const auto status = alsatest::cannotRunStatus())
        return *status;
    QCoreApplication app(argc, argv);
    AlsaHeadlessTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AlsaHeadlessTest.moc"

// The output comes back into the input through a software thru, and the messages go round for
// ever. The run goes on answering: SIGTERM ends it at once (before, Stop waited for an input that
// never ran dry), and nothing goes round any more.
void AlsaHeadlessTest::loopStillStops()
{
    const QString output = QStringLiteral("VirMIDI 0-1");
    Thru thru(1, 0);
    QVERIFY(thru.isOpen());
    m_zonvira->start({ QStringLiteral("--headless"), QStringLiteral("-i"), kVirmidi0,
                       QStringLiteral("-o"), output });
    QVERIFY2(m_zonvira->waitForLines(2), qPrintable(m_zonvira->errors()));
    QCOMPARE(m_zonvira->lines(),
             QStringList({ QStringLiteral("Opened output %1 with error 0").arg(output),
                           QStringLiteral("Opened input %1 with error 0").arg(kVirmidi0) }));
    QByteArray chord;
    for (int note = 48; note < 48 + 24; ++note)
        chord.append(char(0x90)).append(char(note)).append(char(100));
    QVERIFY(thru.inject(chord));
    // Far more lines than notes played: they go round.
    constexpr qsizetype kRounds = 40;
    QVERIFY2(m_zonvira->waitForLines(2 + 24 * kRounds), qPrintable(m_zonvira->errors()));

    m_zonvira->signal(SIGTERM);
    QVERIFY(m_zonvira->finish());
    QVERIFY(m_zonvira->exitedNormally());
    QCOMPARE(m_zonvira->exitCode(), 0);
    const bool loopSaid
        = m_zonvira->lines().filter(QStringLiteral("a loop; no longer routed")).size() == 1;
    qInfo("%lld bytes went round; the loop was %s", thru.passed(),
          loopSaid ? "noticed and said" : "not noticed (it never filled a pass)");
    QTest::qWait(300); // the releases at the end go round once more, to nobody
    const qint64 passed = thru.passed();
    QTest::qWait(500);
    QCOMPARE(thru.passed(), passed);
}
