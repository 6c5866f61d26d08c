#pragma once

#include "MidiStream.h"
#include "PortMidiEvent.h"

#include <portmidi.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zonvira {

// Owns at most one open PortMidi stream. A new object holds none, and so does one whose last
// open failed. The stream is closed by Close() or when the object is destroyed; a closed stream
// is never touched again.
class PortMidiStream final : public MidiStream
{
public:
    static constexpr std::size_t kMaxReadEvents = 64;

    PortMidiStream() = default;
    ~PortMidiStream() override;
    PortMidiStream(const PortMidiStream &) = delete;
    PortMidiStream &operator=(const PortMidiStream &) = delete;

    // Both opens first close what the object holds, then open with no driver information and no
    // time procedure. They answer PortMidi's result: 0, or a negative error code.
    std::int32_t OpenInput(int deviceId, std::int32_t bufferSize);
    std::int32_t OpenOutput(int deviceId, std::int32_t bufferSize, std::int32_t latency);

    // 1 while an event waits, 0 when none does, negative on error; -1 without a stream.
    std::int32_t Poll() override;
    // Empties `event`, then reads one event: 1 and `event` filled, or PortMidi's answer (0, or an
    // error such as pmBufferOverflow) with `event` left empty; -1 without a stream.
    std::int32_t Read(std::optional<PortMidiEvent> &event);
    // Reads up to events.size() events (at most kMaxReadEvents) into the front of `events`: how
    // many, fewer than asked once the queue is empty, or PortMidi's answer to an error. A queue
    // whose overflow is reached in the middle of the read answers pmBufferOverflow, and PortMidi
    // 217 drops the events that read had already taken. -1 without a stream.
    std::int32_t Read(std::span<PortMidiEvent> events) override;
    // Writes one event as it stands; PortMidi's result, or -1 without a stream.
    std::int32_t Write(const PortMidiEvent &event) override;
    // A write of no events: PortMidi drains what waits in its output buffer (nothing while a
    // SysEx is in progress). PortMidi 217 keeps a failed drain's error in the stream and refuses
    // every later short write until a drain succeeds; this is the drain that clears it. PortMidi's
    // result, or -1 without a stream.
    std::int32_t Flush() override;
    // Closes the stream: PortMidi's answer (pmHostError for a port that has vanished, whose
    // subscription the system already removed), 0 when the object held none. The stream is
    // freed whatever the answer.
    std::int32_t Close() override;

    bool isOpen() const override { return m_stream != nullptr; }

    // The readers behind PortMidi's output port, and its held message dropped: what PortMidi's
    // shared sequencer handle says (portmidi/PortMidiSequencer.h).
    portmidi_sequencer::OutputReaders outputReaders() const override;
    bool dropRefusedOutput() override;
    bool drainSysex() override;
    bool readersHaveRoomFor(std::size_t bytes) const override;

private:
    ::PmStream *m_stream = nullptr;
};

} // namespace zonvira
