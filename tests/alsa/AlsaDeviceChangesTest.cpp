// Sequencer ports of other programs coming and going while the real zonvira program routes
// without a window: none of it may cost a note. A chord let go while the synth does not read and
// a stranger's port appears meanwhile; two ports of one name beside a third input, each on its
// channel; a program making and removing hundreds of ports during a passage. The synth and the
// other programs are sequencer clients of this test (SequencerClient.h); the keyboard is the
// virtual raw MIDI device hw:0,0 ("VirMIDI 0-0"). Delays are printed, not held to a limit.
#include "AlsaTools.h"
#include "HeadlessProgram.h"
#include "SequencerClient.h"

#include <QElapsedTimer>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace {

constexpr int kWaitMs = alsatest::HeadlessProgram::kWaitMs;
const QString kKeyboard = QStringLiteral("VirMIDI 0-0");
const QString kSynth = QStringLiteral("Zonvira Test Synth");

QString hex(const QByteArray &message)
{
    return QString::fromLatin1(message.toHex(' ').toUpper());
}

QString hexList(const QList<QByteArray> &messages)
{
    QStringList out;
    for (const QByteArray &message : messages)
        out << hex(message);
    return out.join(u", ");
}

// What still sounds after `messages`, as a synth hears them: each note started and not ended
// (by its Note Off, a Note On with velocity 0, or All Notes Off / All Sound Off on its channel),
// and each channel whose sustain pedal is still down. Empty when all is silent.
QStringList soundingAfter(const QList<QByteArray> &messages)
{
    QMap<int, QSet<int>> notes; // channel: notes on
    QSet<int> pedals;
    for (const QByteArray &message : messages) {
        if (message.size() < 3)
            continue;
        const int kind = static_cast<unsigned char>(message[0]) & 0xF0;
        const int channel = message[0] & 0x0F;
        const int data1 = message[1];
        const int data2 = message[2];
        if (kind == 0x90 && data2 > 0)
            notes[channel].insert(data1);
        else if (kind == 0x80 || kind == 0x90)
            notes[channel].remove(data1);
        else if (kind == 0xB0 && data1 == 64 && data2 >= 64)
            pedals.insert(channel);
        else if (kind == 0xB0 && data1 == 64)
            pedals.remove(channel);
        else if (kind == 0xB0 && (data1 == 120 || data1 == 123))
            notes.remove(channel);
    }
    QStringList sounding;
    for (auto it = notes.cbegin(); it != notes.cend(); ++it) {
        QList<int> sorted = it.value().values();
        std::sort(sorted.begin(), sorted.end());
        for (const int note : sorted)
            sounding << QStringLiteral("note %1 on channel %2").arg(note).arg(it.key());
    }
    QList<int> pedalChannels = pedals.values();
    std::sort(pedalChannels.begin(), pedalChannels.end());
    for (const int channel : pedalChannels)
        sounding << QStringLiteral("pedal down on channel %1").arg(channel);
    return sounding;
}

// The hex of `messages` ("90 3C 64 80 3C 40") as one write for the keyboard.
QString keyboardBytes(const QList<QByteArray> &messages)
{
    QStringList out;
    for (const QByteArray &message : messages)
        out << hex(message);
    return out.join(u' ');
}

QByteArray message(int status, int data1, int data2)
{
    const char bytes[] = { char(status), char(data1), char(data2) };
    return QByteArray(bytes, sizeof bytes);
}

} // namespace

class AlsaDeviceChangesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void chordLetGoWhileTheSynthStallsIsSilentOnceItReads_data();
    void chordLetGoWhileTheSynthStallsIsSilentOnceItReads();
    void portsOfOneNameAndAThirdInputEachOnTheirChannel();
    void portsMadeElsewhereDuringAPassageCostNoNote();

private:
    // Starts zonvira with `arguments` and waits until it has opened the output and `inputs`
    // inputs.
    void startRun(const QStringList &arguments, int inputs);
    QString zonviraSaid();

    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<alsatest::HeadlessProgram> m_zonvira;
};

void AlsaDeviceChangesTest::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    m_zonvira = std::make_unique<alsatest::HeadlessProgram>(QStringLiteral(ZONVIRA_BINARY),
                                                            m_config->path());
}

void AlsaDeviceChangesTest::cleanup()
{
    m_zonvira.reset();
    m_config.reset();
}

void AlsaDeviceChangesTest::startRun(const QStringList &arguments, int inputs)
{
    m_zonvira->start(arguments);
    const auto opened = [&] {
        const QStringList lines = m_zonvira->lines();
        return lines.filter(QRegularExpression(QStringLiteral("^Opened output "))).size() == 1
            && lines.filter(QRegularExpression(QStringLiteral("^Opened input "))).size() == inputs;
    };
    QVERIFY2(QTest::qWaitFor(opened, kWaitMs), qPrintable(zonviraSaid()));
    for (const QString &line : m_zonvira->lines())
        QVERIFY2(!line.startsWith(QLatin1String("Opened")) || line.endsWith(u" with error 0"),
                 qPrintable(line));
}

QString AlsaDeviceChangesTest::zonviraSaid()
{
    return QStringLiteral("zonvira said:\n") + m_zonvira->lines().join(u'\n')
        + QStringLiteral("\nand on standard error:\n") + m_zonvira->errors();
}

void AlsaDeviceChangesTest::chordLetGoWhileTheSynthStallsIsSilentOnceItReads_data()
{
    QTest::addColumn<bool>("pedal");
    QTest::addColumn<int>("filler"); // controller messages sent into the stall before the let-go
    QTest::addColumn<bool>("portFirst"); // the stranger's port comes before the let-go, not after
    // The synth's queue in the sequencer holds 200 events: with room, the releases wait there;
    // overflowed, the sequencer refuses them and the program has to keep them.
    QTest::newRow("chord, queue with room") << false << 0 << false;
    QTest::newRow("chord, queue overflowed") << false << 300 << false;
    QTest::newRow("chord and pedal, queue overflowed") << true << 300 << false;
    QTest::newRow("chord and pedal, queue overflowed, port before the let-go")
        << true << 300 << true;
}

// A synth stops reading for a few seconds while a chord is held; meanwhile the player lets go and
// another program makes a port. Once the synth reads again it gets every release, while the run
// goes on: not only at Stop.
void AlsaDeviceChangesTest::chordLetGoWhileTheSynthStallsIsSilentOnceItReads()
{
    QFETCH(bool, pedal);
    QFETCH(int, filler);
    QFETCH(bool, portFirst);
    constexpr int kStallMs = 3500;

    alsatest::SequencerSynth synth(kSynth, 200);
    QVERIFY2(synth.error().isEmpty(), qPrintable(synth.error()));
    alsatest::RawMidiWriter keyboard(0);
    startRun({ QStringLiteral("--headless"), QStringLiteral("--quiet"), QStringLiteral("--input"),
               kKeyboard, QStringLiteral("--output"), kSynth },
             1);
    if (QTest::currentTestFailed())
        return;

    QList<QByteArray> hold{ message(0x90, 60, 100), message(0x90, 64, 100),
                            message(0x90, 67, 100) };
    QList<QByteArray> letGo{ message(0x80, 60, 64), message(0x80, 64, 64), message(0x80, 67, 64) };
    if (pedal) {
        hold << message(0xB0, 64, 127);
        letGo << message(0xB0, 64, 0);
    }
    QCOMPARE(keyboard.write(keyboardBytes(hold)), QString());
    QVERIFY2(QTest::qWaitFor([&] { return synth.count() >= hold.size(); }, kWaitMs),
             qPrintable(hexList(synth.messages())));
    QCOMPARE(synth.messages(), hold);

    QElapsedTimer stall;
    stall.start();
    synth.setReading(false);
    QList<QByteArray> fill;
    for (int i = 0; i < filler; ++i)
        fill << message(0xB0, 1, i % 128);
    if (!fill.isEmpty())
        QCOMPARE(keyboard.write(keyboardBytes(fill)), QString());
    const qsizetype linesBefore = m_zonvira->lines().size();
    std::optional<alsatest::SequencerClient> stranger;
    const auto strangerComes = [&] {
        stranger.emplace(QStringLiteral("Zonvira Test Stranger"));
        return stranger->addSourcePort(QStringLiteral("Stranger Port")) >= 0;
    };
    if (portFirst) {
        QVERIFY2(strangerComes(), qPrintable(stranger->error()));
        QTest::qWait(500);
    }
    QCOMPARE(keyboard.write(keyboardBytes(letGo)), QString());
    if (!portFirst) {
        QTest::qWait(200);
        QVERIFY2(strangerComes(), qPrintable(stranger->error()));
    }
    QTest::qWait(int(qMax<qint64>(0, kStallMs - stall.elapsed())));
    const QStringList saidInStall = m_zonvira->lines().mid(linesBefore);
    qInfo("the synth did not read for %lld ms; zonvira said meanwhile: %s", stall.elapsed(),
          qPrintable(saidInStall.join(QStringLiteral(" | "))));

    QElapsedTimer reading;
    reading.start();
    synth.setReading(true);
    // Bounded: a program that keeps the releases until Stop leaves the notes sounding here.
    constexpr int kReleaseWaitMs = 15000;
    const bool silent = QTest::qWaitFor([&] { return soundingAfter(synth.messages()).isEmpty(); },
                                        kReleaseWaitMs);
    const QList<QByteArray> heard = synth.messages();
    qInfo("%s %lld ms after the synth read again; it heard %d messages, its queue overflowed "
          "%d times",
          silent ? "silent" : "still sounding", reading.elapsed(), int(heard.size()),
          synth.overflows());
    QVERIFY(m_zonvira->running());
    QVERIFY2(silent,
             qPrintable(QStringLiteral("still sounding: ")
                        + soundingAfter(heard).join(QStringLiteral(", "))
                        + QStringLiteral("\nthe synth heard after the chord: ")
                        + hexList(heard.mid(hold.size())) + u'\n' + zonviraSaid()));
    QVERIFY(m_zonvira->stop());
}

// Two programs each with a port called "Twin", and a third input: both twins leave on the twins'
// channel, the third input on its own, and the event lines tell the twins apart ("Twin" for the
// first listed, "Twin #2" for the other). A third port called Twin then concerns the run: it
// reads the devices anew, and the time its inputs were not read is printed.
void AlsaDeviceChangesTest::portsOfOneNameAndAThirdInputEachOnTheirChannel()
{
    const QString twin = QStringLiteral("Twin");
    const QString third = QStringLiteral("VirMIDI 0-1");
    alsatest::SequencerClient first(QStringLiteral("Zonvira Twin One"));
    alsatest::SequencerClient second(QStringLiteral("Zonvira Twin Two"));
    const int firstPort = first.addSourcePort(twin);
    const int secondPort = second.addSourcePort(twin);
    QVERIFY2(firstPort >= 0 && secondPort >= 0, qPrintable(first.error() + second.error()));
    QVERIFY(first.clientId() < second.clientId()); // the first listed
    alsatest::SequencerMonitor through(QStringLiteral("14:0"));
    const QString error = through.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    startRun({ QStringLiteral("--headless"), QStringLiteral("--input"), twin + QStringLiteral("=3"),
               QStringLiteral("--input"), third + QStringLiteral("=5"), QStringLiteral("--output"),
               QStringLiteral("Midi Through Port-0") },
             3);
    if (QTest::currentTestFailed())
        return;

    // One at a time, each from a channel of its own, so that the order out is the order in.
    QVERIFY2(first.send(firstPort, message(0x97, 60, 100)), qPrintable(first.error()));
    through.waitForEvents(1, kWaitMs);
    QVERIFY2(second.send(secondPort, message(0x98, 61, 100)), qPrintable(second.error()));
    through.waitForEvents(2, kWaitMs);
    QCOMPARE(alsatest::sendToVirmidi(1, QStringLiteral("99 3E 64")), QString());
    const QStringList events = through.waitForEvents(3, kWaitMs);
    static_cast<void>(QTest::qWaitFor(
        [&] { return m_zonvira->lines().filter(QStringLiteral("Device: ")).size() >= 3; },
        kWaitMs));
    const QStringList eventLines = m_zonvira->lines().filter(QStringLiteral("Device: "));
    qInfo("out: %s; zonvira's lines: %s", qPrintable(events.join(QStringLiteral(" | "))),
          qPrintable(eventLines.join(QStringLiteral(" | "))));
    QCOMPARE(events.join(QStringLiteral(" | ")),
             QStringLiteral("Note on 3, note 60, velocity 100 | Note on 3, note 61, velocity 100 "
                            "| Note on 5, note 62, velocity 100"));

    // Each message's line as it arrived, under the name it came by. The stream numbers are the
    // program's to choose, but three inputs are three streams.
    static const QRegularExpression streamOf(QStringLiteral("^Device: (\\d+) "));
    QList<int> streams;
    for (const QString &line : eventLines)
        streams << streamOf.match(line).captured(1).toInt();
    QCOMPARE(eventLines,
             QStringList({ alsatest::eventLogLine(streams.value(0), twin, 0x97, 60, 100),
                           alsatest::eventLogLine(streams.value(1), twin + QStringLiteral(" #2"),
                                                  0x98, 61, 100),
                           alsatest::eventLogLine(streams.value(2), third, 0x99, 62, 100) }));
    const QSet<int> distinct(streams.cbegin(), streams.cend());
    QCOMPARE(distinct.size(), 3);

    // Another port of a name the run routes comes: that one concerns the run, which reads the
    // devices anew and says how long its inputs were not read.
    alsatest::SequencerClient another(QStringLiteral("Zonvira Twin Three"));
    QVERIFY2(another.addSourcePort(twin) >= 0, qPrintable(another.error()));
    const auto rescanLines
        = [&] { return m_zonvira->lines().filter(QStringLiteral("(MIDI devices read anew;")); };
    QVERIFY2(QTest::qWaitFor([&] { return !rescanLines().isEmpty(); }, kWaitMs),
             qPrintable(zonviraSaid()));
    qInfo("%s", qPrintable(rescanLines().constFirst()));
    QVERIFY(m_zonvira->stop());
}

// While a passage of 1500 notes is played at a steady pace, another program makes and removes
// 400 ports of names nothing in the run uses: every one of the 3000 messages reaches the synth,
// in order.
void AlsaDeviceChangesTest::portsMadeElsewhereDuringAPassageCostNoNote()
{
    constexpr int kNotes = 1500;
    constexpr int kPorts = 400;
    constexpr auto kNotePeriod = std::chrono::microseconds(5000); // a Note On and its Note Off
    constexpr auto kChurnStart = std::chrono::milliseconds(1000);
    constexpr auto kPortPeriod = std::chrono::microseconds(10000); // one made and removed

    // Everything made before the timed part: the messages, their bytes, the ports' names, the
    // clients. The synth's queue has the sequencer's most room, so that it never loses one.
    QList<QByteArray> played;
    QStringList playedHex;
    for (int i = 0; i < kNotes; ++i) {
        const int note = i % 128;
        const int velocity = 1 + i / 128; // no two notes alike
        played << message(0x90, note, velocity) << message(0x80, note, velocity);
        playedHex << hex(played[played.size() - 2]) << hex(played.back());
    }
    QStringList portNames;
    for (int i = 0; i < kPorts; ++i)
        portNames << QStringLiteral("Bystander %1").arg(i);
    alsatest::SequencerSynth synth(kSynth, 2000);
    QVERIFY2(synth.error().isEmpty(), qPrintable(synth.error()));
    alsatest::SequencerClient bystander(QStringLiteral("Zonvira Test Bystander"));
    QVERIFY2(bystander.error().isEmpty(), qPrintable(bystander.error()));
    alsatest::RawMidiWriter keyboard(0);
    startRun({ QStringLiteral("--headless"), QStringLiteral("--quiet"), QStringLiteral("--input"),
               kKeyboard, QStringLiteral("--output"), kSynth },
             1);
    if (QTest::currentTestFailed())
        return;
    const qsizetype linesBefore = m_zonvira->lines().size();

    std::atomic<int> playing{ 2 };
    QString playError;
    QString churnError;
    qint64 playedMs = 0;
    qint64 churnMs = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    std::thread player([&] {
        for (int i = 0; i < playedHex.size() && playError.isEmpty(); ++i) {
            std::this_thread::sleep_until(start + kNotePeriod * i / 2);
            playError = keyboard.write(playedHex[i]);
        }
        playedMs = since();
        --playing;
    });
    std::thread churn([&] {
        for (int i = 0; i < kPorts && churnError.isEmpty(); ++i) {
            std::this_thread::sleep_until(start + kChurnStart + kPortPeriod * i);
            const int port = bystander.addSourcePort(portNames[i]);
            std::this_thread::sleep_until(start + kChurnStart + kPortPeriod * i + kPortPeriod / 2);
            if (port < 0 || !bystander.deletePort(port))
                churnError = bystander.error();
        }
        churnMs = since() - std::chrono::milliseconds(kChurnStart).count();
        --playing;
    });
    // The event loop runs meanwhile, so that zonvira's lines are taken in as they come.
    const bool finished = QTest::qWaitFor([&] { return playing == 0; }, 5 * kWaitMs);
    player.join();
    churn.join();
    QVERIFY(finished);
    QCOMPARE(playError, QString());
    QCOMPARE(churnError, QString());

    // Until all has come, or nothing more has for a few seconds.
    QElapsedTimer idle;
    idle.start();
    qsizetype last = synth.count();
    static_cast<void>(QTest::qWaitFor(
        [&] {
            const qsizetype now = synth.count();
            if (now != last) {
                last = now;
                idle.restart();
            }
            return now >= played.size() || idle.elapsed() > 5000;
        },
        5 * kWaitMs));
    const QList<QByteArray> heard = synth.messages();
    const bool allCame = heard.size() >= played.size();
    const QStringList said = m_zonvira->lines().mid(linesBefore);
    qInfo("%d notes played in %lld ms while %d ports came and went in %lld ms; the synth heard "
          "%d of %d messages%s (its queue overflowed %d times); zonvira said %d lines, %d of "
          "them on devices read anew",
          kNotes, playedMs, kPorts, churnMs, int(heard.size()), int(played.size()),
          allCame ? "" : " and nothing more for 5 s", synth.overflows(), int(said.size()),
          int(said.filter(QStringLiteral("MIDI devices read anew")).size()));
    qsizetype firstDifference = 0;
    while (firstDifference < heard.size() && firstDifference < played.size()
           && heard[firstDifference] == played[firstDifference])
        ++firstDifference;
    QVERIFY2(heard == played,
             qPrintable(QStringLiteral("the first %1 arrived as played; then, of the played %2 "
                                       "the synth heard %3\nzonvira said: %4")
                            .arg(firstDifference)
                            .arg(hexList(played.mid(firstDifference, 4)),
                                 hexList(heard.mid(firstDifference, 4)),
                                 said.mid(0, 20).join(QStringLiteral(" | ")))));
    QCOMPARE(synth.overflows(), 0);
    QVERIFY(m_zonvira->stop());
}

int main(int argc, char **argv)
{
    if (const auto status = alsatest::cannotRunStatus())
        return *status;
    QCoreApplication app(argc, argv);
    AlsaDeviceChangesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AlsaDeviceChangesTest.moc"
