#include "WindowRig.h"

#include "platform/StopSignals.h"
#include "prefs/PrefsFile.h"
#include "ui/App.h"
#include "ui/ExitAction.h"
#include "ui/MidiPushbutton.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <csignal>

using namespace zonvira;

namespace {

// The start of a SysEx long enough that the sequencer hands its first 256 bytes on before the
// rest has arrived, as a bulk dump does.
QByteArray longSysexHead()
{
    QByteArray head = bytes({ 0xF0 });
    for (int i = 0; i < 299; ++i)
        head.append(static_cast<char>(i % 128));
    return head;
}
const QByteArray kSysexTail = bytes({ 0x55, 0xF7 });

void send(int input, const QByteArray &data)
{
    pmsim::sendBytes(input, { data.cbegin(), data.cend() });
}

// Whether any event with this status byte was handed to the output.
bool wroteStatus(int output, int status)
{
    for (const pmsim::Write &write : pmsim::writes(output)) {
        if ((write.event.message & 0xFF) == static_cast<PmMessage>(status))
            return true;
    }
    return false;
}

} // namespace

// Merging never breaks what reaches the output: a SysEx goes out whole whatever the other inputs
// do, and a run leaves no note sounding when it ends.
class MergeIntegrityTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_rig.emplace();
        m_synth = WindowRig::output("Synth");
        m_keys = WindowRig::input("Keys");
        m_pads = WindowRig::input("Pads");
        Window1 &w = m_rig->open();
        startRun(w, 0, { 0, 1 });
    }
    void cleanup() { m_rig.reset(); }

    void sysexSplitOverTicksStaysWhole()
    {
        Window1 &w = m_rig->window();
        send(m_keys, longSysexHead());
        m_rig->step();
        QVERIFY(wroteStatus(m_synth, 0xF0));
        sendToInput(m_pads, { 0x91, 60, 100 });
        sendToInput(m_pads, { 0xF8 });
        m_rig->step();
        QVERIFY(!wroteStatus(m_synth, 0x91)); // held back while the SysEx is open
        QVERIFY(!wroteStatus(m_synth, 0xF8));

        send(m_keys, kSysexTail);
        m_rig->step();
        QCOMPARE(received(m_synth), longSysexHead() + kSysexTail + bytes({ 0x91, 60, 100, 0xF8 }));
        for (const pmsim::Write &write : pmsim::writes(m_synth))
            QVERIFY(write.result >= 0);
        // The waiting messages are logged when they are forwarded, after the SysEx.
        QVERIFY(logLines(w).last().startsWith(u"Device: 1 Pads  Message: 15  Ch: 8"));
    }

    void keysWaitForAnInputsSysex()
    {
        Window1 &w = m_rig->window();
        send(m_keys, longSysexHead());
        m_rig->step();
        PortMidiEvent note;
        note.setData1(64);
        note.setData2(127);
        note.setStatus(0x90);
        w.session().sendKeyEvent(note);
        QVERIFY(!wroteStatus(m_synth, 0x90));
        send(m_keys, kSysexTail);
        m_rig->step();
        QCOMPARE(received(m_synth), longSysexHead() + kSysexTail + bytes({ 0x90, 64, 127 }));
    }

    void unfinishedSysexIsClosedAfterASecond()
    {
        send(m_keys, longSysexHead());
        m_rig->step();
        sendToInput(m_pads, { 0x91, 60, 100 });
        for (int tick = 1; tick < 40; ++tick)
            m_rig->step();
        QVERIFY(!wroteStatus(m_synth, 0x91)); // still waiting for the SysEx's end
        m_rig->step();
        // What arrived of the SysEx goes out, closed, and the other input flows again.
        QCOMPARE(received(m_synth), longSysexHead().left(256) + bytes({ 0xF7, 0x91, 60, 100 }));
        sendToInput(m_pads, { 0x81, 60, 0 });
        m_rig->step();
        QCOMPARE(received(m_synth).right(3), bytes({ 0x81, 60, 0 }));
    }

    void stopReleasesSoundingNotes_data()
    {
        QTest::addColumn<QByteArray>("played");
        QTest::addColumn<QByteArray>("releases");
        QTest::newRow("nothing played") << QByteArray() << QByteArray();
        QTest::newRow("two held") << bytes({ 0x90, 60, 100, 0x93, 62, 90 })
                                  << bytes({ 0x90, 60, 0, 0x93, 62, 0 });
        QTest::newRow("ended by note off and velocity 0")
            << bytes({ 0x90, 60, 100, 0x90, 61, 100, 0x80, 60, 64, 0x90, 61, 0 }) << QByteArray();
        QTest::newRow("one of two ended")
            << bytes({ 0x90, 60, 100, 0x90, 61, 100, 0x80, 60, 64 }) << bytes({ 0x90, 61, 0 });
    }
    void stopReleasesSoundingNotes()
    {
        QFETCH(QByteArray, played);
        QFETCH(QByteArray, releases);
        Window1 &w = m_rig->window();
        pmsim::sendBytes(m_keys, { played.cbegin(), played.cend() });
        m_rig->step();
        QCOMPARE(received(m_synth), played);
        w.PushButtonStop()->click();
        QCOMPARE(received(m_synth), played + releases);
        QCOMPARE(pmsim::openStreamCount(), 0);
    }

    // Releases go out on the channel the note sounds on, after forcing.
    void releasesFollowTheForcedChannel()
    {
        Window1 &w = m_rig->window();
        w.PushButtonStop()->click();
        pmsim::clearOutput(m_synth);
        typeChannel(w, 0, QStringLiteral("5"));
        w.PushButtonStart()->click();
        sendToInput(m_keys, { 0x90, 60, 100 });
        m_rig->step();
        w.PushButtonStop()->click();
        QCOMPARE(received(m_synth), bytes({ 0x95, 60, 100, 0x95, 60, 0 }));
    }

    void stopClosesAnUnfinishedSysexFirst()
    {
        Window1 &w = m_rig->window();
        sendToInput(m_pads, { 0x90, 60, 100 });
        m_rig->step();
        send(m_keys, longSysexHead());
        m_rig->step();
        w.PushButtonStop()->click();
        QCOMPARE(received(m_synth),
                 bytes({ 0x90, 60, 100 }) + longSysexHead().left(256)
                     + bytes({ 0xF7, 0x90, 60, 0 }));
    }

    void keyHeldAtStopIsReleasedOnce()
    {
        Window1 &w = m_rig->window();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.TabPanel1()->setCurrentIndex(1);
        MidiPushbutton *key = w.midiButtons[60];
        QTest::mousePress(key, Qt::LeftButton);
        w.PushButtonStop()->click();
        QTest::mouseRelease(key, Qt::LeftButton);
        QCOMPARE(received(m_synth), bytes({ 0x90, 60, 127, 0x90, 60, 0 }));
    }

    void closingTheWindowDuringARunReleasesNotes()
    {
        Window1 &w = m_rig->window();
        sendToInput(m_pads, { 0x92, 40, 1 });
        m_rig->step();
        QVERIFY(w.close());
        QCOMPARE(received(m_synth), bytes({ 0x92, 40, 1, 0x92, 40, 0 }));
        QVERIFY(w.isRunning); // the run itself is not stopped
    }

    // A message that arrives while the window closes is never forwarded after the releases:
    // the output would close on a note nobody releases.
    void nothingIsForwardedAfterTheCloseStep()
    {
        Window1 &w = m_rig->window();
        sendToInput(m_pads, { 0x92, 40, 1 });
        m_rig->step();
        QVERIFY(w.close());
        sendToInput(m_pads, { 0x92, 41, 1 });
        m_rig->step();
        QCOMPARE(received(m_synth), bytes({ 0x92, 40, 1, 0x92, 40, 0 }));
        QCOMPARE(pmsim::openStreamCount(), 0);
    }

    // A logout (SIGHUP), a kill (SIGTERM) or Ctrl+C in the terminal (SIGINT) while a note sounds
    // and a key is held: the window closes as the user closes it, every note is released and
    // the choice is saved.
    void stopSignalClosesTheWindow_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void stopSignalClosesTheWindow()
    {
        QFETCH(int, signalNumber);
        Window1 &w = m_rig->window();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        sendToInput(m_pads, { 0x92, 40, 1 });
        m_rig->step();
        w.TabPanel1()->setCurrentIndex(1);
        QTest::mousePress(w.midiButtons[60], Qt::LeftButton);

        const StopSignals stopSignals(StopSignals::HangUp::Stop);
        QVERIFY2(stopSignals.isValid(), qPrintable(stopSignals.errorText()));
        App::closeOnStopSignals(stopSignals);
        std::raise(signalNumber);
        QTRY_VERIFY(!w.isVisible());

        QCOMPARE(received(m_synth),
                 bytes({ 0x92, 40, 1, 0x90, 60, 127, 0x90, 60, 0, 0x92, 40, 0 }));
        QCOMPARE(pmsim::openStreamCount(), 0);
        QCOMPARE(loadPrefsFile(prefsFilePath()),
                 StoredPrefs({ "Synth", { "Keys", "Pads" }, { "", "" } }));
    }

    // The display gone: what runs as the process ends releases the notes and saves, as closing
    // does, and only while the window is there to do it.
    void exitWithoutTheWindowsCloseReleasesAndSaves()
    {
        Window1 &w = m_rig->window();
        sendToInput(m_pads, { 0x92, 40, 1 });
        m_rig->step();
        {
            const ExitAction released([&w] { w.closeWithoutWindow(); });
            ExitAction::runPending();
            ExitAction::runPending(); // once only
        }
        QCOMPARE(received(m_synth), bytes({ 0x92, 40, 1, 0x92, 40, 0 }));
        QCOMPARE(pmsim::openStreamCount(), 0);
        QCOMPARE(loadPrefsFile(prefsFilePath()),
                 StoredPrefs({ "Synth", { "Keys", "Pads" }, { "", "" } }));
        QVERIFY(QFile::remove(prefsFilePath()));
        ExitAction::runPending(); // the object is gone: nothing runs
        QVERIFY(!QFile::exists(prefsFilePath()));
    }

private:
    std::optional<WindowRig> m_rig;
    int m_synth = -1;
    int m_keys = -1;
    int m_pads = -1;
};

QTEST_MAIN(MergeIntegrityTest)
#include "MergeIntegrityTest.moc"
