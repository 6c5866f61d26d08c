#pragma once

#include "PortMidiEvent.h"
#include "PortMidiSequencer.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace zonvira {

// One open input or output as a run's pump reads and writes it: a PortMidi device stream, or a
// port of Zonvira's own that other programs connect to. Every answer is as PortMidi 217 gives it
// for a device, so that the pump and the output side treat both alike: 0 or a count on success,
// pmBufferOverflow when input was lost, pmHostError while a write could not be delivered (the
// stream keeps the message and refuses further writes until a Flush() delivers it), pmBadData
// for bytes out of place, -1 without a stream. One thread at a time.
class MidiStream
{
public:
    virtual ~MidiStream() = default;
    MidiStream(const MidiStream &) = delete;
    MidiStream &operator=(const MidiStream &) = delete;

    // Reads up to events.size() events into the front of `events`: how many (fewer once nothing
    // waits), or the error.
    virtual std::int32_t Read(std::span<PortMidiEvent> events) = 0;
    // Moves what has arrived for an input into the stream's own queue without reading it, so
    // that it waits there rather than in the system's smaller room shared by every input; 0 or
    // 1 (something waits), or the error. A stream with no queue of its own (the default) leaves
    // it where it is.
    virtual std::int32_t Poll() { return 0; }
    // Writes one event as it stands.
    virtual std::int32_t Write(const PortMidiEvent &event) = 0;
    // Delivers what the stream still holds from a write that could not be delivered: 0 once
    // nothing is held.
    virtual std::int32_t Flush() = 0;
    // Closes the stream; 0, or why the close failed (pmHostError for a device that has gone).
    // Never touched again after it, but for isOpen() and another Close().
    virtual std::int32_t Close() = 0;
    virtual bool isOpen() const = 0;

    // What only an output answers; the defaults are those of a stream that keeps nothing back
    // and knows no readers (an input).
    //
    // After a write that could not be delivered: how many read the output, and how many of
    // those have no room now (see portmidi_sequencer::OutputReaders).
    virtual portmidi_sequencer::OutputReaders outputReaders() const { return {}; }
    // Gives up the message held from that write, which the readers with room already have.
    // Answers whether there was one.
    virtual bool dropRefusedOutput() { return false; }
    // In the middle of a SysEx: hands what the stream gathered of it over to the system at once
    // (a write inside a SysEx does not); false when the system refused it, which then stays
    // held.
    virtual bool drainSysex() { return true; }
    // Whether every reader of the output has room for `bytes` more of a SysEx now.
    virtual bool readersHaveRoomFor(std::size_t /*bytes*/) const { return true; }

protected:
    MidiStream() = default;
};

} // namespace zonvira
