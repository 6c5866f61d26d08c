// The Virtual Keys page and the manual send row: notes played by hand into the run's output.
#include "Window1.h"

#include "MidiPushbutton.h"
#include "TabPage.h"
#include "midi/MidiStatus.h"
#include "prefs/TextToNumber.h"

#include <QLineEdit>

#include <algorithm>

namespace zonvira {

namespace {

constexpr int kKeyRows = 8;
constexpr int kKeyColumns = 16;
constexpr int kKeyLeft = 35;
constexpr int kKeyTop = 300;
constexpr int kKeyColumnStep = 46;
constexpr int kKeyRowStep = 30;
constexpr QSize kKeySize(39, 20);
constexpr std::int32_t kSendVelocity = midi::kMaxData;

std::int32_t fieldNumber(const QLineEdit *field, std::int32_t lowest, std::int32_t highest)
{
    return std::clamp(textToInt32(field->text()), lowest, highest);
}

} // namespace

void Window1::MakeMidiButtons()
{
    for (int j = 0; j < kKeyRows; ++j) {
        for (int k = 0; k < kKeyColumns; ++k) {
            const std::int32_t note = kKeyColumns * j + k;
            auto *key = new MidiPushbutton(this, note, m_keysPage);
            key->setObjectName(QStringLiteral("MidiPushbutton%1").arg(note));
            key->setText(QString::number(note));
            key->setAutoDefault(false);
            key->setDefault(false);
            key->setFocusPolicy(Qt::StrongFocus);
            m_keysPage->place(
                key,
                QRect(QPoint(k * kKeyColumnStep + kKeyLeft, j * kKeyRowStep + kKeyTop), kKeySize));
            midiButtons[static_cast<std::size_t>(note)] = key;
        }
    }
}

void Window1::destroyMidiButtons()
{
    // Before the rest of the window goes: a key held down at this point still sends its release
    // through the open output.
    for (MidiPushbutton *&key : midiButtons) {
        delete key;
        key = nullptr;
    }
}

std::int32_t Window1::channelFieldValue() const
{
    return fieldNumber(m_textFieldCh, 0, midi::kLastChannel);
}

void Window1::SendMidiNote(std::int32_t note, std::int32_t velocity)
{
    SendMidiNoteOnChannel(channelFieldValue(), note, velocity);
}

void Window1::SendMidiNoteOnChannel(std::int32_t channel, std::int32_t note, std::int32_t velocity)
{
    if (!isRunning || !m_session.isRunning())
        return;
    PortMidiEvent event;
    event.message = midi::noteOn(std::clamp(channel, 0, midi::kLastChannel),
                                 std::clamp(note, 0, midi::kLastNote),
                                 std::clamp(velocity, 0, midi::kMaxData));
    m_session.sendKeyEvent(event); // a failed write is not reported: the key just stays silent
}

void Window1::PushButtonSend_Action()
{
    if (!isRunning || !m_session.isRunning())
        return;
    PortMidiEvent event;
    event.message = midi::noteOn(channelFieldValue(),
                                 fieldNumber(m_textFieldNote, 0, midi::kLastNote), kSendVelocity);
    m_session.sendKeyEvent(event);
}

} // namespace zonvira
