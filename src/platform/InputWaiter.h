#pragma once

#include <chrono>
#include <memory>

namespace zonvira {

// How the MIDI thread sleeps between passes. Where the platform lets it, it sleeps until MIDI
// arrives for this process; everywhere it can be woken early (a key pressed, a stop) from any
// thread, and it always looks again when the timeout has passed.
class InputWaiter
{
public:
    virtual ~InputWaiter() = default;

    // A timeout that never passes: the wait ends only when MIDI arrives or wake() is called.
    static constexpr std::chrono::milliseconds kNoTimeout{ -1 };

    // The waiter the platform offers, made once PortMidi is initialised (it may sleep on
    // PortMidi's own descriptors).
    static std::unique_ptr<InputWaiter> make();

    // Whether waitForInput() returns when MIDI arrives. When not, it sleeps as waitForWake().
    virtual bool seesInput() const = 0;
    // Sleeps until MIDI may have arrived for this process, wake() is called, or `timeout` has
    // passed (kNoTimeout: never). Only the MIDI thread.
    virtual void waitForInput(std::chrono::milliseconds timeout) = 0;
    // Sleeps until wake() is called or `timeout` has passed (kNoTimeout: never), whatever
    // arrives. Only the MIDI thread.
    virtual void waitForWake(std::chrono::milliseconds timeout) = 0;
    // Ends the current or the next wait. Any thread; never blocks for longer than the waiting
    // thread takes to check a flag.
    virtual void wake() = 0;

protected:
    InputWaiter() = default;
    InputWaiter(const InputWaiter &) = default;
    InputWaiter &operator=(const InputWaiter &) = default;
};

} // namespace zonvira
