// What the sequencer cannot hold at once, while the real zonvira program routes without a
// window, each case beside the kernel's own route (a subscription made with aconnect) in the same
// run: a SysEx a program sends as one event, and an output port that hands what it gets to two
// readers of which one stops reading. What that route delivers, zonvira delivers too, and nothing
// on any input is lost after it. The synths, readers and the librarian are sequencer clients of
// this test (SequencerClient.h).
#include "AlsaTools.h"
#include "HeadlessProgram.h"
#include "SequencerClient.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

using alsatest::Subscription;

namespace {

constexpr int kWaitMs = alsatest::HeadlessProgram::kWaitMs;
const QString kSynth = QStringLiteral("Zonvira Test Synth");
const QString kControl = QStringLiteral("Zonvira Test Control");
const QString kLibrarian = QStringLiteral("Zonvira Test Librarian");
const QString kKeyboard = QStringLiteral("VirMIDI 0-1");

QByteArray sysexOf(int size)
{
    QByteArray sysex(1, char(0xF0));
    for (int i = 1; i < size - 1; ++i)
        sysex.append(char((i * 7) % 128));
    sysex.append(char(0xF7));
    return sysex;
}

// "CLIENT:PORT" of the sequencer port of the virtual raw MIDI device hw:0,`device`, or empty.
QString virmidiAddress(int device)
{
    const QString name = QStringLiteral("VirMIDI 0-%1").arg(device);
    for (const alsatest::SequencerPort &port : alsatest::sequencerPorts(nullptr)) {
        if (port.name.trimmed() == name)
            return QStringLiteral("%1:%2").arg(port.client).arg(port.port);
    }
    return {};
}

QByteArray note(int key)
{
    const char bytes[] = { char(0x90), char(key), 0x64 };
    return QByteArray(bytes, sizeof bytes);
}

} // namespace

class AlsaSequencerLimitsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        m_zonvira = std::make_unique<alsatest::HeadlessProgram>(QStringLiteral(ZONVIRA_BINARY),
                                                                m_config->path());
    }
    void cleanup()
    {
        m_zonvira.reset();
        m_config.reset();
    }

    // A librarian sends a dump as one sequencer event, of sizes up to what the kernel's pools
    // hold, between two notes played on another input: zonvira delivers the dump as whole as
    // the kernel's route does, and the note after it passes too.
    void dumpSentAsOneEventArrivesWholeAndInputsGoOn_data()
    {
        QTest::addColumn<int>("size");
        for (const int size : { 1000, 12000, 16000, 20000, 40000 })
            QTest::newRow(QByteArray::number(size).constData()) << size;
    }
    void dumpSentAsOneEventArrivesWholeAndInputsGoOn()
    {
        QFETCH(int, size);
        const QByteArray dump = sysexOf(size);
        alsatest::SequencerSynth synth(kSynth, 2000);
        alsatest::SequencerSynth control(kControl, 2000);
        alsatest::SequencerClient librarian(kLibrarian);
        const int port = librarian.addSourcePort(QStringLiteral("Librarian"));
        QVERIFY2(synth.error().isEmpty() && control.error().isEmpty() && port >= 0,
                 qPrintable(synth.error() + control.error() + librarian.error()));
        const Subscription kernelRoute(QStringLiteral("%1:%2").arg(librarian.clientId()).arg(port),
                                       control.address());
        QVERIFY2(kernelRoute.error().isEmpty(), qPrintable(kernelRoute.error()));
        m_zonvira->start({ QStringLiteral("--headless"), QStringLiteral("--quiet"),
                           QStringLiteral("--input"), QStringLiteral("Librarian"),
                           QStringLiteral("--input"), kKeyboard, QStringLiteral("--output"),
                           kSynth });
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return m_zonvira->lines().filter(QStringLiteral("Opened")).size() == 3; },
                kWaitMs),
            qPrintable(m_zonvira->lines().join(u'\n') + m_zonvira->errors()));

        QCOMPARE(alsatest::sendToVirmidi(1, QStringLiteral("90 3C 64")), QString());
        QVERIFY(QTest::qWaitFor([&] { return synth.count() == 1; }, kWaitMs));
        QVERIFY2(librarian.sendSysex(port, dump), qPrintable(librarian.error()));
        QVERIFY(QTest::qWaitFor([&] { return control.sysex().size() >= dump.size(); }, kWaitMs));
        QCOMPARE(alsatest::sendToVirmidi(1, QStringLiteral("90 3E 64")), QString());
        const bool whole = QTest::qWaitFor(
            [&] { return synth.count() == 2 && synth.sysex().size() >= dump.size(); }, kWaitMs);
        qInfo("%d bytes: the kernel's route delivered %d, zonvira %d, and %d of 2 notes", size,
              int(control.sysex().size()), int(synth.sysex().size()), int(synth.count()));
        QVERIFY2(whole, qPrintable(m_zonvira->lines().join(u'\n')));
        QVERIFY(control.sysex() == dump);
        QVERIFY(synth.sysex() == dump);
        QCOMPARE(synth.messages(), QList<QByteArray>({ note(0x3C), note(0x3E) }));
        QVERIFY(m_zonvira->stop());
    }

    // A device dumps 64 KB of SysEx far faster than a MIDI cable carries it (in 1 KB pieces 20 ms
    // apart, or all at once), and two notes follow 3 s later. Zonvira routes the device to Midi
    // Through, whose reader reads all the time; the kernel's own route takes the same bytes to a
    // reader of its own. Zonvira's reader gets the dump as whole as the kernel route's, then both
    // notes, and no line says a message was not sent.
    void dumpFasterThanACableArrivesWholeAndNotesGoOn_data()
    {
        QTest::addColumn<int>("pieceBytes");
        QTest::addColumn<int>("pieceMs");
        QTest::newRow("1 KB every 20 ms") << 1024 << 20;
        QTest::newRow("all at once") << 65536 << 0;
    }
    void dumpFasterThanACableArrivesWholeAndNotesGoOn()
    {
        QFETCH(int, pieceBytes);
        QFETCH(int, pieceMs);
        const QByteArray dump = sysexOf(65536);
        alsatest::SequencerSynth reader(QStringLiteral("Zonvira Test Reader"), 200);
        alsatest::SequencerSynth control(kControl, 200);
        QVERIFY2(reader.error().isEmpty() && control.error().isEmpty(),
                 qPrintable(reader.error() + control.error()));
        const Subscription toReader(QStringLiteral("14:0"), reader.address());
        const Subscription kernelRoute(virmidiAddress(0), control.address());
        for (const Subscription *made : { &toReader, &kernelRoute })
            QVERIFY2(made->error().isEmpty(), qPrintable(made->error()));
        m_zonvira->start({ QStringLiteral("--headless"), QStringLiteral("--quiet"),
                           QStringLiteral("--input"), QStringLiteral("VirMIDI 0-0"),
                           QStringLiteral("--output"), QStringLiteral("Midi Through Port-0") });
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return m_zonvira->lines().filter(QStringLiteral("Opened")).size() == 2; },
                kWaitMs),
            qPrintable(m_zonvira->lines().join(u'\n') + m_zonvira->errors()));

        // The pieces are made before the timed part.
        QStringList pieces;
        for (qsizetype at = 0; at < dump.size(); at += pieceBytes)
            pieces.append(QString::fromLatin1(dump.mid(at, pieceBytes).toHex(' ')));
        alsatest::RawMidiWriter device(0);
        const auto start = std::chrono::steady_clock::now();
        for (qsizetype n = 0; n < pieces.size(); ++n) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(pieceMs * n));
            QCOMPARE(device.write(pieces[n]), QString());
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        QCOMPARE(device.write(QStringLiteral("90 3C 64 90 3E 64")), QString());
        const bool whole = QTest::qWaitFor(
            [&] {
                return control.count() == 2 && reader.count() == 2
                    && reader.sysex().size() >= control.sysex().size();
            },
            kWaitMs);
        const QStringList unsent = m_zonvira->lines().filter(QStringLiteral("not sent"));
        qInfo("the kernel's route delivered %d bytes and %d of 2 notes, zonvira %d bytes and %d of "
              "2 notes; zonvira said: %s",
              int(control.sysex().size()), int(control.count()), int(reader.sysex().size()),
              int(reader.count()), qPrintable(unsent.join(QStringLiteral(" | "))));
        QVERIFY2(whole, qPrintable(m_zonvira->lines().join(u'\n')));
        QVERIFY(control.sysex() == dump);
        QVERIFY(reader.sysex() == dump);
        QCOMPARE(reader.messages(), QList<QByteArray>({ note(0x3C), note(0x3E) }));
        QVERIFY2(unsent.isEmpty(), qPrintable(unsent.join(u'\n')));
        QVERIFY(m_zonvira->stop());
    }

    // Midi Through has two readers, and one of them stops for 4 s while 600 notes are played in
    // 3 s. Zonvira routes the keyboard to it on channel 5; the kernel's own route takes the same
    // notes there on their channel 0. The reader that reads gets each of zonvira's notes once, in
    // order, as it gets the kernel route's; zonvira says how many the stopped one missed.
    void readerThatStopsBesideOneThatReads()
    {
        alsatest::SequencerSynth reading(QStringLiteral("Zonvira Test Reader"), 200);
        alsatest::SequencerSynth stopped(QStringLiteral("Zonvira Test Stopped Reader"), 200);
        QVERIFY2(reading.error().isEmpty() && stopped.error().isEmpty(),
                 qPrintable(reading.error() + stopped.error()));
        const Subscription toReading(QStringLiteral("14:0"), reading.address());
        const Subscription toStopped(QStringLiteral("14:0"), stopped.address());
        const QString keyboardPort = virmidiAddress(0);
        QVERIFY(!keyboardPort.isEmpty());
        const Subscription kernelRoute(keyboardPort, QStringLiteral("14:0"));
        for (const Subscription *made : { &toReading, &toStopped, &kernelRoute })
            QVERIFY2(made->error().isEmpty(), qPrintable(made->error()));
        m_zonvira->start({ QStringLiteral("--headless"), QStringLiteral("--quiet"),
                           QStringLiteral("--input"), QStringLiteral("VirMIDI 0-0=5"),
                           QStringLiteral("--output"), QStringLiteral("Midi Through Port-0") });
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return m_zonvira->lines().filter(QStringLiteral("Opened")).size() == 2; },
                kWaitMs),
            qPrintable(m_zonvira->lines().join(u'\n') + m_zonvira->errors()));

        // 600 different notes, made before the timed part.
        QList<QByteArray> played;
        QList<QByteArray> forced;
        QStringList hex;
        for (int n = 0; n < 600; ++n) {
            const char bytes[] = { char(0x90), char(36 + n % 64), char(1 + n / 64) };
            played.append(QByteArray(bytes, sizeof bytes));
            forced.append(played.back());
            forced.back()[0] = char(0x95);
            hex.append(QString::fromLatin1(played.back().toHex(' ')));
        }
        alsatest::RawMidiWriter keyboard(0);
        stopped.setReading(false);
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < 600; ++n) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(5 * n));
            QCOMPARE(keyboard.write(hex[n]), QString());
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds(4000));
        stopped.setReading(true);
        const auto onChannel = [](const QList<QByteArray> &messages, char status) {
            QList<QByteArray> on;
            for (const QByteArray &message : messages) {
                if (message[0] == status)
                    on.append(message);
            }
            return on;
        };
        QVERIFY(QTest::qWaitFor([&] { return reading.count() >= 1200; }, kWaitMs));
        QTest::qWait(300); // anything sent once more would have come by now
        const QList<QByteArray> got = reading.messages();
        const QStringList missed = m_zonvira->lines().filter(QStringLiteral("missed by a reader"));
        qInfo("the reader that reads got %d of zonvira's and %d of the kernel route's; the stopped "
              "one got %d in all; zonvira said: %s",
              int(onChannel(got, char(0x95)).size()), int(onChannel(got, char(0x90)).size()),
              int(stopped.count()), qPrintable(missed.join(QStringLiteral(" | "))));
        QCOMPARE(onChannel(got, char(0x90)), played);
        QCOMPARE(onChannel(got, char(0x95)), forced);
        QVERIFY(!missed.isEmpty());
        QVERIFY(m_zonvira->stop());
    }

private:
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<alsatest::HeadlessProgram> m_zonvira;
};

int main(int argc, char **argv)
{
    if (const auto status = alsatest::cannotRunStatus())
        return *status;
    QCoreApplication app(argc, argv);
    AlsaSequencerLimitsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AlsaSequencerLimitsTest.moc"
