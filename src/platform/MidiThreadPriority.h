#pragma once

namespace zonvira {

// Gives the calling thread, the MIDI thread, what the platform offers it: a real-time priority
// where the system grants one (so that it is let in as soon as it wakes, whatever the window is
// busy with) and the name "zonvira-midi" where threads have names (as top -H and debuggers show
// it). Where neither exists it does nothing: the thread runs as any other.
void prepareMidiThread();

} // namespace zonvira
