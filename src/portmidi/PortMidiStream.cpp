/*
 * Passes calls on to PortMidi through the one handle m_stream; while it is null, reads, writes and
 * polls answer -1 without reaching PortMidi. Events cross as PmEvent copies, converted on the way
 * in and out. Questions about an output's readers and held bytes go to the shared sequencer handle
 * instead, without looking at m_stream.
 */
#include "PortMidiStream.h"

#include <algorithm>
#include <array>

namespace zonvira {

PortMidiStream::~PortMidiStream()
{
    Close();
}

std::int32_t PortMidiStream::OpenInput(int deviceId, std::int32_t bufferSize)
{
    // Opening over a live handle would overwrite it and leave that stream open with no owner.
    Close();
    return Pm_OpenInput(&m_stream, deviceId, nullptr, bufferSize, nullptr, nullptr);
}

std::int32_t PortMidiStream::OpenOutput(int deviceId, std::int32_t bufferSize, std::int32_t latency)
{
    Close();
    return Pm_OpenOutput(&m_stream, deviceId, nullptr, bufferSize, nullptr, nullptr, latency);
}

std::int32_t PortMidiStream::Poll()
{
    if (!m_stream)
        return -1;
    return Pm_Poll(m_stream);
}

std::int32_t PortMidiStream::Read(std::optional<PortMidiEvent> &event)
{
    event.reset();
    if (!m_stream)
        return -1;
    PmEvent raw{};
    const int result = Pm_Read(m_stream, &raw, 1);
    if (result == 1)
        event.emplace(raw);
    return result;
}

std::int32_t PortMidiStream::Read(std::span<PortMidiEvent> events)
{
    if (!m_stream)
        return -1;
    std::array<PmEvent, kMaxReadEvents> raw{};
    // A span of 100 events is read as 64, the size of the local array.
    const auto length = static_cast<std::int32_t>(std::min(events.size(), raw.size()));
    const int result = Pm_Read(m_stream, raw.data(), length);
    // A negative answer runs no turn, so after an error the caller's events are as they were.
    for (int i = 0; i < result; ++i)
        events[static_cast<std::size_t>(i)] = PortMidiEvent(raw[static_cast<std::size_t>(i)]);
    return result;
}

std::int32_t PortMidiStream::Write(const PortMidiEvent &event)
{
    if (!m_stream)
        return -1;
    PmEvent raw = event.toPmEvent();
    return Pm_Write(m_stream, &raw, 1);
}

std::int32_t PortMidiStream::Flush()
{
    if (!m_stream)
        return -1;
    // With a count of 0 this event is not sent; it only gives PortMidi a valid pointer.
    PmEvent none{};
    return Pm_Write(m_stream, &none, 0);
}

std::int32_t PortMidiStream::Close()
{
    if (!m_stream)
        return pmNoError;
    // PortMidi frees the stream whatever Pm_Close answers (a vanished port answers
    // pmHostError), so the handle is dropped either way.
    const PmError result = Pm_Close(m_stream);
    m_stream = nullptr;
    return result;
}

portmidi_sequencer::OutputReaders PortMidiStream::outputReaders() const
{
    return portmidi_sequencer::outputReaders();
}

bool PortMidiStream::drainSysex()
{
    return portmidi_sequencer::drainOutput();
}

bool PortMidiStream::readersHaveRoomFor(std::size_t bytes) const
{
    return portmidi_sequencer::outputReadersHaveRoomFor(bytes);
}

bool PortMidiStream::dropRefusedOutput()
{
    return portmidi_sequencer::dropRefusedOutput();
}

} // namespace zonvira
