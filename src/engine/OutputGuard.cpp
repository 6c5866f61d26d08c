#include "OutputGuard.h"

#include <limits>

namespace zonvira {

namespace {

// Both data places hold data bytes (0..127): with a status byte in either, the message is no
// note or controller at all.
bool hasDataBytes(const PortMidiEvent &event)
{
    return midi::isDataByte(event.Data1()) && midi::isDataByte(event.Data2());
}

} // namespace

int OutputGuard::pedalIndex(int controller)
{
    for (std::size_t i = 0; i < kPedals.size(); ++i) {
        if (kPedals[i] == controller)
            return static_cast<int>(i);
    }
    return -1;
}

void OutputGuard::written(int source, const PortMidiEvent &event, std::int32_t result)
{
    if (followSysex(source, event, result))
        followSound(source, event);
}

void OutputGuard::queued(int source, const PortMidiEvent &event)
{
    followSysex(source, event, 0);
}

void OutputGuard::leftQueue(int source, const PortMidiEvent &event, std::int32_t result)
{
    if (result < 0)
        followSysex(source, event, result);
    else if (event.Status() < midi::kSysexStart)
        followSound(source, event);
}

bool OutputGuard::followSysex(int source, const PortMidiEvent &event, std::int32_t result)
{
    const int status = event.Status();
    if (result < 0) {
        // A failed write ends the SysEx in progress: PortMidi answers pmBadData when it drops
        // the SysEx it was sending (a status byte or a second start in the middle of it), and
        // after any other failure (the port gone) the rest of it can never arrive whole either.
        // Holding the others back any longer would only silence them.
        m_sysexOwner.reset();
        return false;
    }

    if (m_sysexOwner) {
        if (source != *m_sysexOwner)
            return false;
        // PortMidi sends every byte of the owner's words as part of its SysEx, also when the
        // low byte is a real-time status, so an 0xF7 anywhere in the word ends it.
        if (midi::holdsSysexEnd(event.message))
            m_sysexOwner.reset();
        else if (!midi::isRealTime(status))
            m_ticksWithoutProgress = 0;
        return false;
    }

    if (status == midi::kSysexStart) {
        // A SysEx short enough to fit in its first event ends at once.
        if (!midi::holdsSysexEnd(event.message >> 8)) {
            m_sysexOwner = source;
            m_ticksWithoutProgress = 0;
        }
        return false;
    }
    return true;
}

void OutputGuard::followSound(int source, const PortMidiEvent &event)
{
    const int status = event.Status();
    // A data byte of 0x80 or above is no note, velocity or controller value: the message is
    // not one of these at all, and must neither start nor end anything here.
    if (!hasDataBytes(event))
        return;
    const auto channel = static_cast<std::size_t>(midi::channelOf(status));
    if (midi::kindOf(status) == midi::kPitchBend) {
        m_bendMoved.set(channel, midi::pitchBendValue(event.message) != midi::kPitchBendCentre);
        return;
    }
    if (midi::kindOf(status) == midi::kControlChange) {
        if (const int pedal = pedalIndex(event.Data1()); pedal >= 0) {
            const std::size_t bit = channel * kPedals.size() + static_cast<std::size_t>(pedal);
            const bool down = event.Data2() >= midi::kPedalDown;
            m_pedalsDown.set(bit, down);
            if (down)
                startedBy(source).pedalsDown.set(bit);
            else
                for (Started &started : m_started)
                    started.pedalsDown.reset(bit);
        }
        return;
    }
    const bool starts = midi::startsNote(event.message);
    if (!starts && !midi::endsNote(event.message))
        return;
    const std::size_t index = channel * midi::kNotes + static_cast<std::size_t>(event.Data1());
    std::uint8_t &count = m_sounding[index];
    if (starts) {
        if (count < std::numeric_limits<std::uint8_t>::max()) {
            ++count;
            ++startedBy(source).sounding[index];
        }
    } else if (count > 0) {
        --count;
        // The sender's own note first; else the note someone else started.
        std::uint8_t *own = &startedBy(source).sounding[index];
        for (Started &started : m_started) {
            if (*own > 0)
                break;
            own = &started.sounding[index];
        }
        if (*own > 0)
            --*own;
    }
}

OutputGuard::Started &OutputGuard::startedBy(int source)
{
    const auto slot = static_cast<std::size_t>(source - kKeys);
    if (slot >= m_started.size())
        m_started.resize(slot + 1);
    return m_started[slot];
}

std::vector<PortMidiEvent> OutputGuard::releasesOf(int source) const
{
    const auto slot = static_cast<std::size_t>(source - kKeys);
    if (source < kKeys || slot >= m_started.size())
        return {};
    const Started &started = m_started[slot];
    return releasesFor(started.sounding, started.pedalsDown);
}

bool OutputGuard::endsSound(const PortMidiEvent &event)
{
    if (!hasDataBytes(event))
        return false;
    if (midi::endsNote(event.message))
        return true;
    return midi::kindOf(event.Status()) == midi::kControlChange && pedalIndex(event.Data1()) >= 0
        && event.Data2() < midi::kPedalDown;
}

std::optional<PortMidiEvent> OutputGuard::undoing(const PortMidiEvent &event)
{
    if (!hasDataBytes(event))
        return std::nullopt;
    const int status = event.Status();
    const int channel = midi::channelOf(status);
    PortMidiEvent undo;
    if (midi::startsNote(event.message))
        undo.message = midi::noteRelease(channel, event.Data1());
    else if (midi::kindOf(status) == midi::kControlChange && pedalIndex(event.Data1()) >= 0
             && event.Data2() >= midi::kPedalDown)
        undo.message = midi::controlChange(channel, event.Data1(), 0);
    else if (midi::kindOf(status) == midi::kPitchBend
             && midi::pitchBendValue(event.message) != midi::kPitchBendCentre)
        undo.message = midi::pitchBend(channel, midi::kPitchBendCentre);
    else
        return std::nullopt;
    return undo;
}

bool OutputGuard::tick()
{
    if (!m_sysexOwner)
        return false;
    return ++m_ticksWithoutProgress >= kStaleTicks;
}

std::vector<PortMidiEvent> OutputGuard::releases() const
{
    return releasesFor(m_sounding, m_pedalsDown);
}

std::vector<PortMidiEvent>
OutputGuard::releasesFor(const std::array<std::uint8_t, kChannelNotes> &sounding,
                         const std::bitset<kChannelPedals> &pedalsDown)
{
    std::vector<PortMidiEvent> result;
    const auto notes = static_cast<std::size_t>(midi::kNotes);
    for (std::size_t i = 0; i < sounding.size(); ++i) {
        PortMidiEvent release;
        release.message
            = midi::noteRelease(static_cast<int>(i / notes), static_cast<int>(i % notes));
        result.insert(result.end(), sounding[i], release);
    }
    for (std::size_t i = 0; i < pedalsDown.size(); ++i) {
        if (!pedalsDown.test(i))
            continue;
        PortMidiEvent release;
        release.message = midi::controlChange(static_cast<int>(i / kPedals.size()),
                                              kPedals[i % kPedals.size()], 0);
        result.push_back(release);
    }
    return result;
}

void OutputGuard::forgetSysex()
{
    m_sysexOwner.reset();
    m_ticksWithoutProgress = 0;
}

void OutputGuard::reset()
{
    m_sysexOwner.reset();
    m_ticksWithoutProgress = 0;
    m_sounding.fill(0);
    m_pedalsDown.reset();
    m_bendMoved.reset();
    m_started.clear();
}

} // namespace zonvira
