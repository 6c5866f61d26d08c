// Zonvira's own ports, which other programs connect to, while the real zonvira program routes
// without a window: "Zonvira In" played into by a program and merged with a keyboard into
// "Zonvira Out", which a recorder reads. The recorder, the player and their subscriptions are the
// test's own (SequencerClient.h, aconnect).
#include "AlsaTools.h"
#include "HeadlessProgram.h"
#include "SequencerClient.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

using alsatest::Subscription;

namespace {

constexpr int kWaitMs = alsatest::HeadlessProgram::kWaitMs;
const QString kOut = QStringLiteral("Zonvira Out");
const QString kIn = QStringLiteral("Zonvira In");

QByteArray message(int status, int data1, int data2)
{
    const char bytes[] = { char(status), char(data1), char(data2) };
    return QByteArray(bytes, sizeof bytes);
}

// "CLIENT:PORT" of every port named `name` (trailing blanks aside), in client order.
QStringList addressesOf(const QString &name)
{
    QStringList found;
    for (const alsatest::SequencerPort &port : alsatest::sequencerPorts(nullptr)) {
        if (port.name.trimmed() == name)
            found.append(QStringLiteral("%1:%2").arg(port.client).arg(port.port));
    }
    return found;
}

// A headless zonvira with its own preferences, and what it needs to be reached.
struct Run
{
    QTemporaryDir config;
    alsatest::HeadlessProgram zonvira{ QStringLiteral(ZONVIRA_BINARY), config.path() };

    // Starts it routing `inputs` to `output` and waits until every stream opened.
    bool start(const QStringList &inputs, const QString &output)
    {
        QStringList arguments{ QStringLiteral("--headless"), QStringLiteral("--quiet") };
        for (const QString &input : inputs)
            arguments << QStringLiteral("--input") << input;
        arguments << QStringLiteral("--output") << output;
        zonvira.start(arguments);
        const auto opened = [&] {
            return zonvira.lines().filter(QStringLiteral("with error 0")).size()
                == inputs.size() + 1;
        };
        return QTest::qWaitFor(opened, kWaitMs);
    }
    QString said() { return zonvira.lines().join(u'\n') + zonvira.errors(); }
};

} // namespace

class AlsaVirtualPortsTest : public QObject
{
    Q_OBJECT

private slots:
    // --list shows each port once, as an input and an output, though PortMidi lists them too.
    void listNamesTheOwnPortsOnce()
    {
        Run run;
        QVERIFY(run.zonvira.run({ QStringLiteral("--list") }));
        const QStringList lines = run.zonvira.lines();
        QCOMPARE(lines.filter(QStringLiteral("Zonvira")),
                 QStringList({ QStringLiteral("input         Zonvira In"),
                               QStringLiteral("output        Zonvira Out") }));
        QVERIFY(lines.contains(QStringLiteral("input         VirMIDI 0-0")));
    }

    // A keyboard (VirMIDI) and a program playing into Zonvira In are merged into Zonvira Out,
    // which a recorder reads; at SIGTERM the notes still held are released there.
    void keyboardAndProgramMergedIntoZonviraOut()
    {
        alsatest::SequencerSynth recorder(QStringLiteral("Zonvira Test Recorder"), 200);
        alsatest::SequencerClient player(QStringLiteral("Zonvira Test Player"));
        const int playerPort = player.addSourcePort(QStringLiteral("Player"));
        QVERIFY2(recorder.error().isEmpty() && playerPort >= 0,
                 qPrintable(recorder.error() + player.error()));
        Run run;
        QVERIFY2(run.start({ QStringLiteral("VirMIDI 0-0"), kIn }, kOut), qPrintable(run.said()));
        const QStringList outs = addressesOf(kOut);
        const QStringList ins = addressesOf(kIn);
        QCOMPARE(outs.size(), 1);
        QCOMPARE(ins.size(), 1);
        const Subscription reading(outs[0], recorder.address());
        const Subscription playing(QStringLiteral("%1:%2").arg(player.clientId()).arg(playerPort),
                                   ins[0]);
        QVERIFY2(reading.error().isEmpty() && playing.error().isEmpty(),
                 qPrintable(reading.error() + playing.error()));

        QCOMPARE(alsatest::sendToVirmidi(0, QStringLiteral("90 3C 64")), QString());
        QVERIFY(player.send(playerPort, message(0x91, 0x40, 0x50)));
        QVERIFY2(QTest::qWaitFor([&] { return recorder.count() == 2; }, kWaitMs),
                 qPrintable(run.said()));
        QList<QByteArray> heard = recorder.messages();
        QVERIFY(heard.contains(message(0x90, 0x3C, 0x64)));
        QVERIFY(heard.contains(message(0x91, 0x40, 0x50)));

        QVERIFY(run.zonvira.stop());
        QVERIFY(QTest::qWaitFor([&] { return recorder.count() == 4; }, kWaitMs));
        heard = recorder.messages().mid(2);
        QVERIFY2(heard.contains(message(0x90, 0x3C, 0x00)), heard.join(' ').toHex(' '));
        QVERIFY2(heard.contains(message(0x91, 0x40, 0x00)), heard.join(' ').toHex(' '));
    }

    // A recorder that stops reading for 4 s while 400 notes come: Zonvira Out waits for it as for
    // any busy receiver, and once it reads again it gets what is played from then on.
    void readerThatStopsGetsNewNotesOnceItReadsAgain()
    {
        alsatest::SequencerSynth recorder(QStringLiteral("Zonvira Test Recorder"), 200);
        alsatest::SequencerClient player(QStringLiteral("Zonvira Test Player"));
        const int playerPort = player.addSourcePort(QStringLiteral("Player"));
        QVERIFY2(recorder.error().isEmpty() && playerPort >= 0,
                 qPrintable(recorder.error() + player.error()));
        Run run;
        QVERIFY2(run.start({ kIn }, kOut), qPrintable(run.said()));
        const Subscription reading(addressesOf(kOut).value(0), recorder.address());
        const Subscription playing(QStringLiteral("%1:%2").arg(player.clientId()).arg(playerPort),
                                   addressesOf(kIn).value(0));
        QVERIFY2(reading.error().isEmpty() && playing.error().isEmpty(),
                 qPrintable(reading.error() + playing.error()));

        recorder.setReading(false);
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < 400; ++n) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(5 * n));
            QVERIFY(player.send(playerPort, message(0x90, 36 + n % 48, 1 + n / 48)));
        }
        std::this_thread::sleep_until(start + std::chrono::seconds(4));
        QVERIFY(run.zonvira.running());
        recorder.setReading(true);
        QTest::qWait(1000); // what waited for it goes out first
        const qsizetype before = recorder.count();
        const QList<QByteArray> fresh
            = { message(0x9F, 0x10, 0x7F), message(0x9F, 0x11, 0x7F), message(0x9F, 0x12, 0x7F) };
        for (const QByteArray &note : fresh)
            QVERIFY(player.send(playerPort, note));
        const auto heardFresh = [&] {
            const QList<QByteArray> heard = recorder.messages().mid(before);
            return std::all_of(fresh.cbegin(), fresh.cend(),
                               [&heard](const QByteArray &note) { return heard.contains(note); });
        };
        QVERIFY2(QTest::qWaitFor(heardFresh, kWaitMs),
                 qPrintable(run.said()
                            + QStringLiteral("\nrecorder got %1, overflowed %2")
                                  .arg(recorder.count())
                                  .arg(recorder.overflows())));
        qInfo("the recorder got %d of 400 notes played while it did not read; its queue "
              "overflowed %d times",
              int(before), recorder.overflows());
        QVERIFY(run.zonvira.stop());
    }

    // A second zonvira gets a client of the same name with a number of its own, and each routes
    // its own ports: what is played into the first's Zonvira In leaves only the first's
    // Zonvira Out.
    void secondZonviraRoutesItsOwnPorts()
    {
        alsatest::SequencerSynth first(QStringLiteral("Zonvira Test First"), 200);
        alsatest::SequencerSynth second(QStringLiteral("Zonvira Test Second"), 200);
        alsatest::SequencerClient player(QStringLiteral("Zonvira Test Player"));
        const int playerPort = player.addSourcePort(QStringLiteral("Player"));
        QVERIFY(first.error().isEmpty() && second.error().isEmpty() && playerPort >= 0);
        Run one;
        QVERIFY2(one.start({ kIn }, kOut), qPrintable(one.said()));
        const QStringList oneOut = addressesOf(kOut);
        Run two;
        QVERIFY2(two.start({ kIn }, kOut), qPrintable(two.said()));
        const QStringList outs = addressesOf(kOut);
        const QStringList ins = addressesOf(kIn);
        QCOMPARE(outs.size(), 2);
        QCOMPARE(ins.size(), 2);
        QVERIFY(outs[0].section(u':', 0, 0) != outs[1].section(u':', 0, 0));
        const int firstIndex = static_cast<int>(outs.indexOf(oneOut.value(0)));
        QVERIFY(firstIndex >= 0);
        const Subscription toFirst(outs[firstIndex], first.address());
        const Subscription toSecond(outs[1 - firstIndex], second.address());
        const Subscription playing(QStringLiteral("%1:%2").arg(player.clientId()).arg(playerPort),
                                   ins[firstIndex]);
        for (const Subscription *made : { &toFirst, &toSecond, &playing })
            QVERIFY2(made->error().isEmpty(), qPrintable(made->error()));

        QVERIFY(player.send(playerPort, message(0x90, 0x3C, 0x64)));
        QVERIFY(QTest::qWaitFor([&] { return first.count() == 1; }, kWaitMs));
        QTest::qWait(300);
        QCOMPARE(second.count(), 0);
        QVERIFY(one.zonvira.stop());
        QVERIFY(two.zonvira.stop());
    }
};

int main(int argc, char **argv)
{
    if (const auto status = alsatest::cannotRunStatus())
        return *status;
    QCoreApplication app(argc, argv);
    AlsaVirtualPortsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AlsaVirtualPortsTest.moc"
