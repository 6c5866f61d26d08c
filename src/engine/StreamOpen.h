#pragma once

#include <QString>

#include <cstdint>

namespace zonvira {

// What became of one stream a run set out to open: the device's name, its direction and
// PortMidi's answer to the open, or that the input was left unopened because it is the output's
// own port. The window and the headless run each turn it into its open line (openLine).
struct StreamOpen
{
    bool output = false;
    QString name;
    std::int32_t result = 0; // PortMidi's answer; 0 when the stream opened
    bool sameAsOutput = false; // an input naming the output's own port: not opened, not routed
    bool absent = false; // no device carries the name now: nothing to open

    bool opened() const { return !sameAsOutput && !absent && result == 0; }
    // An open PortMidi refused (an input left out on purpose, or absent, is no failure).
    bool failed() const { return !sameAsOutput && !absent && result != 0; }
};

} // namespace zonvira
