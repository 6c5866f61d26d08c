#pragma once

#include <memory>

namespace zonvira {

// How the MIDI thread tells the controlling thread that something waits for it, without ever
// waiting itself. Where the platform offers one, a descriptor turns readable when the bell is
// rung, and the controlling thread's event loop watches it; elsewhere there is none, and that
// thread looks by the clock.
class Doorbell
{
public:
    virtual ~Doorbell() = default;

    // The bell the platform offers.
    static std::unique_ptr<Doorbell> make();

    // The descriptor that is readable from a ring() until clear(); -1 where there is none.
    virtual int descriptor() const = 0;
    // Any thread; never blocks or allocates. Rings once however often it is called before
    // clear().
    virtual void ring() = 0;
    // The ring was heard: the descriptor is no longer readable. Controlling thread only.
    virtual void clear() = 0;

protected:
    Doorbell() = default;
    Doorbell(const Doorbell &) = default;
    Doorbell &operator=(const Doorbell &) = default;
};

} // namespace zonvira
