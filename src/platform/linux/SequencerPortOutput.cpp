#include "SequencerPortOutput.h"

#include "SequencerPools.h"
#include "SequencerReaders.h"
#include "midi/MidiStatus.h"

#include <cerrno>
#include <utility>

namespace zonvira {

SequencerPortOutput::SequencerPortOutput(snd_seq_t *sequencer, int fd, int port)
    : m_sequencer(sequencer)
    , m_fd(fd)
    , m_port(port)
{
    snd_midi_event_t *encoder = nullptr;
    if (snd_midi_event_new(4, &encoder) >= 0) {
        m_encoder.reset(encoder);
        snd_midi_event_no_status(encoder, 1);
    }
}

SequencerPortOutput::~SequencerPortOutput()
{
    Close();
}

std::int32_t SequencerPortOutput::Read(std::span<PortMidiEvent> /*events*/)
{
    return pmBadPtr; // an output, as PortMidi answers for one
}

std::int32_t SequencerPortOutput::Write(const PortMidiEvent &event)
{
    if (!m_open)
        return -1;
    if (m_holding)
        return pmHostError;
    const std::uint32_t word = event.message;
    const int status = event.Status();
    if (m_inSysex || status == midi::kSysexStart)
        return writeSysexWord(word);
    if (!midi::isStatus(status) || status == midi::kSysexEnd)
        return pmBadData;
    const int count = midi::messageBytes(status);
    if (count == 0)
        return pmNoError;
    const unsigned char bytes[3]
        = { static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
            static_cast<unsigned char>(word >> 16) };
    snd_midi_event_reset_encode(m_encoder.get());
    snd_seq_event_t out;
    snd_seq_ev_clear(&out);
    if (snd_midi_event_encode(m_encoder.get(), bytes, count, &out) != count
        || out.type == SND_SEQ_EVENT_NONE)
        return pmBadData;
    return deliver(out);
}

std::int32_t SequencerPortOutput::writeSysexWord(std::uint32_t word)
{
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(word >> (8 * i));
        if (byte == midi::kSysexStart) {
            if (m_inSysex) {
                // A SysEx inside a SysEx: both are lost, as with a device.
                endSysex();
                return pmBadData;
            }
            m_inSysex = true;
            m_sysex[m_sysexBytes++] = byte;
        } else if (midi::isRealTime(byte)) {
            if (midi::messageBytes(byte) == 0)
                continue;
            if (const std::int32_t result = sendByte(byte); result < 0)
                return result;
        } else if (byte == midi::kSysexEnd) {
            m_sysex[m_sysexBytes++] = byte;
            m_inSysex = false;
            return sendSysexPiece();
        } else if (midi::isStatus(byte)) {
            // Another message in the middle: the SysEx so far is thrown away.
            endSysex();
            return pmBadData;
        } else {
            m_sysex[m_sysexBytes++] = byte;
        }
    }
    return m_sysexBytes >= kSysexPiece ? sendSysexPiece() : pmNoError;
}

std::int32_t SequencerPortOutput::sendSysexPiece()
{
    snd_seq_event_t out;
    snd_seq_ev_clear(&out);
    out.type = SND_SEQ_EVENT_SYSEX;
    snd_seq_ev_set_variable(&out, static_cast<unsigned>(m_sysexBytes), m_sysex.data());
    m_sysexBytes = 0;
    return deliver(out);
}

std::int32_t SequencerPortOutput::sendByte(unsigned char status)
{
    snd_midi_event_reset_encode(m_encoder.get());
    snd_seq_event_t out;
    snd_seq_ev_clear(&out);
    if (snd_midi_event_encode_byte(m_encoder.get(), status, &out) != 1)
        return pmBadData;
    return deliver(out);
}

std::int32_t SequencerPortOutput::deliver(snd_seq_event_t event)
{
    snd_seq_ev_set_source(&event, static_cast<unsigned char>(m_port));
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    // Through the client's output buffer, which alsa-lib made at the open, and drained at once:
    // sending past it would copy a SysEx into a buffer alsa-lib allocates anew on this thread.
    // Nothing else waits in it (no write is taken while one is held), so it always has room.
    if (snd_seq_event_output_buffer(m_sequencer, &event) < 0)
        return pmBadData;
    // The sequencer delivers to every reader with room, and answers the first refusal (-EAGAIN:
    // a reader's queue is full) once it has tried them all; the event then stays first in the
    // buffer. With no reader it delivers nothing, and that is no error.
    const int left = snd_seq_drain_output(m_sequencer);
    if (left == 0)
        return pmNoError;
    // A piece in the middle of a SysEx is lost, as PortMidi loses one, and the stream stays in
    // its SysEx, to be ended by the next write; so is anything the sequencer refuses for good.
    if ((event.type == SND_SEQ_EVENT_SYSEX && m_inSysex) || (left < 0 && left != -EAGAIN)) {
        snd_seq_drop_output_buffer(m_sequencer);
        return left == -EAGAIN ? pmHostError : pmBadData;
    }
    m_holding = true;
    return pmHostError;
}

std::int32_t SequencerPortOutput::Flush()
{
    if (!m_open)
        return -1;
    if (!m_holding)
        return pmNoError;
    if (snd_seq_drain_output(m_sequencer) != 0)
        return pmHostError;
    m_holding = false;
    return pmNoError;
}

void SequencerPortOutput::endSysex()
{
    m_inSysex = false;
    m_sysexBytes = 0;
}

std::int32_t SequencerPortOutput::Close()
{
    // As with a device: an unfinished SysEx and a message held are never sent.
    endSysex();
    if (std::exchange(m_holding, false))
        snd_seq_drop_output_buffer(m_sequencer);
    m_open = false;
    return pmNoError;
}

portmidi_sequencer::OutputReaders SequencerPortOutput::outputReaders() const
{
    portmidi_sequencer::OutputReaders readers;
    snd_seq_addr_t ours{};
    ours.client = static_cast<unsigned char>(snd_seq_client_id(m_sequencer));
    ours.port = static_cast<unsigned char>(m_port);
    readers.count = forEachReader(m_sequencer, ours, [&](int client) {
        if (inputPoolIsFull(m_fd, client))
            ++readers.refusing;
    });
    return readers;
}

bool SequencerPortOutput::dropRefusedOutput()
{
    if (!m_holding || snd_seq_extract_output(m_sequencer, nullptr) < 0)
        return false;
    m_holding = snd_seq_event_output_pending(m_sequencer) > 0;
    return true;
}

} // namespace zonvira
