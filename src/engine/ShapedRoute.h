#pragma once

#include "RouteShape.h"
#include "midi/MidiStatus.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zonvira {

// One route of an input as the MIDI thread applies it: the channel it forces, its shape made
// into tables (a lookup per message, no allocation), and where each note it started went, so
// that the note's release and aftertouch follow it there whatever the shape has become since.
class ShapedRoute
{
public:
    // At most two messages leave for one that arrives: a note started anew after the shape
    // moved it is first released where it sounded.
    struct Out
    {
        std::array<std::uint32_t, 2> messages{};
        int count = 0;
    };

    ShapedRoute(std::size_t input, std::int32_t channelNum, const RouteShape &shape);

    // The input (by position in the run) whose messages this route takes.
    std::size_t input() const { return m_input; }
    bool drops(MessageKind kind) const { return m_retired || (m_dropped & kindBit(kind)) != 0; }
    // Takes a new shape at once; notes sounding keep where they went.
    void setShape(const RouteShape &shape);
    // What a channel voice message becomes on this route: nothing, or the messages to send.
    Out pass(std::uint32_t message);
    // Every note sounding was released on the output by other means (its input has gone, or
    // the output changed): their releases, when their keys are let go, go nowhere.
    void forget();
    // Whether a note it started is still to be let go (sounding, or released by other means).
    bool holdsNotes() const;
    // Whether the note a release or aftertouch message names is one this route started (still
    // sounding, or released by other means): then its release is this route's to send.
    bool holds(std::uint32_t message) const;
    // The route is no longer part of the run, but notes it started still sound: from now on it
    // passes only their releases and aftertouch, where they went.
    void retire() { m_retired = true; }

private:
    // A note released by other means, whose release goes nowhere.
    static constexpr std::uint16_t kReleased = 0xFFFF;
    // Where a note sounds: its channel and note on the output plus one, 0 for none.
    static constexpr std::uint16_t sounding(int channel, int note)
    {
        return static_cast<std::uint16_t>((channel << 8 | note) + 1);
    }
    // The message of `kind` (its status's high nibble) for the note sounding where `where`
    // says, with `data2`.
    static std::uint32_t at(std::uint16_t where, int kind, int data2)
    {
        return midi::message(kind | (where - 1) >> 8, (where - 1) & 0xFF, data2);
    }
    static std::size_t slot(int channel, int note)
    {
        return static_cast<std::size_t>(channel) * midi::kNotes + static_cast<std::size_t>(note);
    }

    std::size_t m_input;
    std::int32_t m_channelNum;
    KindSet m_dropped = 0;
    bool m_retired = false;
    // The note each key sends, -1 for none (outside the range, or moved past 0..127).
    std::array<std::int16_t, midi::kNotes> m_noteOf{};
    std::array<std::uint8_t, midi::kNotes> m_velocityOf{};
    std::array<std::uint16_t, std::size_t{ midi::kChannels } * midi::kNotes> m_sounding{};
};

} // namespace zonvira
