#pragma once

#include "midi/MidiStatus.h"
#include "portmidi/PortMidiEvent.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

namespace zonvira {

// Watches what is written to the output, so that merging never breaks it.
//
// A SysEx in progress holds the output for the source that started it: PortMidi refuses any
// other message in the middle of a SysEx and throws the partial SysEx away, and a real-time
// message slipped in corrupts it. Other sources wait until the SysEx ends, or until it has made
// no progress for kStaleTicks ticks, after which the caller closes it with a lone 0xF7.
//
// It also keeps which notes sound on the output and which pedals are down, so that a run can
// release them before the output closes. A Note On with velocity above 0 starts a note, a Note
// Off or a Note On with velocity 0 on the same channel and note ends one, whoever sent either:
// the same note started twice (two sources, or a synth that stacks voices) needs two ends. The
// sustain, sostenuto and soft pedals (controllers 64, 66 and 67) are down from a value of 64.
// And it keeps on which channels the pitch bend is away from its centre, for a panic.
class OutputGuard
{
public:
    static constexpr int kKeys = -1; // the on-screen keys and the Send button
    static constexpr int kStaleTicks = 40; // one second of 25 ms ticks

    // Whether `source` must hold back its messages: another source's SysEx is in progress.
    bool holdsBack(int source) const { return m_sysexOwner && *m_sysexOwner != source; }
    std::optional<int> sysexOwner() const { return m_sysexOwner; }

    // Tells what became of one event written to the output for `source`.
    void written(int source, const PortMidiEvent &event, std::int32_t result);
    // One event for `source` waits behind others for an output that refuses writes. Its SysEx
    // part counts now, since the queue keeps the order: a SysEx waiting holds the others back as
    // one being written. What it sounds or silences counts only once it has left (leftQueue):
    // one thrown away never sounded, nor silenced anything.
    void queued(int source, const PortMidiEvent &event);
    // What became of an event told as queued when it left the queue for the output.
    void leftQueue(int source, const PortMidiEvent &event, std::int32_t result);
    // Counts one tick of the pump. True when the SysEx in progress has gone kStaleTicks ticks
    // without progress: the caller should end it with a lone 0xF7.
    bool tick();

    // A Note On with velocity 0 for every note still sounding (as many as it was started), then
    // the controller at 0 for every pedal still down, lowest channel and number first.
    std::vector<PortMidiEvent> releases() const;
    // The same for what `source` started or put down alone: the notes it started that still
    // sound, as many times as it started them, and the pedals it put down that are still down.
    // A note or pedal ended by another source than the one that started it counts as that
    // one's.
    std::vector<PortMidiEvent> releasesOf(int source) const;
    // What a panic releases: calls `send` with each release of releases(), then with a pitch
    // bend to the centre for each channel whose bend was moved, lowest first. Allocates nothing
    // (the MIDI thread calls it), and `send` may write to the output meanwhile: what it walks
    // is a copy. Answers how many notes, pedals and bends.
    struct Held
    {
        int notes = 0;
        int pedals = 0;
        int bends = 0;
    };
    template<typename Send>
    Held releaseAll(Send send) const;
    // What undoes the message for a panic: a note's release for a note it starts, the pedal let
    // go for a pedal it puts down, the bend centred for a bend it moves; nothing for any other.
    static std::optional<PortMidiEvent> undoing(const PortMidiEvent &event);
    // Whether the message ends a sound: a Note Off, a Note On with velocity 0, a pedal let go.
    static bool endsSound(const PortMidiEvent &event);
    // Forgets the SysEx in progress, and only that: the output was closed and opened again, and
    // what sounds still sounds.
    void forgetSysex();
    // Forgets everything: the output was closed.
    void reset();

private:
    // The SysEx part of written(): answers whether the event may start or end a sound (it was
    // taken and is no part of a SysEx).
    bool followSysex(int source, const PortMidiEvent &event, std::int32_t result);
    // The notes and pedals part of written().
    void followSound(int source, const PortMidiEvent &event);
    // 0, 1 or 2 for the sustain, sostenuto and soft pedal's controller; -1 for any other.
    static int pedalIndex(int controller);

    std::optional<int> m_sysexOwner;
    int m_ticksWithoutProgress = 0;
    static constexpr std::size_t kChannelNotes = std::size_t{ midi::kChannels } * midi::kNotes;
    std::array<std::uint8_t, kChannelNotes> m_sounding{}; // channel * 128 + note: times started
    static constexpr std::array<int, 3> kPedals{ midi::kSustainPedal, midi::kSostenutoPedal,
                                                 midi::kSoftPedal };
    static constexpr std::size_t kChannelPedals = std::size_t{ midi::kChannels } * kPedals.size();
    std::bitset<kChannelPedals> m_pedalsDown; // channel * 3 + pedal
    std::bitset<midi::kChannels> m_bendMoved; // the pitch bend is not at its centre
    // The same, per source (kKeys first, then the inputs by position): who started what.
    struct Started
    {
        std::array<std::uint8_t, kChannelNotes> sounding{};
        std::bitset<kChannelPedals> pedalsDown;
    };
    Started &startedBy(int source);
    // The releases of the notes counted in `sounding` and the pedals set in `pedalsDown`.
    static std::vector<PortMidiEvent>
    releasesFor(const std::array<std::uint8_t, kChannelNotes> &sounding,
                const std::bitset<kChannelPedals> &pedalsDown);
    std::vector<Started> m_started;
};

template<typename Send>
OutputGuard::Held OutputGuard::releaseAll(Send send) const
{
    // Copies on the stack: each release sent changes what is counted here.
    const std::array<std::uint8_t, kChannelNotes> sounding = m_sounding;
    const std::bitset<kChannelPedals> pedalsDown = m_pedalsDown;
    const std::bitset<midi::kChannels> bendMoved = m_bendMoved;
    Held held;
    PortMidiEvent release;
    const auto notes = static_cast<std::size_t>(midi::kNotes);
    for (std::size_t i = 0; i < sounding.size(); ++i) {
        release.message
            = midi::noteRelease(static_cast<int>(i / notes), static_cast<int>(i % notes));
        for (int n = 0; n < sounding[i]; ++n, ++held.notes)
            send(release);
    }
    for (std::size_t i = 0; i < pedalsDown.size(); ++i) {
        if (!pedalsDown.test(i))
            continue;
        release.message = midi::controlChange(static_cast<int>(i / kPedals.size()),
                                              kPedals[i % kPedals.size()], 0);
        send(release);
        ++held.pedals;
    }
    for (int channel = 0; channel < midi::kChannels; ++channel) {
        if (!bendMoved.test(static_cast<std::size_t>(channel)))
            continue;
        release.message = midi::pitchBend(channel, midi::kPitchBendCentre);
        send(release);
        ++held.bends;
    }
    return held;
}

} // namespace zonvira
