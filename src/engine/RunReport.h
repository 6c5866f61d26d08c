#pragma once

#include "LogRow.h"
#include "PanicReport.h"
#include "SpscRing.h"
#include "platform/Doorbell.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zonvira {

// What a run tells whoever shows it, written by the pump's thread and taken by the controlling
// thread without either waiting: the log rows, and counts of what could not be shown or sent.
// That something waits is told once (the bell rings), and not again until the controlling
// thread has taken everything and re-armed it.
struct RunReport
{
    explicit RunReport(std::size_t rowCapacity)
        : rows(rowCapacity)
        , panics(kPanicCapacity)
    {
    }

    // Whether anything waits to be taken. Either thread.
    bool somethingWaits() const;
    // The pump's thread, after a pass: rings the bell when something waits and nobody was told
    // since the last re-arm. Never waits or allocates.
    void tellIfWaiting();
    // The controlling thread, after taking what waited: whether something still waits. When not,
    // the next thing to come rings the bell again.
    bool rearm();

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
    // Rung when something comes to wait; its descriptor is the controlling thread's to watch.
    const std::unique_ptr<Doorbell> bell = Doorbell::make();
    // Whether the controlling thread was told of what waits since its last re-arm.
    std::atomic<bool> told{ false };
};

} // namespace zonvira
