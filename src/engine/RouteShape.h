#pragma once

#include "midi/MidiStatus.h"

#include <cstdint>
#include <optional>

namespace zonvira {

// The kinds of message a route can keep from the output.
enum class MessageKind : std::uint8_t {
    Notes, // Note On and Note Off
    Aftertouch, // poly and channel pressure
    ControlChange,
    Program,
    PitchBend,
    Sysex,
    Clock, // 0xF8
    Transport, // Start, Continue, Stop, Song Position, Song Select
    Sensing, // Active Sensing
};
constexpr int kMessageKinds = 9;
using KindSet = std::uint16_t;

constexpr KindSet kindBit(MessageKind kind)
{
    return static_cast<KindSet>(1u << static_cast<unsigned>(kind));
}

// The kind a message's status byte makes it, or none for what no route drops (a SysEx
// continuation's data byte is found by the SysEx it belongs to, not by its first byte).
constexpr std::optional<MessageKind> messageKindOf(int status)
{
    switch (midi::kindOf(status)) {
    case midi::kNoteOff:
    case midi::kNoteOn:
        return MessageKind::Notes;
    case midi::kPolyPressure:
    case midi::kChannelPressure:
        return MessageKind::Aftertouch;
    case midi::kControlChange:
        return MessageKind::ControlChange;
    case midi::kProgramChange:
        return MessageKind::Program;
    case midi::kPitchBend:
        return MessageKind::PitchBend;
    default:
        break;
    }
    if (status == midi::kSysexStart)
        return MessageKind::Sysex;
    if (status == midi::kClock)
        return MessageKind::Clock;
    if (status == midi::kActiveSensing)
        return MessageKind::Sensing;
    if (midi::isClockOrTransport(status))
        return MessageKind::Transport;
    return std::nullopt;
}

// How one route shapes what its input passes on: the keys it takes (notes outside pass nowhere
// on this route), the semitones they move (a note moved past 0..127 is dropped), the
// percentage of each Note On's velocity it sends (kept within 1..127; a velocity of 0 stays a
// release), and the kinds of message it keeps from the output. The default passes everything
// as it arrives.
struct RouteShape
{
    static constexpr int kMaxTranspose = 48;
    static constexpr int kMinVelocityPercent = 1;
    static constexpr int kMaxVelocityPercent = 400;

    int lowKey = 0;
    int highKey = midi::kLastNote;
    int transpose = 0;
    int velocityPercent = 100;
    KindSet dropped = 0;

    bool drops(MessageKind kind) const { return (dropped & kindBit(kind)) != 0; }
    bool isPlain() const { return *this == RouteShape{}; }
    // Every value within what the fields take.
    bool isValid() const
    {
        return lowKey >= 0 && lowKey <= highKey && highKey <= midi::kLastNote
            && transpose >= -kMaxTranspose && transpose <= kMaxTranspose
            && velocityPercent >= kMinVelocityPercent && velocityPercent <= kMaxVelocityPercent
            && dropped < (1u << kMessageKinds);
    }
    bool operator==(const RouteShape &) const = default;
};

static_assert(messageKindOf(0x93) == MessageKind::Notes
              && messageKindOf(0xD0) == MessageKind::Aftertouch
              && messageKindOf(midi::kSongSelect) == MessageKind::Transport
              && !messageKindOf(midi::kSysexEnd) && !messageKindOf(0x42));

} // namespace zonvira
