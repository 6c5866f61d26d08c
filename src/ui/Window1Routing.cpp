// Starting and stopping a run, the event pump and the status log.
#include "Window1.h"

#include "StatusLogView.h"
#include "engine/ChannelRewrite.h"
#include "engine/EventLine.h"

#include <QPushButton>
#include <QTableWidget>

namespace zonvira {

namespace {
constexpr std::int32_t kOutputBufferSize = 100;
constexpr std::int32_t kOutputLatency = 0; // every message leaves at once, timestamps ignored
constexpr std::int32_t kInputBufferSize = 100;

PortMidiEvent sysexEnd()
{
    PortMidiEvent end;
    end.setStatus(0xF7);
    return end;
}
} // namespace

void Window1::PushButtonStart_Action()
{
    PushButtonStart()->setEnabled(false);
    PushButtonStop()->setEnabled(true);
    GetSettings();
    HandleRunningChange();
}

void Window1::PushButtonStop_Action()
{
    PushButtonStop()->setEnabled(false);
    PushButtonStart()->setEnabled(true);
    HandleRunningChange();
}

void Window1::HandleRunningChange()
{
    // Start disables itself before calling here and Stop enables it, so Start's state tells
    // which way the run is going.
    const bool runEnds = PushButtonStart()->isEnabled();
    isRunning = !runEnds;
    ListboxInputDevices()->setEnabled(runEnds);
    ListboxOutputDevices()->setEnabled(runEnds);
    ListboxStatus()->setEnabled(isRunning);
    PushButtonSend()->setEnabled(isRunning);

    if (isRunning)
        openStreams();
    else
        closeStreams();
}

void Window1::openStreams()
{
    // Every output device carrying the ticked name is opened on the one object, each open
    // closing the previous one: the last match is the run's output.
    outputMidiStream = std::make_unique<PortMidiStream>();
    for (int d = 0; d < midiDeviceNames.size(); ++d) {
        if (midiDeviceNames[d] == prefsMidiOutputDeviceName && MidiDeviceHasOutput[d]) {
            const int result = outputMidiStream->OpenOutput(d, kOutputBufferSize, kOutputLatency);
            AddStatusLine(openLine(true, midiDeviceNames[d], result));
        }
    }

    // One stream per matching input device, in settings order. A stream whose open fails
    // keeps its place, holding no stream, so later streams stay paired with their entries.
    for (const QString &name : std::as_const(prefsMidiInputDevicesName)) {
        for (int d = 0; d < midiDeviceNames.size(); ++d) {
            if (midiDeviceNames[d] == name && MidiDeviceHasInput[d]) {
                auto &stream = inputMidiStreams.emplace_back(std::make_unique<PortMidiStream>());
                const int result = stream->OpenInput(d, kInputBufferSize);
                AddStatusLine(openLine(false, midiDeviceNames[d], result));
            }
        }
    }
}

void Window1::closeStreams()
{
    if (outputMidiStream) {
        releaseOutput();
        outputMidiStream->Close();
        outputMidiStream.reset();
    }
    for (auto &stream : inputMidiStreams) {
        if (stream)
            stream->Close();
    }
    inputMidiStreams.clear();
}

void Window1::releaseOutput()
{
    // Key events still waiting for a SysEx to end were never sent: nothing of theirs sounds.
    m_heldBackKeyEvents.clear();
    // Leave the output usable: end an unfinished SysEx, then silence every note still sounding.
    if (const auto owner = m_outputGuard.sysexOwner())
        writeToOutput(*owner, sysexEnd());
    for (const PortMidiEvent &release : m_outputGuard.releases())
        writeToOutput(OutputGuard::kKeys, release);
    m_outputGuard.reset();
}

void Window1::Timer1_Action()
{
    if (m_outputGuard.tick()) {
        // The input stopped in the middle of its SysEx: end it so that the others can go on.
        writeToOutput(*m_outputGuard.sysexOwner(), sysexEnd());
    }
    // While an input's SysEx is in progress on the output, that input goes first and the
    // others wait in their own queues until it ends.
    if (const auto owner = m_outputGuard.sysexOwner())
        drainInput(static_cast<std::size_t>(*owner));
    for (std::size_t k = 0; k < inputMidiStreams.size(); ++k) {
        if (!m_outputGuard.holdsBack(static_cast<int>(k)))
            drainInput(k);
    }
    sendHeldBackKeyEvents();
}

void Window1::drainInput(std::size_t k)
{
    PortMidiStream &input = *inputMidiStreams[k];
    std::optional<PortMidiEvent> event;
    for (;;) {
        const std::int32_t waiting = input.Poll();
        if (waiting < 0)
            return; // no stream, or an error: this input is done for this tick
        // Read even when Poll says nothing waits: while an input overflow is pending the queue
        // looks empty, and only a Read hands over the overflow and clears it.
        const std::int32_t result = input.Read(event);
        if (result == 1)
            forwardEvent(static_cast<int>(k), *event);
        else if (result != pmBufferOverflow)
            return; // drained (or a failed read: try again next tick rather than spin)
    }
}

void Window1::forwardEvent(int streamIndex, PortMidiEvent event)
{
    // A stream beyond the last settings entry (a ticked name that matched several devices) has
    // no name to show and no channel to force.
    const auto k = static_cast<qsizetype>(streamIndex);
    const QString name
        = k < prefsMidiInputDevicesName.size() ? prefsMidiInputDevicesName[k] : QString();
    // The log shows the message as it arrived; the output gets it with its channel forced.
    m_statusLog.appendEvent(streamIndex, name, event.message);
    scrollStatusToEnd();
    if (k < prefsMidiInputDevicesChannelNum.size())
        event.setStatus(forcedStatus(event.Status(), prefsMidiInputDevicesChannelNum[k]));
    writeToOutput(streamIndex, event);
}

void Window1::writeKeyEvent(const PortMidiEvent &event)
{
    if (m_outputGuard.holdsBack(OutputGuard::kKeys))
        m_heldBackKeyEvents.push_back(event);
    else
        writeToOutput(OutputGuard::kKeys, event);
}

void Window1::sendHeldBackKeyEvents()
{
    if (m_heldBackKeyEvents.empty() || m_outputGuard.holdsBack(OutputGuard::kKeys))
        return;
    for (const PortMidiEvent &event : m_heldBackKeyEvents)
        writeToOutput(OutputGuard::kKeys, event);
    m_heldBackKeyEvents.clear();
}

void Window1::writeToOutput(int source, const PortMidiEvent &event)
{
    m_outputGuard.written(source, event, outputMidiStream->Write(event));
}

void Window1::AddStatusLine(const QString &line)
{
    m_statusLog.appendText(line);
    scrollStatusToEnd();
}

void Window1::scrollStatusToEnd()
{
    // One scroll per pass of the event loop, however many lines arrived in it: the newest line
    // is in view before anything is painted, and a busy tick does not lay the list out once per
    // line.
    if (m_statusScrollPending)
        return;
    m_statusScrollPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_statusScrollPending = false;
            ListboxStatus()->scrollToBottom();
        },
        Qt::QueuedConnection);
}

void Window1::PushButtonClear_Action()
{
    m_statusLog.clear();
}

} // namespace zonvira
