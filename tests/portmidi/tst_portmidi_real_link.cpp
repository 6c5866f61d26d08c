// Our PortMidi layer linked with the real PortMidi 217, on whatever this machine has.

#include "portmidi/PortMidi.h"
#include "portmidi/PortMidiSession.h"
#include "portmidi/PortMidiStream.h"

#include <QFileInfo>
#include <QtTest>

// Checks the wrapper classes against the real library, taking a path that depends on whether the
// ALSA sequencer node exists on the machine. The session is created first and has to report 0
// before devices are counted.
class PortMidiRealLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void devices()
    {
        const bool haveSequencer = QFileInfo::exists(QStringLiteral("/dev/snd/seq"));
        const zonvira::PortMidiSession session;
        QCOMPARE(session.result(), 0);
        const zonvira::PortMidi portMidi;
        const int count = portMidi.CountDevices();
        if (!haveSequencer) {
            QCOMPARE(count, 0);
            // With a count of 0, id 0 is already past the end, so the lookup is empty and both
            // opens fail without leaving the stream open.
            QVERIFY(!portMidi.DeviceInfo(0).has_value());
            zonvira::PortMidiStream stream;
            QCOMPARE(stream.OpenInput(0, 0), -9999);
            QVERIFY(!stream.isOpen());
            QCOMPARE(stream.OpenOutput(0, 0, 0), -9999);
            QVERIFY(!stream.isOpen());
        } else {
            QVERIFY(count >= 0);
            for (int id = 0; id < count; ++id)
                QVERIFY2(portMidi.DeviceInfo(id).has_value(), qPrintable(QString::number(id)));
            // Ids run from 0 to count - 1, so count itself is the first invalid one.
            QVERIFY(!portMidi.DeviceInfo(count).has_value());
        }
    }
};

QTEST_GUILESS_MAIN(PortMidiRealLinkTest)
#include "tst_portmidi_real_link.moc"
