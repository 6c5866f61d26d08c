#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace zonvira {

class Pump;

// What drives a run's pump: from its making until its destruction it alone passes over the pump
// and touches the pump's streams; its destruction hands them back. The program's driver is the
// MIDI thread (MidiThread::driver()); a test's passes the pump step by step, on its own thread.
class PumpDriver
{
public:
    // Makes the driver of one pump, at a run's start and again after each rescan.
    using Factory = std::function<std::unique_ptr<PumpDriver>(Pump &)>;
    // A driver counts the time of the SysEx hold and between panics (Pump::tick) in ticks of
    // at least this length, whatever its pass period.
    static constexpr std::chrono::milliseconds kTick{ 25 };

    virtual ~PumpDriver() = default;

    // Key messages were handed to the pump: they leave now rather than at the next pass. Any
    // thread; never blocks.
    virtual void wake() = 0;

protected:
    PumpDriver() = default;
    PumpDriver(const PumpDriver &) = default;
    PumpDriver &operator=(const PumpDriver &) = default;
};

} // namespace zonvira
