#pragma once

#include "LogRow.h"
#include "PanicReport.h"
#include "SpscRing.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zonvira {

// What a run tells whoever shows it, written by the pump's thread and taken by the controlling
// thread without either waiting: the log rows, and counts of what could not be shown or sent.
struct RunReport
{
    explicit RunReport(std::size_t rowCapacity)
        : rows(rowCapacity)
        , panics(kPanicCapacity)
    {
    }

    // A panic goes every 100 ms at most; the controlling thread takes them every 25 ms.
    static constexpr std::size_t kPanicCapacity = 64;

    SpscRing<LogRow> rows;
    // What each panic sent, in order.
    SpscRing<PanicReport> panics;
    // Rows lost because the ring was full (MIDI still flowed for them).
    std::atomic<std::uint64_t> lostRows{ 0 };
    // Routed messages that never reached the output.
    std::atomic<std::uint64_t> unsentMessages{ 0 };
    // Messages that one of the output's several readers had no room for, while the others
    // got them.
    std::atomic<std::uint64_t> missedByAReader{ 0 };
    // Bytes of SysEx that never reached the output: the sequencer refused part of a SysEx, and
    // the rest of it was not sent.
    std::atomic<std::uint64_t> unsentSysexBytes{ 0 };
    // Bit k: input k was found in a loop and is no longer read; not yet said.
    std::atomic<std::uint64_t> loopingInputs{ 0 };
    // Bit k: input k's queue in PortMidi overflowed (more arrived between two reads than it
    // holds, and PortMidi dropped what did not fit); not yet said.
    std::atomic<std::uint64_t> overflowedInputs{ 0 };
    // Bit k: input k sent a clock (0xF8) since the set was last taken. Only while every input's
    // clock is routed.
    std::atomic<std::uint64_t> clockInputs{ 0 };
    // The program number (0..127) of the last Program Change on the input that switches
    // setups, not yet taken; -1 for none.
    std::atomic<int> programAsked{ -1 };
    // PortMidi refuses every write to the output: its receiver is not reading, or its port has
    // gone.
    std::atomic<bool> outputRefusing{ false };
};

} // namespace zonvira
