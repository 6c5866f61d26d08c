#pragma once

#include "AlsaHandles.h"

#include "portmidi/MidiStream.h"

#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zonvira {

// What other programs write into "Zonvira In", read as a PortMidi 217 input gives a device's
// (MidiStream): a message a word; a SysEx packed four bytes a word, earliest byte lowest, the
// first word starting with 0xF0 and the last holding 0xF7, its pieces packed on across events,
// a real-time message between pieces packed in as a byte of them. Reads never wait. Input the
// sequencer threw away because it was not read in time answers pmBufferOverflow once.
//
// While the stream is open the MIDI thread sleeps on the client's descriptor too, so that what
// arrives wakes it; what arrived before the open is dropped.
class SequencerPortInput final : public MidiStream
{
public:
    // `sequencer` and its descriptor `fd` stay the owner's and outlive the stream; it reads
    // events of up to `largestEventBytes`.
    SequencerPortInput(snd_seq_t *sequencer, int fd, int port, std::size_t largestEventBytes);
    ~SequencerPortInput() override;
    SequencerPortInput(const SequencerPortInput &) = delete;
    SequencerPortInput &operator=(const SequencerPortInput &) = delete;

    bool valid() const { return m_decoder != nullptr; }

    std::int32_t Read(std::span<PortMidiEvent> events) override;
    std::int32_t Write(const PortMidiEvent &event) override;
    std::int32_t Flush() override;
    std::int32_t Close() override;
    bool isOpen() const override { return m_open; }

private:
    // The words of one event, behind those still waiting to be read.
    void take(const snd_seq_event_t &event);
    void takeSysexByte(unsigned char byte);
    void push(std::uint32_t word);
    void pushPartialSysexWord();

    snd_seq_t *m_sequencer;
    int m_fd;
    int m_port;
    MidiEventCoder m_decoder;
    bool m_open = true;
    bool m_overflowed = false;
    // Words decoded and not yet read: [m_head, m_tail) of a buffer sized at the open, so that
    // reading allocates nothing.
    std::vector<std::uint32_t> m_words;
    std::size_t m_head = 0;
    std::size_t m_tail = 0;
    bool m_inSysex = false;
    std::uint32_t m_sysexWord = 0;
    int m_sysexWordBytes = 0;
};

} // namespace zonvira
