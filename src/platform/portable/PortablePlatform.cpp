// The platform parts where there is no platform of our own: the MIDI thread sleeps by the clock
// and keeps the priority it was born with; input keeps the room the system gives it.

#include "ConditionWaiter.h"
#include "platform/MidiInputRoom.h"
#include "platform/MidiThreadPriority.h"

namespace zonvira {

std::unique_ptr<InputWaiter> InputWaiter::make()
{
    return std::make_unique<ConditionWaiter>();
}

void prepareMidiThread() { }

int enlargeMidiInputRoom()
{
    return 0;
}

} // namespace zonvira
