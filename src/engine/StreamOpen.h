#pragma once

#include <QString>

#include <cstdint>
#include <utility>

namespace zonvira {

// What became of one stream a run set out to open: the device's name and direction, and the
// outcome: opened, refused by PortMidi (with its answer), one of Zonvira's own ports the system
// would not make (with its error number), no device carrying the name now, or an input left
// unopened because it is the output's own port. The status lines say it (openLine).
struct StreamOpen
{
    enum class Direction : std::uint8_t { Input, Output };
    enum class Outcome : std::uint8_t {
        Opened,
        Refused, // PortMidi refused the open: `result` says why
        NotMade, // the system refused to make one of Zonvira's own ports: `result`, errno negated
        Absent, // no device carries the name now: nothing to open
        SameAsOutput, // an input naming the output's own port: not opened, not routed
    };

    // An open PortMidi answered with `result` (0: opened).
    static StreamOpen tried(Direction direction, QString name, std::int32_t result)
    {
        return { direction, std::move(name), result == 0 ? Outcome::Opened : Outcome::Refused,
                 result };
    }
    static StreamOpen absent(Direction direction, QString name)
    {
        return { direction, std::move(name), Outcome::Absent, 0 };
    }
    // One of Zonvira's own ports (VirtualPorts): `error` 0 when it opened.
    static StreamOpen virtualPort(Direction direction, QString name, int error)
    {
        return { direction, std::move(name), error == 0 ? Outcome::Opened : Outcome::NotMade,
                 error };
    }
    static StreamOpen sameAsOutput(QString name)
    {
        return { Direction::Input, std::move(name), Outcome::SameAsOutput, 0 };
    }

    Direction direction = Direction::Input;
    QString name;
    Outcome outcome = Outcome::Opened;
    std::int32_t result = 0; // PortMidi's answer to the open, or the error; 0 unless failed

    bool isOutput() const { return direction == Direction::Output; }
    bool opened() const { return outcome == Outcome::Opened; }
    // An open PortMidi or the system refused (an input left out on purpose, or absent, is no
    // failure).
    bool failed() const { return outcome == Outcome::Refused || outcome == Outcome::NotMade; }
};

} // namespace zonvira
