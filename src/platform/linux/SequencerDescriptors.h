#pragma once

#include <vector>

namespace zonvira {

// The file descriptors this process holds on the ALSA sequencer (/dev/snd/seq): PortMidi's own
// client among them once PortMidi is initialised. A descriptor turns readable when MIDI waits in
// the kernel for its client, so a thread can sleep on it until input arrives instead of
// polling. PortMidi 217 does not hand its descriptor out, hence the look through /proc. Empty
// where there is no sequencer (or no /proc).
std::vector<int> alsaSequencerDescriptors();

// Leaves a descriptor out of alsaSequencerDescriptors() (`ignore`), or takes it back: one of the
// process's own sequencer clients that carries no MIDI for a run (the device watcher's).
void ignoreSequencerDescriptor(int fd, bool ignore);

} // namespace zonvira
