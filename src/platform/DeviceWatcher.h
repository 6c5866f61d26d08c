#pragma once

#include "PortChanges.h"

#include <functional>
#include <memory>

namespace zonvira {

// Tells the controlling thread which MIDI ports of devices or other programs came or went, so
// that it can read the devices anew when they matter. It lives in the controlling thread and needs
// its Qt event loop: no thread of its own. A burst of changes (a device plugged in announces
// several ports within a few milliseconds) gives one notice; a port that went is told sooner than
// one that came, since what it held down must be let go at once.
class DeviceWatcher
{
public:
    virtual ~DeviceWatcher() = default;

    using Notice = std::function<void(const PortChanges &)>;

    // The watcher the platform offers, calling `changed` in the controlling thread, or nullptr
    // where none can start (another system, no sequencer): then nobody tells, and whoever needs
    // to know looks by the clock.
    static std::unique_ptr<DeviceWatcher> make(const Notice &changed);

protected:
    DeviceWatcher() = default;
    DeviceWatcher(const DeviceWatcher &) = default;
    DeviceWatcher &operator=(const DeviceWatcher &) = default;
};

} // namespace zonvira
