#include "MidiPushbutton.h"

#include "KeyHandler.h"
#include "midi/MidiStatus.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace zonvira {

namespace {
constexpr std::int32_t kPressVelocity = midi::kMaxData;
constexpr std::int32_t kReleaseVelocity = 0;
} // namespace

MidiPushbutton::MidiPushbutton(KeyHandler *handler, std::int32_t midiNote, QWidget *parent)
    : QPushButton(parent)
    , note(midiNote)
    , m_handler(handler)
{
}

MidiPushbutton::~MidiPushbutton()
{
    releaseIfHeld();
}

bool MidiPushbutton::MouseDown(int /*x*/, int /*y*/)
{
    // The channel is read at every press and kept until the release, so that editing the Ch
    // field while the key is down cannot strand the note on the old channel.
    m_heldChannel = m_handler->channelFieldValue();
    m_held = true;
    m_handler->SendMidiNoteOnChannel(m_heldChannel, note, kPressVelocity);
    return true;
}

void MidiPushbutton::MouseUp(int /*x*/, int /*y*/)
{
    m_held = false;
    m_heldBySpace = false;
    m_handler->SendMidiNoteOnChannel(m_heldChannel, note, kReleaseVelocity);
}

void MidiPushbutton::releaseIfHeld()
{
    if (m_held)
        MouseUp(0, 0);
}

void MidiPushbutton::mousePressEvent(QMouseEvent *event)
{
    QPushButton::mousePressEvent(event);
    // A second press while held (a double click arrives as press, release, press, release)
    // changes nothing: the key is already sounding.
    if (event->button() == Qt::LeftButton && !m_held) {
        const QPoint at = event->position().toPoint();
        MouseDown(at.x(), at.y());
    }
}

void MidiPushbutton::mouseReleaseEvent(QMouseEvent *event)
{
    QPushButton::mouseReleaseEvent(event);
    // Qt hands the release to the widget that got the press, wherever the pointer is now.
    if (event->button() == Qt::LeftButton && m_held) {
        const QPoint at = event->position().toPoint();
        MouseUp(at.x(), at.y());
    }
}

void MidiPushbutton::keyPressEvent(QKeyEvent *event)
{
    QPushButton::keyPressEvent(event);
    // A held Space repeats its press; the note sounds once, from the first.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && !m_held) {
        MouseDown(0, 0);
        m_heldBySpace = true;
    }
}

void MidiPushbutton::keyReleaseEvent(QKeyEvent *event)
{
    QPushButton::keyReleaseEvent(event);
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && m_heldBySpace)
        MouseUp(0, 0);
}

void MidiPushbutton::focusOutEvent(QFocusEvent *event)
{
    // Space let go elsewhere never reaches this key.
    if (m_heldBySpace)
        releaseIfHeld();
    QPushButton::focusOutEvent(event);
}

void MidiPushbutton::hideEvent(QHideEvent *event)
{
    releaseIfHeld();
    QPushButton::hideEvent(event);
}

void MidiPushbutton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        releaseIfHeld();
    QPushButton::changeEvent(event);
}

} // namespace zonvira
