#pragma once

#include <cstddef>
#include <cstdint>

// What the MIDI bytes mean, in one place: the status bytes Zonvira acts on, and the predicates
// and makers built on them. A message travels as PortMidi's 32-bit word: status in the low
// byte, then data 1 and data 2 (a SysEx word holds four bytes of the SysEx in that order).
namespace zonvira::midi {

// Channel voice kinds: the high nibble of a status byte 0x80..0xEF; the low nibble is the channel.
constexpr int kNoteOff = 0x80;
constexpr int kNoteOn = 0x90;
constexpr int kPolyPressure = 0xA0;
constexpr int kControlChange = 0xB0;
constexpr int kProgramChange = 0xC0;
constexpr int kChannelPressure = 0xD0;
constexpr int kPitchBend = 0xE0;

// System common and real-time statuses.
constexpr int kSysexStart = 0xF0;
constexpr int kSongPosition = 0xF2;
constexpr int kSongSelect = 0xF3;
constexpr int kSysexEnd = 0xF7;
constexpr int kClock = 0xF8;
// Undefined real-time status: PortMidi and ALSA send nothing for it.
constexpr int kUndefinedRealTime = 0xFD;
constexpr int kStart = 0xFA;
constexpr int kContinue = 0xFB;
constexpr int kStop = 0xFC;
constexpr int kActiveSensing = 0xFE;

// Channels 0..15 as the status byte counts them, notes 0..127.
constexpr int kChannels = 16;
constexpr int kLastChannel = kChannels - 1;
constexpr int kNotes = 128;
constexpr int kLastNote = kNotes - 1;
// Data bytes are 0..127; a byte of 0x80 or above in a data place means it is no such message.
constexpr int kMaxData = 0x7F;

// The pedals whose release a run owes the output: sustain, sostenuto, soft. Down from 64.
constexpr int kSustainPedal = 64;
constexpr int kSostenutoPedal = 66;
constexpr int kSoftPedal = 67;
constexpr int kPedalDown = 64;
// The channel mode messages a panic sends on every channel: every voice silenced at once (its
// release cut short too), and every note let go.
constexpr int kAllSoundOff = 120;
constexpr int kAllNotesOff = 123;
// Pitch bend is 14 bits, data 1 the low 7 and data 2 the high 7; 0x2000 leaves the pitch alone.
constexpr int kPitchBendCentre = 0x2000;

constexpr int statusOf(std::uint32_t message)
{
    return static_cast<int>(message & 0xFFu);
}
constexpr int data1Of(std::uint32_t message)
{
    return static_cast<int>((message >> 8) & 0xFFu);
}
constexpr int data2Of(std::uint32_t message)
{
    return static_cast<int>((message >> 16) & 0xFFu);
}

// A status byte (not a data byte or a SysEx data byte).
constexpr bool isStatus(int byte)
{
    return byte >= 0x80;
}
// 0x00..0x7F: a byte that may stand in a data place (a note, a velocity, a controller value).
constexpr bool isDataByte(int byte)
{
    return byte >= 0 && byte <= kMaxData;
}
// 0x80..0xEF: a message for one channel.
constexpr bool isChannelVoice(int status)
{
    return status >= kNoteOff && status < kSysexStart;
}
// 0xF8..0xFF: may come anywhere, even in the middle of a SysEx.
constexpr bool isRealTime(int status)
{
    return status >= kClock;
}
// The kind of a channel voice status (its high nibble), e.g. kNoteOn for 0x93.
constexpr int kindOf(int status)
{
    return status & 0xF0;
}
constexpr int channelOf(int status)
{
    return status & 0x0F;
}
// Clock and Active Sensing: timing that a clock source sends many times a second.
constexpr bool isTimingTick(int status)
{
    return status == kClock || status == kActiveSensing;
}
// What a clock source leads the receiver's tempo and song position with: the clock and the
// transport (Start, Continue, Stop, Song Position, Song Select). Two sources of it at once make
// the receiver run at their sum.
constexpr bool isClockOrTransport(int status)
{
    return status == kClock || status == kStart || status == kContinue || status == kStop
        || status == kSongPosition || status == kSongSelect;
}

// The bytes of a message by its status byte, the status included, as PortMidi 217 counts them:
// 0 for the undefined statuses (0xF4, 0xF5, 0xF9, 0xFD), which it sends as nothing; a SysEx's
// start counts as the one byte it is.
constexpr int messageBytes(int status)
{
    if (status < kSysexStart) {
        const int kind = kindOf(status);
        return kind == kProgramChange || kind == kChannelPressure ? 2 : 3;
    }
    switch (status) {
    case 0xF1:
    case kSongSelect:
        return 2;
    case kSongPosition:
        return 3;
    case 0xF4:
    case 0xF5:
    case 0xF9:
    case kUndefinedRealTime:
        return 0;
    default:
        return 1;
    }
}

// A Note On with a velocity above 0: a note starts sounding.
constexpr bool startsNote(std::uint32_t message)
{
    return kindOf(statusOf(message)) == kNoteOn && data2Of(message) > 0;
}
// A Note Off (whatever its velocity), or a Note On with velocity 0, which every receiver takes
// as a Note Off.
constexpr bool endsNote(std::uint32_t message)
{
    const int kind = kindOf(statusOf(message));
    return kind == kNoteOff || (kind == kNoteOn && data2Of(message) == 0);
}

// Whether any of the word's four bytes ends a SysEx (PortMidi sends every byte of a SysEx word,
// so an 0xF7 anywhere in it ends the SysEx).
constexpr bool holdsSysexEnd(std::uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8) {
        if (((word >> shift) & 0xFFu) == static_cast<std::uint32_t>(kSysexEnd))
            return true;
    }
    return false;
}

// How many bytes of a SysEx a word carries, as PortMidi sends them: its bytes up to and with an
// 0xF7, real-time bytes left out (they go as messages of their own).
constexpr std::size_t sysexBytesIn(std::uint32_t word)
{
    std::size_t count = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t byte = (word >> shift) & 0xFFu;
        if (isRealTime(static_cast<int>(byte)))
            continue;
        ++count;
        if (byte == static_cast<std::uint32_t>(kSysexEnd))
            break;
    }
    return count;
}

// A SysEx word with each clock or transport byte that PortMidi slipped into it (real-time bytes
// only: the others would have ended the SysEx) made the undefined real-time status, which
// PortMidi and ALSA send as nothing: the SysEx bytes go on, the clock does not.
constexpr std::uint32_t withoutClockBytes(std::uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int byte = static_cast<int>((word >> shift) & 0xFFu);
        if (isRealTime(byte) && isClockOrTransport(byte))
            word = (word & ~(0xFFu << shift))
                | static_cast<std::uint32_t>(kUndefinedRealTime) << shift;
    }
    return word;
}

// A message word of up to three bytes.
constexpr std::uint32_t message(int status, int data1 = 0, int data2 = 0)
{
    return (static_cast<std::uint32_t>(status) & 0xFFu)
        | (static_cast<std::uint32_t>(data1) & 0xFFu) << 8
        | (static_cast<std::uint32_t>(data2) & 0xFFu) << 16;
}
constexpr std::uint32_t noteOn(int channel, int note, int velocity)
{
    return message(kNoteOn | (channel & 0x0F), note, velocity);
}
// The release a run sends: a Note On with velocity 0, as every receiver takes it.
constexpr std::uint32_t noteRelease(int channel, int note)
{
    return noteOn(channel, note, 0);
}
constexpr std::uint32_t controlChange(int channel, int controller, int value)
{
    return message(kControlChange | (channel & 0x0F), controller, value);
}
// A pitch bend of `value` (0..0x3FFF): its low 7 bits first.
constexpr std::uint32_t pitchBend(int channel, int value)
{
    return message(kPitchBend | (channel & 0x0F), value & 0x7F, (value >> 7) & 0x7F);
}
// The 14-bit value of a pitch bend message.
constexpr int pitchBendValue(std::uint32_t message)
{
    return (data1Of(message) & 0x7F) | (data2Of(message) & 0x7F) << 7;
}

static_assert(holdsSysexEnd(0x00F70000u) && !holdsSysexEnd(0x00F00000u));
static_assert(sysexBytesIn(0x037E7FF0u) == 4 && sysexBytesIn(0x0000F701u) == 2
              && sysexBytesIn(0xFDFD017Eu) == 2 && sysexBytesIn(0x01F8F700u) == 2);
static_assert(message(kSysexStart, 0x7E, 0x7F) == 0x7F7EF0u);
static_assert(noteOn(3, 60, 100) == 0x643C93u);
static_assert(noteRelease(15, 127) == 0x007F9Fu);
static_assert(controlChange(9, kSustainPedal, 127) == 0x7F40B9u);
static_assert(pitchBend(2, kPitchBendCentre) == 0x4000E2u
              && pitchBendValue(pitchBend(0, 0x3FFF)) == 0x3FFF);
static_assert(isClockOrTransport(kSongPosition) && !isClockOrTransport(kActiveSensing));
static_assert(withoutClockBytes(0xFAF8017Eu) == 0xFDFD017Eu
              && withoutClockBytes(0x00F0F7FEu) == 0x00F0F7FEu);
static_assert(startsNote(noteOn(0, 60, 1)) && !startsNote(noteRelease(0, 60)));
static_assert(messageBytes(0xC3) == 2 && messageBytes(0xB0) == 3 && messageBytes(kSongPosition) == 3
              && messageBytes(kClock) == 1 && messageBytes(kUndefinedRealTime) == 0);
static_assert(endsNote(noteRelease(0, 60)) && endsNote(message(kNoteOff | 2, 60, 64))
              && !endsNote(controlChange(0, 60, 0)));

} // namespace zonvira::midi
