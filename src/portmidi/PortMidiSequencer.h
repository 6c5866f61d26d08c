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

// PortMidi asks the sequencer for new input at every read of every input, although one ask moves
// what has arrived for all of them into their queues: with several inputs nearly every ask is a
// system call that finds nothing. So a pass of the MIDI thread asks once, and again only after
// PortMidi has sent something, which may be back at once (an output looped into an input). What
// arrives after an ask waits in the sequencer, where a wait for input sees it.
// Starts a pass: the next read of an input asks the sequencer, and later ones only as above.
void beginPass();
// Ends the pass: every read asks again, as PortMidi does by itself. Answers whether one of the
// pass's later asks (after something was sent) moved input. It may be for an input read earlier
// in the pass, whose queue now holds it where no wait for input sees it.
bool endPass();

// The readers behind the port PortMidi's output stream writes to, where that port hands what it
// gets on to several of them (Midi Through, and other ports the kernel itself passes on), and
// how many of those have no room for a message now. Where the port is a device or a program of
// its own, or nothing can be asked: one reader, which is not counted as refusing.
struct OutputReaders
{
    int count = 1;
    int refusing = 0;
};
OutputReaders outputReaders();
// Takes the message at the head of PortMidi's output buffer out of it: one that the port took
// for its readers with room, but that PortMidi would otherwise send again to all of them at
// every drain. Answers whether there was one to take.
bool dropRefusedOutput();

// PortMidi hands a SysEx to the sequencer in pieces of this many bytes (the last one shorter).
// Until a piece is complete nothing of it leaves; once it is, alsa-lib keeps it in PortMidi's
// output buffer, which only PortMidi's flush of a short message or of a SysEx's end drains.
constexpr std::size_t kSysexPieceBytes = 1024;
// Whether every reader behind the port PortMidi's output stream writes to has room now for a
// SysEx of `bytes` bytes: the program that reads the port, or each reader of a port that hands
// what it gets on (Midi Through). The sequencer throws away what does not fit, and what is in
// the reader's queue with it. True where nothing can be asked (a device's port).
bool outputReadersHaveRoomFor(std::size_t bytes);
// Hands what PortMidi's output buffer holds to the sequencer now. Answers whether all of it
// left (true where there is no such buffer); what was refused stays in the buffer, first.
bool drainOutput();

} // namespace zonvira::portmidi_sequencer
