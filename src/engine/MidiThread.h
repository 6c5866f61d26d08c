#pragma once

#include "PumpDriver.h"
#include "platform/InputWaiter.h"

#include <atomic>
#include <memory>
#include <thread>

namespace zonvira {

// The thread a run's pump runs on: the program's PumpDriver. Where the platform can tell that
// input arrives, it sleeps on the platform's waiter until input arrives or it is woken (a key,
// a panic, a stop), and passes by the clock only while something waits on it (a message held
// for the output, a SysEx holding it, a panic's turn). Where the platform cannot tell, it passes
// about every millisecond while messages come and every few milliseconds after a quiet spell. From
// its start until stop() returns, only this thread touches the pump's streams.
class MidiThread : public PumpDriver
{
public:
    // The program's driver: a MidiThread sleeping on the platform's waiter, made anew for each
    // pump (the waiter may sleep on descriptors of a PortMidi since restarted).
    static Factory driver();

    // Starts the thread.
    MidiThread(Pump &pump, std::unique_ptr<InputWaiter> waiter);
    ~MidiThread() override; // stops it
    MidiThread(const MidiThread &) = delete;
    MidiThread &operator=(const MidiThread &) = delete;

    // Ends a sleep at once, so that a key handed to the pump leaves now. Any thread; never
    // blocks.
    void wake() override;
    // Asks the thread to end and waits until it has; the pump's streams are the caller's again.
    void stop();

private:
    void run();

    Pump &m_pump;
    std::unique_ptr<InputWaiter> m_waiter;
    std::atomic<bool> m_stopping{ false };
    std::thread m_thread;
};

} // namespace zonvira
