#pragma once

#include <cstddef>

// What PortMidi 217 keeps to itself on Linux: the ALSA sequencer handle all its streams share,
// and with it alsa-lib's buffers between PortMidi and the kernel. Whoever links the final
// executable chooses these with PortMidi: the system's (src/platform: on Linux the handle that
// PortMidi opens, elsewhere nothing to reach) or the tests' simulation. Like PortMidi itself,
// only the thread that owns the streams calls them.
namespace zonvira::portmidi_sequencer {

// Makes the buffer alsa-lib reads the sequencer's events into for PortMidi at least `bytes`
// long. An event larger than that buffer (a SysEx a program sends as one event) can never be
// read, and it stays at the head of the one queue every input of the process shares: every input
// goes deaf. Answers the size now in bytes, 0 where there is no such buffer to reach. Call it while
// no input is open: what waits to be read is dropped.
std::size_t enlargeReadBuffer(std::size_t bytes);

} // namespace zonvira::portmidi_sequencer
