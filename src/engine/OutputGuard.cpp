#include "OutputGuard.h"

namespace zonvira {

namespace {

constexpr int kSysexStart = 0xF0;
constexpr int kSysexEnd = 0xF7;

constexpr int kPedalDown = 64;

bool isRealTime(int status)
{
    return status >= 0xF8;
}

// Whether any of the event's four bytes ends a SysEx.
bool holdsSysexEnd(std::uint32_t message)
{
    for (int shift = 0; shift < 32; shift += 8) {
        if (((message >> shift) & 0xFFu) == kSysexEnd)
            return true;
    }
    return false;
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
    else if (event.Status() < 0xF0)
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
        if (holdsSysexEnd(event.message))
            m_sysexOwner.reset();
        else if (!isRealTime(status))
            m_ticksWithoutProgress = 0;
        return false;
    }

    if (status == kSysexStart) {
        // A SysEx short enough to fit in its first event ends at once.
        if (!holdsSysexEnd(event.message >> 8)) {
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
    if (event.Data1() > 0x7F || event.Data2() > 0x7F)
        return;
    const int kind = status & 0xF0;
    const auto channel = static_cast<std::size_t>(status & 0x0F);
    if (kind == 0xB0) {
        if (const int pedal = pedalIndex(event.Data1()); pedal >= 0) {
            const std::size_t bit = channel * kPedals.size() + static_cast<std::size_t>(pedal);
            const bool down = event.Data2() >= kPedalDown;
            m_pedalsDown.set(bit, down);
            if (down)
                startedBy(source).pedalsDown.set(bit);
            else
                for (Started &started : m_started)
                    started.pedalsDown.reset(bit);
        }
        return;
    }
    if (kind != 0x80 && kind != 0x90)
        return;
    const std::size_t index = channel * 128 + static_cast<std::size_t>(event.Data1());
    std::uint8_t &count = m_sounding[index];
    if (kind == 0x90 && event.Data2() > 0) {
        if (count < 0xFF) {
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
    const int kind = event.Status() & 0xF0;
    if (event.Data1() > 0x7F || event.Data2() > 0x7F)
        return false;
    if (kind == 0x80 || (kind == 0x90 && event.Data2() == 0))
        return true;
    return kind == 0xB0 && pedalIndex(event.Data1()) >= 0 && event.Data2() < kPedalDown;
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
                         const std::bitset<16 * kPedals.size()> &pedalsDown)
{
    std::vector<PortMidiEvent> result;
    for (std::size_t i = 0; i < sounding.size(); ++i) {
        PortMidiEvent release;
        release.setStatus(0x90 + static_cast<int>(i / 128));
        release.setData1(static_cast<int>(i % 128));
        release.setData2(0);
        result.insert(result.end(), sounding[i], release);
    }
    for (std::size_t i = 0; i < pedalsDown.size(); ++i) {
        if (!pedalsDown.test(i))
            continue;
        PortMidiEvent release;
        release.setStatus(0xB0 + static_cast<int>(i / kPedals.size()));
        release.setData1(kPedals[i % kPedals.size()]);
        release.setData2(0);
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
    m_started.clear();
}

} // namespace zonvira
