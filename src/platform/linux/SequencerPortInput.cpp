#include "SequencerPortInput.h"

#include "SequencerDescriptors.h"
#include "midi/MidiStatus.h"

#include <algorithm>
#include <cerrno>

namespace zonvira {

SequencerPortInput::SequencerPortInput(snd_seq_t *sequencer, int fd, int port,
                                       std::size_t largestEventBytes)
    : m_sequencer(sequencer)
    , m_fd(fd)
    , m_port(port)
    , m_words(largestEventBytes / 4 + 8)
{
    snd_midi_event_t *decoder = nullptr;
    if (snd_midi_event_new(4, &decoder) >= 0) {
        m_decoder.reset(decoder);
        snd_midi_event_no_status(decoder, 1);
    }
    // Only what is played from now on counts.
    snd_seq_drop_input(m_sequencer);
    ignoreSequencerDescriptor(m_fd, false);
}

SequencerPortInput::~SequencerPortInput()
{
    Close();
}

std::int32_t SequencerPortInput::Read(std::span<PortMidiEvent> events)
{
    if (!m_open)
        return -1;
    std::size_t n = 0;
    if (m_overflowed && m_head == m_tail) {
        m_overflowed = false;
        return pmBufferOverflow;
    }
    while (n < events.size()) {
        if (m_head < m_tail) {
            events[n] = PortMidiEvent();
            events[n].message = m_words[m_head++];
            ++n;
            continue;
        }
        m_head = m_tail = 0;
        snd_seq_event_t *event = nullptr;
        const int result = snd_seq_event_input(m_sequencer, &event);
        if (result == -ENOSPC) {
            // The sequencer threw away what waited: said at the next read, after what came
            // before it.
            m_overflowed = true;
            pushPartialSysexWord();
            m_inSysex = false;
            if (m_head < m_tail)
                continue;
            break;
        }
        if (result < 0 || !event)
            break; // -EAGAIN: nothing waits
        if (event->dest.port == m_port)
            take(*event);
    }
    if (n == 0 && m_overflowed) {
        m_overflowed = false;
        return pmBufferOverflow;
    }
    return static_cast<std::int32_t>(n);
}

void SequencerPortInput::take(const snd_seq_event_t &event)
{
    if (event.type == SND_SEQ_EVENT_SYSEX) {
        const auto *bytes = static_cast<const unsigned char *>(event.data.ext.ptr);
        for (unsigned i = 0; i < event.data.ext.len; ++i)
            takeSysexByte(bytes[i]);
        return;
    }
    unsigned char bytes[12];
    snd_midi_event_reset_decode(m_decoder.get());
    const long count = snd_midi_event_decode(m_decoder.get(), bytes, sizeof bytes, &event);
    if (count <= 0)
        return; // not a MIDI message: a notice of the sequencer's own
    if (m_inSysex && count == 1 && midi::isRealTime(bytes[0])) {
        takeSysexByte(bytes[0]);
        return;
    }
    if (m_inSysex) {
        // The SysEx stopped short: what came of it goes, and the pump ends it.
        pushPartialSysexWord();
        m_inSysex = false;
    }
    // One event may decode as several messages (a 14-bit controller, an RPN or NRPN: two to
    // four Control Changes, each with its status): each becomes a word of its own.
    for (long at = 0; at < count && midi::isStatus(bytes[at]);) {
        const long length = std::max(1, midi::messageBytes(bytes[at]));
        std::uint32_t word = 0;
        for (long i = 0; i < length && at + i < count; ++i)
            word |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
        push(word);
        at += length;
    }
}

void SequencerPortInput::takeSysexByte(unsigned char byte)
{
    if (byte == midi::kSysexStart) {
        pushPartialSysexWord();
        m_inSysex = true;
    } else if (!m_inSysex) {
        return; // a piece of a SysEx whose start this stream never saw
    }
    m_sysexWord |= static_cast<std::uint32_t>(byte) << (8 * m_sysexWordBytes);
    ++m_sysexWordBytes;
    if (byte == midi::kSysexEnd) {
        pushPartialSysexWord();
        m_inSysex = false;
    } else if (m_sysexWordBytes == 4) {
        pushPartialSysexWord();
    }
}

void SequencerPortInput::pushPartialSysexWord()
{
    if (m_sysexWordBytes > 0)
        push(m_sysexWord);
    m_sysexWord = 0;
    m_sysexWordBytes = 0;
}

void SequencerPortInput::push(std::uint32_t word)
{
    // The buffer holds the largest event the client reads; beyond it nothing is kept.
    if (m_tail < m_words.size())
        m_words[m_tail++] = word;
}

std::int32_t SequencerPortInput::Write(const PortMidiEvent & /*event*/)
{
    return pmBadPtr; // an input, as PortMidi answers for one
}

std::int32_t SequencerPortInput::Flush()
{
    return pmBadPtr;
}

std::int32_t SequencerPortInput::Close()
{
    if (!m_open)
        return pmNoError;
    m_open = false;
    // Nothing reads the port now: the MIDI thread must not wake for what still arrives.
    ignoreSequencerDescriptor(m_fd, true);
    return pmNoError;
}

} // namespace zonvira
