// Devices that come and go under the simulated PortMidi, as they do under 217 on ALSA: ids are
// positions in the table of one initialisation, a vanished input goes quiet, a vanished output
// jams the shared output buffer, and only a new initialisation gives a clean start.

#include "SimTestSupport.h"

#include <QtTest>

using simtest::note;

namespace {

// Ports, in the order they were added.
constexpr int Keys = 0;
constexpr int Pads = 1;
constexpr int Synth = 2;
constexpr int Other = 3;

::PortMidiStream *openInput(int id)
{
    ::PortMidiStream *stream = nullptr;
    return Pm_OpenInput(&stream, id, nullptr, 0, nullptr, nullptr) == pmNoError ? stream : nullptr;
}

::PortMidiStream *openOutput(int id)
{
    ::PortMidiStream *stream = nullptr;
    return Pm_OpenOutput(&stream, id, nullptr, 0, nullptr, nullptr, 0) == pmNoError ? stream
                                                                                    : nullptr;
}

QStringList tableNames()
{
    QStringList names;
    for (int id = 0; id < Pm_CountDevices(); ++id)
        names.append(QString::fromUtf8(Pm_GetDeviceInfo(id)->name));
    return names;
}

} // namespace

class SimHotplugTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        pmsim::reset();
        QCOMPARE(pmsim::addDevice("Keys", true, false), Keys);
        QCOMPARE(pmsim::addDevice("Pads", true, false), Pads);
        QCOMPARE(pmsim::addDevice("Synth", false, true), Synth);
        QCOMPARE(pmsim::addDevice("Other", false, true), Other);
        QCOMPARE(int(Pm_Initialize()), 0);
    }

    void cleanup()
    {
        QCOMPARE(pmsim::openStreamCount(), 0);
        QCOMPARE(int(Pm_Terminate()), 0);
        QVERIFY(!pmsim::terminatedWithOpenStreams());
    }

    // The table is fixed at initialisation; a new one leaves out what has gone, and the ids of
    // every port after it shift down. A port back at its place takes its old id again.
    void idsArePositions()
    {
        pmsim::vanish(Pads);
        QCOMPARE(tableNames(), (QStringList{ "Keys", "Pads", "Synth", "Other" }));
        QCOMPARE(int(Pm_Terminate()), 0);
        QCOMPARE(int(Pm_Initialize()), 0);
        QCOMPARE(tableNames(), (QStringList{ "Keys", "Synth", "Other" }));
        QCOMPARE(pmsim::deviceId(Pads), int(pmNoDevice));
        QCOMPARE(pmsim::deviceId(Synth), 1);
        // The old id of Synth now names Other.
        QCOMPARE(QString::fromUtf8(Pm_GetDeviceInfo(2)->name), QString("Other"));

        pmsim::reappear(Pads);
        QCOMPARE(pmsim::deviceId(Pads), int(pmNoDevice)); // not before the next initialisation
        QCOMPARE(int(Pm_Terminate()), 0);
        QCOMPARE(int(Pm_Initialize()), 0);
        QCOMPARE(tableNames(), (QStringList{ "Keys", "Pads", "Synth", "Other" }));
        QCOMPARE(pmsim::deviceId(Other), 3);
        QCOMPARE(pmsim::deviceId(Pads), 1);
    }

    // A vanished input goes quiet without an error, stays dead when its port comes back, and
    // closes with pmHostError while freeing the stream; the port back at its address opens again
    // under its old id. The other input never notices.
    void inputComesAndGoes()
    {
        ::PortMidiStream *keys = openInput(Keys);
        ::PortMidiStream *pads = openInput(Pads);
        QVERIFY(keys && pads);
        QVERIFY(pmsim::sendShort(Keys, note(60, 100))); // in the kernel before the unplug
        pmsim::vanish(Keys);
        QVERIFY(!pmsim::sendShort(Keys, note(61, 100)));
        QVERIFY(pmsim::sendShort(Pads, note(36, 90)));
        int last = 0;
        QCOMPARE(simtest::readUntilNone(keys, last), QList<quint32>{ note(60, 100) });
        QCOMPARE(last, 0);
        QCOMPARE(int(Pm_Poll(keys)), 0);
        QCOMPARE(simtest::readUntilNone(pads, last), QList<quint32>{ note(36, 90) });

        pmsim::reappear(Keys);
        QVERIFY(!pmsim::sendShort(Keys, note(62, 100))); // nobody listens on the dead stream
        QCOMPARE(simtest::readUntilNone(keys, last), QList<quint32>{});
        QCOMPARE(int(Pm_Close(keys)), int(pmHostError));
        QCOMPARE(pmsim::openStreamCount(), 1);

        keys = openInput(Keys);
        QVERIFY(keys);
        QVERIFY(pmsim::sendShort(Keys, note(63, 100)));
        QCOMPARE(simtest::readUntilNone(keys, last), QList<quint32>{ note(63, 100) });
        QCOMPARE(int(Pm_Close(keys)), 0);
        QCOMPARE(int(Pm_Close(pads)), 0);
    }

    // The first message to a vanished output sticks at the head of the shared buffer: every
    // output of the process is refused, the one whose device never left too. What happens to it
    // depends on the next drain: after the port is back, it arrives late; a Pm_Terminate with no
    // input open throws it away.
    void stuckSharedBuffer_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<QByteArray>("synthGets");
        QTest::newRow("back, another output drains")
            << "drain" << QByteArray::fromHex("903c64903e64");
        QTest::newRow("back, the last input closes")
            << "close input" << QByteArray::fromHex("903c64903e64");
        QTest::newRow("terminated while gone, then back")
            << "rescan" << QByteArray::fromHex("903e64");
    }

    void stuckSharedBuffer()
    {
        QFETCH(QString, then);
        QFETCH(QByteArray, synthGets);
        ::PortMidiStream *keys = openInput(Keys);
        ::PortMidiStream *synth = openOutput(Synth);
        ::PortMidiStream *other = openOutput(Other);
        QVERIFY(keys && synth && other);
        pmsim::vanish(Synth);
        QCOMPARE(int(simtest::write(synth, note(60, 100))), int(pmHostError));
        QCOMPARE(int(simtest::write(synth, note(61, 100))), int(pmHostError));
        QCOMPARE(int(simtest::write(other, note(70, 100))), int(pmHostError));
        QVERIFY(pmsim::received(Other).empty());
        QCOMPARE(pmsim::outputBufferMessages(), 2);
        QCOMPARE(int(Pm_Close(synth)), int(pmHostError));

        if (then == "drain") {
            pmsim::reappear(Synth);
            PmEvent none{};
            QCOMPARE(int(Pm_Write(other, &none, 0)), 0);
            QCOMPARE(int(Pm_Close(keys)), 0);
        } else if (then == "close input") {
            pmsim::reappear(Synth);
            QCOMPARE(int(Pm_Close(keys)), 0);
        } else {
            QCOMPARE(int(Pm_Close(keys)), 0); // fails to drain: the port is still gone
            QCOMPARE(pmsim::outputBufferMessages(), 2);
            QCOMPARE(int(Pm_Close(other)), 0);
            other = nullptr;
            QCOMPARE(int(Pm_Terminate()), 0);
            QCOMPARE(pmsim::outputBufferMessages(), 0);
            pmsim::reappear(Synth);
            QCOMPARE(int(Pm_Initialize()), 0);
        }
        if (other)
            QCOMPARE(int(Pm_Close(other)), 0);

        synth = openOutput(pmsim::deviceId(Synth));
        QVERIFY(synth);
        QCOMPARE(int(simtest::write(synth, note(62, 100))), 0);
        QCOMPARE(simtest::toBytes(pmsim::received(Synth)), synthGets);
        QCOMPARE(int(Pm_Close(synth)), 0);
    }

    // A vanished output answers pmHostError to every kind of write, even a SysEx's first word.
    void vanishedOutputRefusesEverything()
    {
        ::PortMidiStream *synth = openOutput(Synth);
        QVERIFY(synth);
        pmsim::vanish(Synth);
        for (const quint32 word : { 0x097F7EF0u, 0xF8u, note(60, 0) })
            QCOMPARE(int(simtest::write(synth, word)), int(pmHostError));
        QCOMPARE(int(Pm_Close(synth)), int(pmHostError));
        QVERIFY(!openOutput(Synth));
    }
};

QTEST_GUILESS_MAIN(SimHotplugTest)
#include "tst_sim_hotplug.moc"
