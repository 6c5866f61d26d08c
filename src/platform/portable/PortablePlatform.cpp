// The platform parts where there is no platform of our own: the MIDI thread sleeps by the clock
// and keeps the priority it was born with; input keeps the room the system gives it; nobody
// tells when devices come and go; there are no ports of Zonvira's own.

#include "ConditionWaiter.h"
#include "SilentDoorbell.h"
#include "platform/DeviceWatcher.h"
#include "platform/MidiInputRoom.h"
#include "platform/MidiThreadPriority.h"
#include "platform/VirtualPorts.h"

namespace zonvira {

std::unique_ptr<InputWaiter> InputWaiter::make()
{
    return std::make_unique<ConditionWaiter>();
}

std::unique_ptr<Doorbell> Doorbell::make()
{
    return std::make_unique<SilentDoorbell>();
}

void prepareMidiThread() { }

std::unique_ptr<DeviceWatcher> DeviceWatcher::make(const Notice & /*changed*/)
{
    return nullptr;
}

std::unique_ptr<VirtualPorts> VirtualPorts::make()
{
    return nullptr;
}

int enlargeMidiInputRoom()
{
    return 0;
}

} // namespace zonvira
