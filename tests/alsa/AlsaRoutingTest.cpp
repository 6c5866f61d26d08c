// The program's real code with the real PortMidi on a real ALSA sequencer: device discovery,
// routing from virtual raw MIDI ports into Midi Through, recovery from an input overflow, the
// on-screen keys, the device choices kept across a restart and a long SysEx beside another input.
// Messages go in with amidi on "VirMIDI 0-N" (hw:0,N); what leaves through Midi Through, the
// run's output, is read back with aseqdump.
#include "AlsaTools.h"

#include "engine/PumpStepper.h"
#include "platform/linux/SequencerDescriptors.h"
#include "ui/MidiPushbutton.h"
#include "ui/Window1.h"

#include <portmidi.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace zonvira;
using alsatest::sendToVirmidi;

namespace {

// Generous: the guest is emulated (messages take milliseconds there). Only a broken program
// waits this long, and it waits it once per check: the checks wait for a count, then compare.
constexpr int kWaitMs = 30000;
const QString kThrough = QStringLiteral("Midi Through Port-0");

} // namespace

// Runs `statement` (a helper with QtTest checks) and leaves the test function if it failed.
#define CHECKED(statement)                                                                         \
    do {                                                                                           \
        statement;                                                                                 \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

class AlsaRoutingTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void discoveryListsTheSequencerPortsInPortMidiOrder();
    void midiThreadSleepsOnTheSequencer();
    void twoInputsMergeWithOneChannelForced();
    void clockAndSysExPassUnchanged();
    void burstAtOneInstantArrivesWhole();
    void keyPlaysOnTheChannelOfTheChField();
    void devicesChosenBeforeARestartAreTickedAgain();
    void longSysExStaysWholeWhileAnotherInputWaits();

private:
    // The exact text of the list row whose name, trailing spaces aside, is `name`.
    void rowName(QTableWidget *list, const QString &name, QString *exact);
    // Ticks the inputs (name, channel text) and the output as a user would; `openLog` gets
    // the status lines Start is to show for them.
    void tickDevices(const QList<QPair<QString, QString>> &inputs, const QString &output,
                     QStringList *openLog);
    // Ticks the inputs (name, channel text) and the output as a user would, starts
    // Midi Through's monitor, presses Start and checks that every stream opened.
    void startRun(const QList<QPair<QString, QString>> &inputs, const QString &output);
    QStringList logLinesFrom(int first) const;
    // What Midi Through passed on, once it is at least `count` events (or the wait ran out).
    QStringList throughEvents(qsizetype count);

    PumpStepper m_ticks;
    std::unique_ptr<Window1> m_window;
    std::unique_ptr<alsatest::SequencerMonitor> m_through;
    int m_firstEventLine = 0;
};

void AlsaRoutingTest::init()
{
    m_window = std::make_unique<Window1>();
}

void AlsaRoutingTest::cleanup()
{
    if (m_window && m_window->isRunning)
        m_window->PushButtonStop()->click();
    m_window.reset();
    m_through.reset();
}

void AlsaRoutingTest::rowName(QTableWidget *list, const QString &name, QString *exact)
{
    for (int row = 0; row < list->rowCount(); ++row) {
        const QString text = list->item(row, 0)->text();
        if (text.trimmed() == name) {
            *exact = text;
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no row named ") + name));
}

void AlsaRoutingTest::tickDevices(const QList<QPair<QString, QString>> &inputs,
                                  const QString &output, QStringList *openLog)
{
    QTableWidget *inputList = m_window->ListboxInputDevices();
    QTableWidget *outputList = m_window->ListboxOutputDevices();
    QStringList &expectedLog = *openLog;

    QString outputName;
    CHECKED(rowName(outputList, output, &outputName));
    for (int row = 0; row < outputList->rowCount(); ++row) {
        if (outputList->item(row, 0)->text() == outputName)
            outputList->item(row, 0)->setCheckState(Qt::Checked);
    }
    expectedLog << QStringLiteral("Opened output %1 with error 0").arg(outputName);

    for (const auto &[name, channel] : inputs) {
        QString exact;
        CHECKED(rowName(inputList, name, &exact));
        for (int row = 0; row < inputList->rowCount(); ++row) {
            if (inputList->item(row, 0)->text() == exact) {
                inputList->item(row, 1)->setText(channel);
                inputList->item(row, 0)->setCheckState(Qt::Checked);
            }
        }
        expectedLog << QStringLiteral("Opened input %1 with error 0").arg(exact);
    }
}

void AlsaRoutingTest::startRun(const QList<QPair<QString, QString>> &inputs, const QString &output)
{
    QStringList expectedLog;
    CHECKED(tickDevices(inputs, output, &expectedLog));

    m_through = std::make_unique<alsatest::SequencerMonitor>(QStringLiteral("14:0"));
    const QString error = m_through->start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The monitor's own port is a device that came: the window reads the devices anew, which
    // while stopped writes nothing in the log.
    QTest::qWait(500);

    const int before = m_window->statusLog()->count();
    m_window->PushButtonStart()->click();
    QVERIFY(m_window->isRunning);
    QCOMPARE(logLinesFrom(before), expectedLog);
    m_firstEventLine = m_window->statusLog()->count();
}

QStringList AlsaRoutingTest::logLinesFrom(int first) const
{
    QStringList lines;
    for (int row = first; row < m_window->statusLog()->count(); ++row)
        lines << m_window->statusLog()->line(row);
    return lines;
}

QStringList AlsaRoutingTest::throughEvents(qsizetype count)
{
    return m_through->waitForEvents(count, kWaitMs);
}

// PortMidi's sequencer client is found, so that a run's MIDI thread sleeps until input arrives
// rather than waking every millisecond to look; the other tests here then run that way.
void AlsaRoutingTest::midiThreadSleepsOnTheSequencer()
{
    QCOMPARE(Pm_CountDevices() > 0, true);
    // The test's own sequencer client (AlsaTools) is one of them too.
    QVERIFY(!zonvira::alsaSequencerDescriptors().empty());
}

void AlsaRoutingTest::discoveryListsTheSequencerPortsInPortMidiOrder()
{
    // What the real library found when it was initialised ...
    QStringList pmNames;
    QList<bool> pmInput, pmOutput;
    for (int id = 0; id < Pm_CountDevices(); ++id) {
        const PmDeviceInfo *info = Pm_GetDeviceInfo(id);
        QVERIFY(info);
        pmNames << QString::fromUtf8(info->name);
        pmInput << (info->input != 0);
        pmOutput << (info->output != 0);
    }
    // ... is what the window's inventory holds, id for id, but for the window's own ports
    // (the only ones of these names in the guest), which come last, once each ...
    QStringList shownNames;
    QList<bool> shownInput, shownOutput;
    for (int id = 0; id < pmNames.size(); ++id) {
        if (pmNames[id] == QLatin1String("Zonvira In")
            || pmNames[id] == QLatin1String("Zonvira Out"))
            continue;
        shownNames << pmNames[id];
        shownInput << pmInput[id];
        shownOutput << pmOutput[id];
    }
    QCOMPARE(shownNames.size(), pmNames.size() - 2);
    shownNames << QStringLiteral("Zonvira In") << QStringLiteral("Zonvira Out");
    shownInput << true << false;
    shownOutput << false << true;
    QCOMPARE(m_window->midiDeviceNames, shownNames);
    QCOMPARE(m_window->MidiDeviceHasInput, shownInput);
    QCOMPARE(m_window->MidiDeviceHasOutput, shownOutput);

    // ... and what the kernel lists: every port by its full name, an output entry for one that
    // can be written to, then an input entry for one that can be read from.
    QString error;
    const auto ports = alsatest::sequencerPorts(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList seqNames;
    QList<bool> seqInput, seqOutput;
    for (const auto &port : ports) {
        if (port.writable) {
            seqNames << port.name;
            seqInput << false;
            seqOutput << true;
        }
        if (port.readable) {
            seqNames << port.name;
            seqInput << true;
            seqOutput << false;
        }
    }
    QCOMPARE(pmNames, seqNames);
    QCOMPARE(pmInput, seqInput);
    QCOMPARE(pmOutput, seqOutput);
    // The guest's ports, and ours whose name ends in blanks, are among them, blanks kept.
    QVERIFY(seqNames.contains(QStringLiteral("VirMIDI 0-1")));
    QVERIFY(seqNames.contains(kThrough));
    QCOMPARE(seqNames.count(QString::fromLatin1(alsatest::PaddedNamePort::kName)), 2);

    // The lists show the inputs and the outputs in that order, none ticked.
    QStringList inputRows, outputRows;
    for (int id = 0; id < shownNames.size(); ++id) {
        if (shownInput[id])
            inputRows << shownNames[id];
        if (shownOutput[id])
            outputRows << shownNames[id];
    }
    const auto rows = [](const QTableWidget *list) {
        QStringList names;
        for (int row = 0; row < list->rowCount(); ++row) {
            names << list->item(row, 0)->text();
            if (list->item(row, 0)->checkState() != Qt::Unchecked)
                names.last() += QStringLiteral(" (ticked)");
        }
        return names;
    };
    QCOMPARE(rows(m_window->ListboxInputDevices()), inputRows);
    QCOMPARE(rows(m_window->ListboxOutputDevices()), outputRows);
}

void AlsaRoutingTest::twoInputsMergeWithOneChannelForced()
{
    CHECKED(startRun({ { QStringLiteral("VirMIDI 0-0"), QStringLiteral("3") },
                       { QStringLiteral("VirMIDI 0-1"), QString() } },
                     kThrough));
    const QString forced = m_window->prefsMidiInputDevicesName.value(0);
    const QString plain = m_window->prefsMidiInputDevicesName.value(1);

    // Channels 1, 10 and 16 (0, 9 and 15 on the wire) all leave on channel 4 (3 on the wire).
    QCOMPARE(sendToVirmidi(0, QStringLiteral("90 3C 64 B9 07 50 EF 00 40 85 3C 40")), QString());
    QStringList expected{ QStringLiteral("Note on 3, note 60, velocity 100"),
                          QStringLiteral("Control change 3, controller 7, value 80"),
                          QStringLiteral("Pitch bend 3, value 0"),
                          QStringLiteral("Note off 3, note 60, velocity 64") };
    QCOMPARE(throughEvents(expected.size()), expected);

    // The other input keeps every message's own channel.
    QCOMPARE(sendToVirmidi(1, QStringLiteral("91 40 70 BA 0A 20 EF 7F 7F")), QString());
    expected << QStringLiteral("Note on 1, note 64, velocity 112")
             << QStringLiteral("Control change 10, controller 10, value 32")
             << QStringLiteral("Pitch bend 15, value 8191");
    QCOMPARE(throughEvents(expected.size()), expected);

    // The log shows each message once, as it arrived.
    const QStringList log{ alsatest::eventLogLine(0, forced, 0x90, 60, 100),
                           alsatest::eventLogLine(0, forced, 0xB9, 7, 80),
                           alsatest::eventLogLine(0, forced, 0xEF, 0, 64),
                           alsatest::eventLogLine(0, forced, 0x85, 60, 64),
                           alsatest::eventLogLine(1, plain, 0x91, 64, 112),
                           alsatest::eventLogLine(1, plain, 0xBA, 10, 32),
                           alsatest::eventLogLine(1, plain, 0xEF, 127, 127) };
    QCOMPARE(logLinesFrom(m_firstEventLine), log);
}

void AlsaRoutingTest::clockAndSysExPassUnchanged()
{
    CHECKED(startRun({ { QStringLiteral("VirMIDI 0-0"), QStringLiteral("3") } }, kThrough));
    const QString forced = m_window->prefsMidiInputDevicesName.value(0);

    // A note after the SysEx shows the channel is still forced once the SysEx is through.
    QCOMPARE(sendToVirmidi(0, QStringLiteral("F8 F0 7E 7F 09 01 F7 92 3C 64")), QString());
    const QStringList expected{ QStringLiteral("Clock"),
                                QStringLiteral("System exclusive F0 7E 7F 09 01 F7"),
                                QStringLiteral("Note on 3, note 60, velocity 100") };
    QCOMPARE(throughEvents(expected.size()), expected);

    // One line per event read: the SysEx comes as two words, F0 7E 7F 09 and 01 F7.
    const QStringList log{ alsatest::eventLogLine(0, forced, 0xF8, 0, 0),
                           alsatest::eventLogLine(0, forced, 0xF0, 0x7E, 0x7F),
                           alsatest::eventLogLine(0, forced, 0x01, 0xF7, 0),
                           alsatest::eventLogLine(0, forced, 0x92, 60, 100) };
    QCOMPARE(logLinesFrom(m_firstEventLine), log);
}

void AlsaRoutingTest::burstAtOneInstantArrivesWhole()
{
    // The pump passes only at ticks of the take period here, not on the MIDI thread, which
    // would drain the burst as it comes.
    m_window.reset(); // PortMidi ends with the window's session before the next one starts it
    m_window = std::make_unique<Window1>(m_ticks.driver());
    QTimer ticks;
    ticks.setInterval(RunSession::kTakePeriod);
    connect(&ticks, &QTimer::timeout, this, [this] {
        m_ticks.pass();
        m_window->session().deliver(); // what this pass moved is in the log at once
    });
    ticks.start();
    CHECKED(startRun({ { QStringLiteral("VirMIDI 0-0"), QStringLiteral("3") } }, kThrough));

    // 150 distinct notes in one amidi call. The event pump cannot run while amidi does (the
    // test is blocked in it, not in the event loop), so all 150 wait in the kernel's sequencer
    // FIFO (200 cells) until the next tick moves them into the input's queue at once: the queue
    // holds them all (one of 100 would have lost 50).
    constexpr int kBurst = 150;
    QStringList burstHex, burstSeen;
    for (int i = 0; i < kBurst; ++i) {
        const int note = i % 128, velocity = 1 + i / 128;
        burstHex << QStringLiteral("90 %1 %2")
                        .arg(note, 2, 16, QChar(u'0'))
                        .arg(velocity, 2, 16, QChar(u'0'));
        burstSeen << QStringLiteral("Note on 3, note %1, velocity %2").arg(note).arg(velocity);
    }
    QCOMPARE(sendToVirmidi(0, burstHex.join(u' ')), QString());
    QVERIFY(QTest::qWaitFor([&] { return m_window->statusLog()->count() > m_firstEventLine; },
                            kWaitMs));
    QCOMPARE(m_window->statusLog()->count() - m_firstEventLine, kBurst);

    // A later message gets through as well.
    QCOMPARE(sendToVirmidi(0, QStringLiteral("B0 7B 00")), QString());
    const QStringList expected = burstSeen
        << QStringLiteral("Control change 3, controller 123, value 0");
    QCOMPARE(throughEvents(expected.size()), expected);
    QCOMPARE(m_window->statusLog()->count() - m_firstEventLine, kBurst + 1);
    QCOMPARE(
        m_window->statusLog()->line(m_window->statusLog()->count() - 1),
        alsatest::eventLogLine(0, m_window->prefsMidiInputDevicesName.value(0), 0xB0, 0x7B, 0));
}

void AlsaRoutingTest::keyPlaysOnTheChannelOfTheChField()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->TabPanel1()->setCurrentIndex(1); // Virtual Keys
    m_window->TextFieldCh()->setText(QStringLiteral("2"));
    CHECKED(startRun({}, kThrough));

    MidiPushbutton *key = m_window->midiButtons[60];
    QTest::mousePress(key, Qt::LeftButton);
    QTest::mouseRelease(key, Qt::LeftButton);
    // 92 3C 7F, then 92 3C 00: aseqdump shows a Note On of velocity 0 as "Note off" without a
    // velocity, and a real Note Off (8x) with one.
    const QStringList expected{ QStringLiteral("Note on 2, note 60, velocity 127"),
                                QStringLiteral("Note off 2, note 60") };
    QCOMPARE(throughEvents(expected.size()), expected);
}

void AlsaRoutingTest::devicesChosenBeforeARestartAreTickedAgain()
{
    // A folder of this test's own: the second window can only find what the first one saved.
    QTemporaryDir config;
    QVERIFY(config.isValid());
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    const auto restoreConfig = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", previousConfig); });
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));

    m_window = std::make_unique<Window1>();
    QStringList openLog;
    CHECKED(tickDevices({ { QStringLiteral("VirMIDI 0-0"), QStringLiteral("3") },
                          { QStringLiteral("VirMIDI 0-1"), QString() } },
                        kThrough, &openLog));
    m_window->close(); // saves the choices
    QVERIFY(QFileInfo::exists(config.filePath(QStringLiteral("ZonviraPrefs"))));
    m_window.reset();

    m_window = std::make_unique<Window1>();
    const auto ticked = [](const QTableWidget *list) {
        QStringList rows;
        for (int row = 0; row < list->rowCount(); ++row) {
            if (list->item(row, 0)->checkState() == Qt::Checked)
                rows << list->item(row, 0)->text()
                        + (list->columnCount() > 1
                               ? QStringLiteral(" [%1]").arg(list->item(row, 1)->text())
                               : QString());
        }
        return rows;
    };
    QCOMPARE(ticked(m_window->ListboxInputDevices()),
             QStringList({ QStringLiteral("VirMIDI 0-0 [3]"), QStringLiteral("VirMIDI 0-1 []") }));
    QCOMPARE(ticked(m_window->ListboxOutputDevices()), QStringList{ kThrough });

    // The restored choices open the same real ports.
    const int before = m_window->statusLog()->count();
    m_window->PushButtonStart()->click();
    QCOMPARE(logLinesFrom(before), openLog);
}

void AlsaRoutingTest::longSysExStaysWholeWhileAnotherInputWaits()
{
    // The note's input is the first one: read simply in list order, its note would be written
    // into the middle of the SysEx, and PortMidi would drop both.
    CHECKED(startRun({ { QStringLiteral("VirMIDI 0-0"), QString() },
                       { QStringLiteral("VirMIDI 0-1"), QString() } },
                     kThrough));
    const auto hexBytes = [](int count, int step) {
        QStringList bytes;
        for (int i = 0; i < count; ++i)
            bytes << QStringLiteral("%1").arg(i * step % 128, 2, 16, QChar(u'0')).toUpper();
        return bytes;
    };
    const QStringList head = QStringList{ QStringLiteral("F0") } + hexBytes(300, 1);
    const QStringList tail = hexBytes(100, 7) << QStringLiteral("F7");

    // The kernel passes on the first 256 bytes of the head as one event (64 words for us) and
    // keeps the other 45 until more bytes come through the same open device.
    alsatest::RawMidiWriter sysexInput(1);
    QCOMPARE(sysexInput.write(head.join(u' ')), QString());
    QVERIFY(QTest::qWaitFor([&] { return m_window->statusLog()->count() - m_firstEventLine >= 64; },
                            kWaitMs));
    QCOMPARE(m_window->statusLog()->count() - m_firstEventLine, 64);

    // The SysEx is now in progress on the output. The event loop does not run again until
    // both the note and the tail wait in the kernel, the note first: the next tick meets them
    // together, and no tick passes meanwhile that could end the SysEx early.
    QCOMPARE(sendToVirmidi(0, QStringLiteral("90 40 70")), QString());
    QCOMPARE(sysexInput.write(tail.join(u' ')), QString());

    const QStringList expected{ QStringLiteral("System exclusive ") + (head + tail).join(u' '),
                                QStringLiteral("Note on 0, note 64, velocity 112") };
    QCOMPARE(throughEvents(expected.size()), expected);
    // 64 + 37 words of SysEx (401 bytes after F0, and F7), then the note. The window takes them
    // in at its next take, up to 100 ms after the one that brought the 64.
    QVERIFY(QTest::qWaitFor(
        [&] { return m_window->statusLog()->count() - m_firstEventLine >= 102; }, kWaitMs));
    QCOMPARE(logLinesFrom(m_firstEventLine).size(), 102);
    QCOMPARE(
        logLinesFrom(m_firstEventLine).constLast(),
        alsatest::eventLogLine(0, m_window->prefsMidiInputDevicesName.value(0), 0x90, 0x40, 0x70));
}

int main(int argc, char **argv)
{
    if (const auto status = alsatest::cannotRunStatus())
        return *status;
    QApplication app(argc, argv);
    // The windows' preferences live and die with the run, never in the user's folder.
    const QTemporaryDir config;
    if (!config.isValid()) {
        std::printf("FAIL: no temporary folder for the preferences\n");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // Made before PortMidi enumerates the devices, so that it is one of them.
    const alsatest::PaddedNamePort paddedPort;
    if (!paddedPort.error().isEmpty()) {
        std::printf("FAIL: %s\n", qPrintable(paddedPort.error()));
        return 1;
    }
    AlsaRoutingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AlsaRoutingTest.moc"
