#pragma once

#include "AlsaHandles.h"

#include "portmidi/MidiStream.h"

#include <alsa/asoundlib.h>

#include <array>
#include <cstddef>
#include <memory>

namespace zonvira {

// What a run writes to "Zonvira Out": each message sent at once, from the port of Zonvira's own
// sequencer client, to every program subscribed to it (none is no error), with the answers
// PortMidi 217 gives for a device (MidiStream). A SysEx goes out as one event at its 0xF7, or in
// pieces of kSysexPiece bytes; a real-time byte inside it leaves at once, on its own. A reader
// with no room refuses the message: the stream keeps it, answers pmHostError, and takes no other
// until Flush() has delivered it; a piece in the middle of a SysEx it refuses is lost, as with
// PortMidi, and the answer is pmHostError too.
class SequencerPortOutput final : public MidiStream
{
public:
    static constexpr std::size_t kSysexPiece = 1024;

    // `sequencer` and its descriptor `fd` stay the owner's and outlive the stream.
    SequencerPortOutput(snd_seq_t *sequencer, int fd, int port);
    ~SequencerPortOutput() override;
    SequencerPortOutput(const SequencerPortOutput &) = delete;
    SequencerPortOutput &operator=(const SequencerPortOutput &) = delete;

    // Whether the stream could be made (the encoder it needs).
    bool valid() const { return m_encoder != nullptr; }

    std::int32_t Read(std::span<PortMidiEvent> events) override;
    std::int32_t Write(const PortMidiEvent &event) override;
    std::int32_t Flush() override;
    std::int32_t Close() override;
    bool isOpen() const override { return m_open; }
    portmidi_sequencer::OutputReaders outputReaders() const override;
    bool dropRefusedOutput() override;
    // Each piece of a SysEx is sent as it is made: drainSysex() and readersHaveRoomFor() are
    // any stream's.

private:
    std::int32_t writeSysexWord(std::uint32_t word);
    // Sends what the SysEx holds so far as one event.
    std::int32_t sendSysexPiece();
    // Sends a message of one byte (a real-time status).
    std::int32_t sendByte(unsigned char status);
    // Sends `event` to the port's subscribers now; on a refusal it waits for Flush().
    std::int32_t deliver(snd_seq_event_t event);
    void endSysex();

    snd_seq_t *m_sequencer;
    int m_fd;
    int m_port;
    MidiEventCoder m_encoder;
    bool m_open = true;
    bool m_inSysex = false;
    std::size_t m_sysexBytes = 0;
    // Room for a piece and the rest of the word that filled it.
    std::array<unsigned char, kSysexPiece + 4> m_sysex{};
    // A message a reader had no room for waits first in the client's output buffer (alsa-lib
    // copied it there, a SysEx piece's bytes included), sent again by Flush().
    bool m_holding = false;
};

} // namespace zonvira
