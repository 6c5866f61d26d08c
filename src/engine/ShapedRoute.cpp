/*
 * Turns each message of one input into the zero, one or two messages its route sends. setShape
 * works a shape out ahead of time into a note table and a velocity table, and pass looks presses
 * up in them. m_sounding, indexed by the arriving channel and key, records where a started note
 * went, so its release and aftertouch are built from that record and not from the current tables.
 */
#include "ShapedRoute.h"

#include "ChannelRewrite.h"

#include <algorithm>

namespace zonvira {

ShapedRoute::ShapedRoute(std::size_t input, std::int32_t channelNum, const RouteShape &shape)
    : m_input(input)
    , m_channelNum(channelNum)
{
    setShape(shape);
}

void ShapedRoute::setShape(const RouteShape &shape)
{
    m_dropped = shape.dropped;
    // The index serves as a key for one table and as an arriving velocity for the other. With
    // transpose +12, key 60 sends 72 and key 120 sends nothing, since 132 is out of range. At 50
    // percent, velocity 64 gives (3200 + 50) / 100 = 32; at 1 percent, velocity 1 would round to 0
    // and turn the press into a release, so it is raised to 1.
    for (int key = 0; key < midi::kNotes; ++key) {
        const int moved = key + shape.transpose;
        const bool passes
            = key >= shape.lowKey && key <= shape.highKey && moved >= 0 && moved <= midi::kLastNote;
        m_noteOf[static_cast<std::size_t>(key)] = static_cast<std::int16_t>(passes ? moved : -1);
        // Rounded to the nearest; a velocity of 0 is a release and stays one.
        const int velocity = (key * shape.velocityPercent + 50) / 100;
        m_velocityOf[static_cast<std::size_t>(key)]
            = static_cast<std::uint8_t>(key == 0 ? 0 : std::clamp(velocity, 1, midi::kMaxData));
    }
}

void ShapedRoute::forget()
{
    // Entries are marked, not cleared: after a 0, pass would treat the coming release as one for a
    // note it never started and could send it.
    for (std::uint16_t &where : m_sounding) {
        if (where != 0)
            where = kReleased;
    }
}

bool ShapedRoute::holdsNotes() const
{
    return std::any_of(m_sounding.cbegin(), m_sounding.cend(),
                       [](std::uint16_t where) { return where != 0; });
}

bool ShapedRoute::holds(std::uint32_t message) const
{
    const int status = midi::statusOf(message);
    return m_sounding[slot(midi::channelOf(status), midi::data1Of(message) & midi::kMaxData)] != 0;
}

ShapedRoute::Out ShapedRoute::pass(std::uint32_t message)
{
    Out out;
    const int status = midi::statusOf(message);
    const int kind = midi::kindOf(status);
    const int channel = midi::channelOf(status);
    const int forced = forcedStatus(status, m_channelNum);
    const int data1 = midi::data1Of(message) & midi::kMaxData;
    const int data2 = midi::data2Of(message);
    const auto send = [&out](std::uint32_t word) { out.messages[std::size_t(out.count++)] = word; };

    if (kind == midi::kNoteOn || kind == midi::kNoteOff || kind == midi::kPolyPressure) {
        std::uint16_t &where = m_sounding[slot(channel, data1)];
        // The release frees the entry; aftertouch is swallowed too but leaves the mark, as the key
        // is still down.
        if (where == kReleased && (kind == midi::kPolyPressure || midi::endsNote(message))) {
            if (kind != midi::kPolyPressure)
                where = 0;
            return out;
        }
        // Tests m_dropped itself, because drops() is true for a retired route, which must still
        // pass aftertouch for its notes.
        if (kind == midi::kPolyPressure) {
            // Aftertouch follows its note, and there is none for a note not sounding here.
            if (where != 0 && (m_dropped & kindBit(MessageKind::Aftertouch)) == 0)
                send(at(where, midi::kPolyPressure, data2));
            return out;
        }
        if (midi::endsNote(message)) {
            if (where != 0) {
                // The release goes where its note went, whatever changed since.
                send(at(where, kind, data2));
                where = 0;
                return out;
            }
            if (m_retired)
                return out;
            // A release of a note this route did not start (before the run, say) is shaped as
            // a Note On would be; a receiver takes one for a note not sounding as nothing.
            const int note = m_noteOf[static_cast<std::size_t>(data1)];
            if (note >= 0 && !drops(MessageKind::Notes))
                send(midi::message(forced, note, data2));
            return out;
        }
        // A press that sends nothing leaves the record alone, so a note still sounding from an
        // earlier press can be released.
        const int note = m_noteOf[static_cast<std::size_t>(data1)];
        if (note < 0 || drops(MessageKind::Notes))
            return out;
        // If key 60 sounds as 72 and transpose then becomes 0, pressing it again first releases
        // 72, then starts 60. kReleased is no position, so it must not reach at().
        const int outChannel = midi::channelOf(forced);
        if (where != 0 && where != kReleased && where != sounding(outChannel, note))
            send(at(where, midi::kNoteOn, 0));
        where = sounding(outChannel, note);
        send(midi::message(forced, note, m_velocityOf[static_cast<std::size_t>(data2 & 0x7F)]));
        return out;
    }
    const auto messageKind = messageKindOf(status);
    if (messageKind && drops(*messageKind))
        return out;
    send(midi::message(forced, midi::data1Of(message), data2));
    return out;
}

} // namespace zonvira
