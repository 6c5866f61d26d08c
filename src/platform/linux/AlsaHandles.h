#pragma once

#include <alsa/asoundlib.h>

#include <memory>

namespace zonvira {

// alsa-lib's handles, each closed or freed by its owner's end.
struct SequencerCloser
{
    void operator()(snd_seq_t *sequencer) const { snd_seq_close(sequencer); }
};
using SequencerHandle = std::unique_ptr<snd_seq_t, SequencerCloser>;

struct MidiEventCoderFree
{
    void operator()(snd_midi_event_t *coder) const { snd_midi_event_free(coder); }
};
// An encoder or decoder between MIDI bytes and sequencer events.
using MidiEventCoder = std::unique_ptr<snd_midi_event_t, MidiEventCoderFree>;

} // namespace zonvira
