#pragma once

namespace zonvira {

// Gives MIDI input as much room as the system allows while it waits to be read. On Linux the
// ALSA sequencer keeps what arrives for PortMidi's client in one pool shared by every input: 200
// cells by default, about 4 KB of SysEx sent at once, and when it overflows the kernel throws
// all of it away. This raises it to the kernel's limit of 2000 cells (about 50 KB of SysEx).
// Call it once PortMidi is initialised and before an input opens: the kernel drops what waits
// in the pool when it is resized (it skips the resize when the size is already right). Where
// the system offers nothing of the kind, or refuses, the room stays as it was. Answers the
// cells the pool now has, or 0 where that is not known.
int enlargeMidiInputRoom();

} // namespace zonvira
