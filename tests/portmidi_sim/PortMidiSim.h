#pragma once

// A simulated PortMidi 217 (ALSA) for the tests. The library defines PortMidi's C functions
// (Pm_Initialize ... Pm_GetHostErrorText, and trivial Pt_* clock functions) so that the tests
// link it in place of the real library; this header is the tests' control panel: it creates
// devices, makes MIDI arrive from outside, and shows what reached a receiver on an output port.
//
// Everything is single-threaded, like the program.
//
// Devices. addDevice/addDuplex describe the ports; each answers the port's number, which the
// rest of this panel takes. The device table is built at the next Pm_Initialize (or the implicit
// one of Pm_CountDevices/Pm_GetDeviceInfo) from the ports present then, in the order they were
// added: as in 217 a PortMidi id is a position in that table, so a port's id equals its number
// until a port before it vanishes and PortMidi is initialised again (deviceId() tells). vanish(),
// reappear() and failNextOpen() apply to a port at once, whether or not PortMidi is initialised.
//
// A port that vanishes takes its open stream with it: an input goes quiet for ever (what was
// already in the kernel FIFO is still delivered), an output answers pmHostError to every write,
// and its first short message sticks at the head of the shared output buffer (below), so that
// every output stream of the process is refused until PortMidi is terminated or a drain succeeds
// after the port is back, which then delivers the stuck message late. Pm_Close of such a stream
// answers pmHostError and frees it. A port that reappears (the same ALSA address) can be opened
// again at once; the streams it lost stay dead.
//
// Streams. Handles are fake addresses, never issued twice (not even across reset()). Using a
// closed or unknown handle, or a stream left open across Pm_Terminate, is a bug in the caller:
// by default the simulation prints what happened and aborts. With setAbortOnMisuse(false) such a
// call answers pmBadPtr instead and misuseCount() counts it.
//
// Input. Bytes from outside are cut into sequencer events the way ALSA's raw MIDI encoder does
// (short messages, one event per realtime byte, SysEx in chunks of up to 256 bytes, realtime
// bytes emitted at once even inside a SysEx) and wait in one kernel FIFO shared by every input:
// 200 cells (setKernelFifoCapacity), a short or realtime event takes 1, a SysEx chunk 1 per 20
// bytes (rounded up).
// An arrival that does not fit makes the kernel drop it, and the next drain empties the FIFO:
// everything that was pending is lost, silently. Pm_Poll or Pm_Read on any input drains the FIFO
// into the per-stream queues, packing SysEx 4 bytes per event (earliest byte in bits 0-7); a
// realtime byte between two chunks is packed as SysEx data, a short message between them is
// dropped and ends the SysEx, and a stream whose queue overflows drops the rest of its SysEx.
// Active Sensing (0xFE) is filtered; F4 F5 F9 FD produce no event. Input timestamps are the
// simulated clock (advanceClock) at arrival.
//
// Output. Each accepted write goes through the byte rules of PortMidi 217 with latency 0 and
// lands in the receiver's byte stream (received()); SysEx bytes are held back until the write
// holding 0xF7, or sent every 1024 bytes; a realtime byte among them leaves at once, except the
// undefined F9 and FD, of which ALSA's encoder makes nothing. Timestamps and latency are ignored.
//   writes(id)   every event handed to Pm_Write for that device, with the result it got
//   written(id)  only the events Pm_Write accepted (result >= 0), in order
//   received(id) the bytes a receiver on the port saw
// These logs belong to the port and survive close and re-open; clearOutput() empties them.
//
// The shared output buffer and the sticky write error. Every output stream of the process writes
// into one output buffer, which Pm_Write drains after its events (outside a SysEx); a SysEx goes
// into it in pieces of 1024 bytes and is drained only at its end, unless the buffer (16 KB, 28
// bytes an event and a piece's bytes) is full: then alsa-lib drains it first, and if that fails
// the piece is thrown away and the write answers pmHostError. A stalled receiver (stallReceiver)
// refuses what is drained to it: the drain stops at its first message, which stays at the head of
// the buffer with everything behind it (other ports' messages too), and the Pm_Write answers
// pmHostError. That error sticks to the stream as in 217: from then on every short write answers
// pmHostError and sends nothing (a one-byte message is still put into the buffer), until a drain
// succeeds, which only a Pm_Write outside a SysEx makes: one with no events, or one ending a SysEx.
// The first input opened and the last input closed drain the buffer too; Pm_Terminate empties it.

#include <portmidi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pmsim {

struct Write
{
    PmEvent event;
    int result;
};

// Back to a fresh process: no devices, not initialised, no streams, FIFO empty, logs empty,
// clock 0, aborting on misuse.
void reset();

// Returns the device id. The device set takes effect at the next initialisation.
int addDevice(const std::string &name, bool input, bool output);
// A duplex ALSA port: two ids with the same name, output entry first, then input. Returns the
// output id; the input id is one more.
int addDuplex(const std::string &name);

// The next open of `deviceId` that passes the argument checks answers `errorCode` (negative)
// with the stream set to NULL. One-shot; a non-negative code is ignored.
void failNextOpen(int deviceId, int errorCode);
// The port disappears: output writes answer pmHostError and send nothing, an input goes quiet,
// closing either answers pmHostError, opening it answers pmHostError; the stream open on it is
// dead for good.
void vanish(int deviceId);
// The port is back at its old place (the same ALSA address, the same name).
void reappear(int port);
// The port's PortMidi id in the device table now in force, or pmNoDevice when it is not in it
// (it vanished before the initialisation, or PortMidi is not initialised).
int deviceId(int port);

// A short message (status in bits 0-7, not F0/F7/data) arrives on an input port. Returns false,
// and nothing arrives, when no open stream listens on the port (or it vanished).
bool sendShort(int inputDeviceId, std::uint32_t message);
// Raw MIDI bytes arrive on an input port (running status, realtime bytes and SysEx of any length
// allowed). Same answer as sendShort.
bool sendBytes(int inputDeviceId, const std::vector<std::uint8_t> &bytes);
// A whole SysEx (F0 ... F7) arrives on an input port as one sequencer event, as a program sends
// it, not cut into chunks as a device's bytes are. It takes its size's cells in the kernel FIFO,
// and a drain can move it only if it fits alsa-lib's read buffer (14,000 bytes, 28 an event and
// the SysEx's bytes, unless portmidi_sequencer::enlargeReadBuffer made it larger): a larger one
// stays at the head of the FIFO, and nothing behind it, on any input, is read again. Same answer
// as sendShort.
bool sendSysexEvent(int inputDeviceId, const std::vector<std::uint8_t> &bytes);

std::vector<Write> writes(int outputDeviceId);
std::vector<PmEvent> written(int outputDeviceId);
std::vector<std::uint8_t> received(int outputDeviceId);
void clearOutput(int outputDeviceId);
// The receiver on an output port stops reading (true) or reads again (false).
void stallReceiver(int outputDeviceId, bool stalled);
// More readers behind an output port that hands what it gets to each of them (Midi Through with
// several programs reading it); answers the reader's number, 1 for the first added (0 is the
// receiver that stallReceiver and received() speak of). While any of them is stalled, a drain
// hands the message at the head of the buffer to those that read and fails: the message stays,
// and the next drain hands it to them again, as the kernel does. portmidi_sequencer's
// outputReaders() tells the readers of the port of the open output stream, and
// dropRefusedOutput() takes the head message out of the buffer.
int addReader(int outputDeviceId);
// The receiver on an output port gets a pool of `cells` in the sequencer, as a program reading
// the port has (the kernel gives 200): a message takes one cell, a piece of SysEx one and one per
// 28 bytes. What is delivered waits there until receiverReads(); a message that does not fit is
// refused (the drain fails and it stays at the head of the buffer), and what waited unread is
// thrown away, as the kernel does. 0, the default, takes everything at once.
void setReceiverPool(int outputDeviceId, int cells);
// The receiver reads what waits in its pool: into received(), or lost after an overflow.
void receiverReads(int outputDeviceId);
// How many times the receiver's pool overflowed.
int receiverOverflows(int outputDeviceId);
void stallReader(int outputDeviceId, int reader, bool stalled);
std::vector<std::uint8_t> receivedBy(int outputDeviceId, int reader);
// A feedback loop (a patchbay connection, a software thru): whatever reaches the receiver on the
// output port also arrives on the input port, as if sent from outside.
void loopBack(int outputDeviceId, int inputDeviceId);
// Messages waiting in the shared output buffer.
int outputBufferMessages();
// Pm_Write calls made on the device, refused ones included.
int writeCallCount(int outputDeviceId);

// Streams opened and not closed (those left open across Pm_Terminate included).
int openStreamCount();
bool initialised();
// Whether any Pm_Terminate since reset() found a stream still open.
bool terminatedWithOpenStreams();

void advanceClock(int ms);
PmTimestamp now();

// The kernel FIFO's size in cells: 200 as the sequencer gives every client, up to the 2000 the
// kernel allows a client to ask for (as the program's Linux platform part does).
void setKernelFifoCapacity(int cells);
// Cells waiting in the kernel FIFO, and how many times it was emptied because it overflowed.
int kernelFifoCells();
int kernelFifoLosses();
// A short message arrives on input port `fromDeviceId` during the nth Pm_Read from now of the
// stream open on input port `readDeviceId`, just before that read fetches from the kernel FIFO:
// the read moves it into the queue of the stream on `fromDeviceId`, where no wait on the
// sequencer sees it any more.
void arriveDuringRead(int readDeviceId, int nthRead, int fromDeviceId, std::uint32_t message);
// Events waiting in the queue of the stream open on the input port (0 when none is open).
int queuedEvents(int inputDeviceId);

void setAbortOnMisuse(bool abort);
int misuseCount();

} // namespace pmsim
