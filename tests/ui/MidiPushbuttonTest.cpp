// The on-screen key on its own, driven as the user drives it, playing into a handler that
// records every note: each press answered by one release on the press's channel, however the
// key comes to be let go.
#include "ui/MidiPushbutton.h"
#include "ui/KeyHandler.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

using namespace zonvira;

namespace {

struct Note
{
    std::int32_t channel;
    std::int32_t note;
    std::int32_t velocity;
    bool operator==(const Note &) const = default;
};

class RecordingHandler : public KeyHandler
{
public:
    std::int32_t channel = 0; // what the Ch field would say
    std::vector<Note> sent;

    std::int32_t channelFieldValue() const override { return channel; }
    void SendMidiNoteOnChannel(std::int32_t ch, std::int32_t note, std::int32_t velocity) override
    {
        sent.push_back({ ch, note, velocity });
    }
};

char *noteText(const std::vector<Note> &notes)
{
    QByteArray text;
    for (const Note &n : notes)
        text += QByteArray::number(n.channel) + '/' + QByteArray::number(n.note) + '/'
            + QByteArray::number(n.velocity) + ' ';
    return qstrdup(text.constData());
}

void sendSpace(QWidget *key, QEvent::Type type, bool autoRepeat = false)
{
    QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), autoRepeat);
    QApplication::sendEvent(key, &event);
}

} // namespace

namespace QTest {
template<>
char *toString(const std::vector<Note> &notes)
{
    return noteText(notes);
}
} // namespace QTest

class MidiPushbuttonTest : public QObject
{
    Q_OBJECT

private:
    // A shown key of note 60 on a plain widget, playing into m_handler on channel 3.
    MidiPushbutton *makeKey()
    {
        m_handler = std::make_unique<RecordingHandler>();
        m_handler->channel = 3;
        m_parent = std::make_unique<QWidget>();
        auto *key = new MidiPushbutton(m_handler.get(), 60, m_parent.get());
        key->setFocusPolicy(Qt::StrongFocus);
        m_parent->show();
        if (!QTest::qWaitForWindowExposed(m_parent.get()))
            qFatal("key not exposed");
        return key;
    }

    std::unique_ptr<RecordingHandler> m_handler;
    std::unique_ptr<QWidget> m_parent;

private slots:
    void cleanup()
    {
        m_parent.reset();
        m_handler.reset();
    }

    void mousePressAndRelease()
    {
        MidiPushbutton *key = makeKey();
        QTest::mousePress(key, Qt::LeftButton);
        QVERIFY(key->isHeld());
        QCOMPARE(m_handler->sent, (std::vector<Note>{ { 3, 60, 127 } }));
        // A second press while held (a double click) sounds nothing more.
        QTest::mousePress(key, Qt::LeftButton);
        // The channel changes while the key is down: the release keeps the press's.
        m_handler->channel = 9;
        QTest::mouseRelease(key, Qt::LeftButton);
        QVERIFY(!key->isHeld());
        QCOMPARE(m_handler->sent, (std::vector<Note>{ { 3, 60, 127 }, { 3, 60, 0 } }));
        // The next press reads the channel anew.
        QTest::mouseClick(key, Qt::LeftButton);
        QCOMPARE(m_handler->sent,
                 (std::vector<Note>{ { 3, 60, 127 }, { 3, 60, 0 }, { 9, 60, 127 }, { 9, 60, 0 } }));
    }

    void otherButtonsPlayNothing()
    {
        MidiPushbutton *key = makeKey();
        QTest::mouseClick(key, Qt::RightButton);
        QTest::mouseClick(key, Qt::MiddleButton);
        QVERIFY(m_handler->sent.empty());
    }

    void spaceHoldsTheKey()
    {
        MidiPushbutton *key = makeKey();
        sendSpace(key, QEvent::KeyPress);
        // A held Space repeats its press; the note sounds once.
        sendSpace(key, QEvent::KeyPress, true);
        sendSpace(key, QEvent::KeyRelease, true);
        QCOMPARE(m_handler->sent, (std::vector<Note>{ { 3, 60, 127 } }));
        sendSpace(key, QEvent::KeyRelease);
        QCOMPARE(m_handler->sent, (std::vector<Note>{ { 3, 60, 127 }, { 3, 60, 0 } }));
        // Space let go without a press of its own releases nothing.
        sendSpace(key, QEvent::KeyRelease);
        QCOMPARE(m_handler->sent.size(), std::size_t(2));
    }

    // However a held key stops being there for the user, its release goes out once.
    void letGoWithoutARelease_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("bySpace");
        QTest::newRow("hidden") << "hide" << false;
        QTest::newRow("disabled") << "disable" << false;
        QTest::newRow("destroyed") << "destroy" << false;
        QTest::newRow("focus lost while Space holds it") << "focus" << true;
    }
    void letGoWithoutARelease()
    {
        QFETCH(QString, how);
        QFETCH(bool, bySpace);
        MidiPushbutton *key = makeKey();
        if (bySpace)
            sendSpace(key, QEvent::KeyPress);
        else
            QTest::mousePress(key, Qt::LeftButton);
        m_handler->channel = 5;
        if (how == u"hide") {
            key->hide();
        } else if (how == u"disable") {
            key->setEnabled(false);
        } else if (how == u"destroy") {
            delete key;
            key = nullptr;
        } else {
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(key, &out);
        }
        QCOMPARE(m_handler->sent, (std::vector<Note>{ { 3, 60, 127 }, { 3, 60, 0 } }));
        if (key) {
            QVERIFY(!key->isHeld());
            // The mouse button coming up later sends no second release.
            QTest::mouseRelease(key, Qt::LeftButton);
            QCOMPARE(m_handler->sent.size(), std::size_t(2));
        }
    }

    void focusLostWhileTheMouseHoldsItKeepsTheNote()
    {
        MidiPushbutton *key = makeKey();
        QTest::mousePress(key, Qt::LeftButton);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(key, &out);
        QVERIFY(key->isHeld());
        QCOMPARE(m_handler->sent.size(), std::size_t(1));
        QTest::mouseRelease(key, Qt::LeftButton);
        QCOMPARE(m_handler->sent, (std::vector<Note>{ { 3, 60, 127 }, { 3, 60, 0 } }));
    }
};

QTEST_MAIN(MidiPushbuttonTest)
#include "MidiPushbuttonTest.moc"
