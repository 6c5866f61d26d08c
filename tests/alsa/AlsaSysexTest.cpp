// SysEx from programs and devices while the real zonvira program routes without a window, each
// beside the kernel's own route (a subscription made with aconnect) in the same run: what that
// route delivers, zonvira delivers too, and nothing on any input is lost after it. The synths
// and the librarian are sequencer clients of this test (SequencerClient.h).
#include "AlsaTools.h"
#include "HeadlessProgram.h"
#include "SequencerClient.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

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

QByteArray note(int key)
{
    const char bytes[] = { char(0x90), char(key), 0x64 };
    return QByteArray(bytes, sizeof bytes);
}

} // namespace

class AlsaSysexTest : public QObject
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
        QCOMPARE(QProcess::execute(QStringLiteral("aconnect"),
                                   { QStringLiteral("%1:%2").arg(librarian.clientId()).arg(port),
                                     kControl + QStringLiteral(":0") }),
                 0);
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

private:
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<alsatest::HeadlessProgram> m_zonvira;
};

int main(int argc, char **argv)
{
    if (const auto status = alsatest::cannotRunStatus())
        return *status;
    QCoreApplication app(argc, argv);
    AlsaSysexTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AlsaSysexTest.moc"
