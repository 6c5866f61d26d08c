#pragma once

#include <cstdint>

namespace zonvira {

// What one panic sent to a run's output (OutputSide::panic), for the line that tells of it.
struct PanicReport
{
    // The run names an output that has no device now, or has none at all: nothing was sent.
    bool outputMissing = false;
    // An unfinished SysEx on the output was ended first.
    bool sysexEnded = false;
    // Messages that waited for an output refusing writes, dropped so that the panic goes first.
    std::uint64_t dropped = 0;
    int notes = 0; // Note Offs, one for each time a note still sounding was started
    int pedals = 0; // sustain, sostenuto and soft pedals let go where they were down
    int bends = 0; // channels whose pitch bend was moved, centred
    int channels = 0; // channels sent All Sound Off and All Notes Off
};

} // namespace zonvira
