// The Virtual Keys page and the manual send row: the notes the on-screen keys and Send put out.
// Mouse events go through the window system (the window's QWindow), as real clicks do, so that
// Qt's implicit grab decides which widget gets a release.
#define QTEST_QPA_MOUSE_HANDLING

#include "WindowRig.h"

#include "ui/MidiPushbutton.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace zonvira;

namespace {

constexpr int kKeysPage = 1;

MidiPushbutton *key(Window1 &w, int note)
{
    return w.midiButtons[static_cast<std::size_t>(note)];
}

// Where a key's centre is, in the content area's coordinates.
QPoint centreOnContent(Window1 &w, int note)
{
    MidiPushbutton *k = key(w, note);
    return k->mapTo(w.centralWidget(), k->rect().center());
}

} // namespace

class VirtualKeysTest : public QObject
{
    Q_OBJECT

private:
    // A shown window on the Virtual Keys page with the output "Synth" ticked, and the channel
    // text typed in; the run is started when asked.
    Window1 &openWindow(const QString &channelText, bool start = true)
    {
        m_synth = WindowRig::output("Synth");
        Window1 &w = m_rig->open();
        tick(w.ListboxOutputDevices(), 0);
        w.TextFieldCh()->setText(channelText);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            qFatal("window not exposed");
        w.TabPanel1()->setCurrentIndex(kKeysPage);
        if (start)
            w.PushButtonStart()->click();
        return w;
    }

private slots:
    void init()
    {
        // Closing a window saves the preferences, and opening one loads them: keep them in a
        // folder of this test's own.
        m_config.emplace();
        QVERIFY(m_config->isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
        m_rig.emplace();
    }
    void cleanup()
    {
        m_rig.reset();
        m_config.reset();
    }

    void slotsHoldTheirNotes()
    {
        Window1 &w = m_rig->open();
        for (int i = 0; i < 128; ++i) {
            MidiPushbutton *k = key(w, i);
            QVERIFY2(k, qPrintable(QString::number(i)));
            QCOMPARE(k->note, i);
            QCOMPARE(k->text(), QString::number(i));
            QVERIFY(k->isEnabled());
            QVERIFY(!k->isHidden());
            QCOMPARE(k->focusPolicy(), Qt::StrongFocus);
            QVERIFY(!k->isDefault() && !k->autoDefault());
            QCOMPARE(k->size(), QSize(39, 20));
        }
        for (std::size_t i = 128; i < w.midiButtons.size(); ++i)
            QVERIFY2(!w.midiButtons[i], qPrintable(QString::number(i)));
    }

    void keyPlaces_data()
    {
        QTest::addColumn<int>("note");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("0") << 0 << QRect(35, 300, 39, 20);
        QTest::newRow("1") << 1 << QRect(81, 300, 39, 20);
        QTest::newRow("15") << 15 << QRect(725, 300, 39, 20);
        QTest::newRow("16") << 16 << QRect(35, 330, 39, 20);
        QTest::newRow("60") << 60 << QRect(587, 390, 39, 20);
        QTest::newRow("127") << 127 << QRect(725, 510, 39, 20);
    }
    void keyPlaces()
    {
        QFETCH(int, note);
        QFETCH(QRect, geometry);
        Window1 &w = openWindow(QString(), false);
        MidiPushbutton *k = key(w, note);
        QCOMPARE(w.windowGeometry(k), geometry);
        QVERIFY(k->isVisible());
        QCOMPARE(QRect(k->mapTo(w.centralWidget(), QPoint(0, 0)), k->size()), geometry);
    }

    void pressAndRelease()
    {
        Window1 &w = openWindow(QStringLiteral("0"));
        QTest::mousePress(key(w, 60), Qt::LeftButton);
        QVERIFY(key(w, 60)->isHeld());
        QCOMPARE(received(m_synth), bytes({ 0x90, 0x3C, 0x7F }));
        QTest::mouseRelease(key(w, 60), Qt::LeftButton);
        QVERIFY(!key(w, 60)->isHeld());
        QCOMPARE(received(m_synth), bytes({ 0x90, 0x3C, 0x7F, 0x90, 0x3C, 0x00 }));
        // Keys are not logged: only the output's open line is there.
        QCOMPARE(logLines(w), QStringList({ "Opened output Synth with error 0" }));
    }

    // Space on a focused key plays it like the mouse: press on the first key press, release
    // when Space is let go; the auto-repeat of a held Space sends nothing more.
    void spaceOnAFocusedKey()
    {
        Window1 &w = openWindow(QStringLiteral("0"));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        MidiPushbutton *k = key(w, 60);
        k->setFocus();
        QCOMPARE(QApplication::focusWidget(), k);
        QTest::keyPress(k, Qt::Key_Space);
        QVERIFY(k->isHeld());
        QCOMPARE(received(m_synth), bytes({ 0x90, 0x3C, 0x7F }));
        // What a held key's auto-repeat delivers: release and press, both marked as repeats.
        for (int n = 0; n < 3; ++n) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier,
                              QStringLiteral(" "), true);
            QApplication::sendEvent(k, &release);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                            true);
            QApplication::sendEvent(k, &press);
        }
        QVERIFY(k->isHeld());
        QCOMPARE(received(m_synth), bytes({ 0x90, 0x3C, 0x7F }));
        QTest::keyRelease(k, Qt::Key_Space);
        QVERIFY(!k->isHeld());
        QCOMPARE(received(m_synth), bytes({ 0x90, 0x3C, 0x7F, 0x90, 0x3C, 0x00 }));

        // Held by Space, then the focus goes elsewhere: the release is sent then, once.
        QTest::keyPress(k, Qt::Key_Space);
        w.TextFieldNote()->setFocus();
        QVERIFY(!k->isHeld());
        QTest::keyRelease(w.TextFieldNote(), Qt::Key_Space);
        QCOMPARE(received(m_synth),
                 bytes({ 0x90, 0x3C, 0x7F, 0x90, 0x3C, 0x00, 0x90, 0x3C, 0x7F, 0x90, 0x3C, 0x00 }));
    }

    // The pointer slides from key 60 onto key 61 and lets go there: key 60 ends its note, key
    // 61 stays silent.
    void releaseOffTheKey()
    {
        Window1 &w = openWindow(QStringLiteral("0"));
        QTest::mousePress(key(w, 60), Qt::LeftButton);
        const QPoint onNeighbour = centreOnContent(w, 61);
        QTest::mouseMove(w.centralWidget(), onNeighbour);
        QTest::mouseRelease(w.centralWidget(), Qt::LeftButton, {}, onNeighbour);
        QCOMPARE(received(m_synth), bytes({ 0x90, 0x3C, 0x7F, 0x90, 0x3C, 0x00 }));
        QVERIFY(!key(w, 60)->isHeld());
        QVERIFY(!key(w, 61)->isHeld());
    }

    void releaseOutsideTheWindow()
    {
        Window1 &w = openWindow(QStringLiteral("4"));
        QTest::mousePress(key(w, 0), Qt::LeftButton);
        QTest::mouseRelease(key(w, 0), Qt::LeftButton, {}, QPoint(-50, -50));
        QCOMPARE(received(m_synth), bytes({ 0x94, 0x00, 0x7F, 0x94, 0x00, 0x00 }));
    }

    void fieldTexts_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QByteArray>("sent");

        QTest::newRow("ordinary") << "3"
                                  << "64" << bytes({ 0x93, 0x40, 0x7F });
        QTest::newRow("channel above 15") << "20"
                                          << "64" << bytes({ 0x9F, 0x40, 0x7F });
        QTest::newRow("channel below 0") << "-3"
                                         << "64" << bytes({ 0x90, 0x40, 0x7F });
        QTest::newRow("note above 127") << "2"
                                        << "200" << bytes({ 0x92, 0x7F, 0x7F });
        QTest::newRow("note below 0") << "1"
                                      << "-5" << bytes({ 0x91, 0x00, 0x7F });
        QTest::newRow("empty texts") << ""
                                     << "" << bytes({ 0x90, 0x00, 0x7F });
        QTest::newRow("not numbers") << "ch"
                                     << "C4" << bytes({ 0x90, 0x00, 0x7F });
        QTest::newRow("number then text") << "7x"
                                          << "61 (C#)" << bytes({ 0x97, 0x3D, 0x7F });
    }
    // The Send button and a key read the Ch field the same way.
    void fieldTexts()
    {
        QFETCH(QString, channel);
        QFETCH(QString, note);
        QFETCH(QByteArray, sent);

        Window1 &w = openWindow(channel);
        w.TextFieldNote()->setText(note);
        QTest::mouseClick(w.PushButtonSend(), Qt::LeftButton);
        QCOMPARE(received(m_synth), sent);

        pmsim::clearOutput(m_synth);
        QTest::mousePress(key(w, 100), Qt::LeftButton);
        QTest::mouseRelease(key(w, 100), Qt::LeftButton);
        const int status = static_cast<unsigned char>(sent.at(0));
        QCOMPARE(received(m_synth), bytes({ status, 100, 0x7F, status, 100, 0x00 }));
    }

    void sendNeverReleases()
    {
        Window1 &w = openWindow(QStringLiteral("9"));
        w.TextFieldNote()->setText(QStringLiteral("60"));
        QTest::mouseClick(w.PushButtonSend(), Qt::LeftButton);
        QTest::mouseClick(w.PushButtonSend(), Qt::LeftButton);
        QCOMPARE(received(m_synth), bytes({ 0x99, 0x3C, 0x7F, 0x99, 0x3C, 0x7F }));
    }

    void nothingOutsideARun()
    {
        Window1 &w = openWindow(QStringLiteral("0"), false);
        w.TextFieldNote()->setText(QStringLiteral("60"));
        auto playEverything = [&w] {
            QTest::mousePress(key(w, 60), Qt::LeftButton);
            QTest::mouseRelease(key(w, 60), Qt::LeftButton);
            w.PushButtonSend_Action(); // the button itself is disabled after a run
            w.SendMidiNote(61, 127);
        };
        playEverything(); // before the first Start
        w.PushButtonStart()->click();
        w.PushButtonStop()->click();
        playEverything(); // after Stop
        QCOMPARE(pmsim::writeCallCount(m_synth), 0);
        QCOMPARE(received(m_synth), QByteArray());
    }

    void releaseGoesToThePressChannel()
    {
        Window1 &w = openWindow(QStringLiteral("1"));
        QTest::mousePress(key(w, 60), Qt::LeftButton);
        w.TextFieldCh()->setText(QStringLiteral("5"));
        QTest::mouseRelease(key(w, 60), Qt::LeftButton);
        QCOMPARE(received(m_synth), bytes({ 0x91, 0x3C, 0x7F, 0x91, 0x3C, 0x00 }));

        // The next press reads the field again.
        pmsim::clearOutput(m_synth);
        QTest::mousePress(key(w, 60), Qt::LeftButton);
        QTest::mouseRelease(key(w, 60), Qt::LeftButton);
        QCOMPARE(received(m_synth), bytes({ 0x95, 0x3C, 0x7F, 0x95, 0x3C, 0x00 }));
    }

    void keyGoesAwayWhileHeld_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("other tab") << 0;
        QTest::newRow("key disabled") << 1;
        QTest::newRow("window closed") << 2;
        QTest::newRow("window destroyed") << 3;
    }
    // The held note ends once, whatever takes the key away from under the pointer.
    void keyGoesAwayWhileHeld()
    {
        QFETCH(int, way);
        Window1 &w = openWindow(QStringLiteral("2"));
        MidiPushbutton *k = key(w, 72);
        QTest::mousePress(k, Qt::LeftButton);
        switch (way) {
        case 0:
            w.TabPanel1()->setCurrentIndex(0);
            break;
        case 1:
            k->setEnabled(false);
            break;
        case 2:
            QVERIFY(w.close());
            break;
        default:
            m_rig->close();
            break;
        }
        const QByteArray played = bytes({ 0x92, 0x48, 0x7F, 0x92, 0x48, 0x00 });
        QCOMPARE(received(m_synth), played);
        if (way < 2) {
            QVERIFY(!k->isHeld());
            QTest::mouseRelease(w.centralWidget(), Qt::LeftButton, {}, QPoint(5, 5));
            QCOMPARE(received(m_synth), played);
        }
    }

    void runWithoutAnOutput()
    {
        WindowRig::output("Synth");
        WindowRig::input("Keys");
        Window1 &w = m_rig->open();
        tick(w.ListboxInputDevices(), 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.TabPanel1()->setCurrentIndex(kKeysPage);
        w.PushButtonStart()->click();
        const QStringList before = logLines(w);
        QTest::mousePress(key(w, 60), Qt::LeftButton);
        QTest::mouseRelease(key(w, 60), Qt::LeftButton);
        QTest::mouseClick(w.PushButtonSend(), Qt::LeftButton);
        QCOMPARE(logLines(w), before);
        QCOMPARE(pmsim::writeCallCount(0), 0);
        QVERIFY(w.isRunning);
    }

private:
    std::optional<QTemporaryDir> m_config;
    std::optional<WindowRig> m_rig;
    int m_synth = -1;
};

QTEST_MAIN(VirtualKeysTest)
#include "VirtualKeysTest.moc"
