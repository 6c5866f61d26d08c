// The platform parts on Linux: the MIDI thread sleeps on the ALSA sequencer and runs at
// real-time priority where the system grants it.

#include "SequencerDescriptors.h"
#include "SequencerWaiter.h"
#include "platform/MidiThreadPriority.h"
#include "platform/portable/ConditionWaiter.h"

#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>

namespace zonvira {

namespace {

// Below the audio servers' own threads (JACK's run at 70 and more), above everything that is not
// real-time.
constexpr int kMidiThreadPriority = 40;

} // namespace

std::unique_ptr<InputWaiter> InputWaiter::make()
{
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0)
        return std::make_unique<ConditionWaiter>();
    return std::make_unique<SequencerWaiter>(wakeFd, alsaSequencerDescriptors());
}

void prepareMidiThread()
{
    // Root, or the audio group's real-time limit on most Linux desktops, grants it; elsewhere
    // the call fails and the thread keeps its ordinary priority.
    sched_param realTime{};
    realTime.sched_priority = kMidiThreadPriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &realTime);
    pthread_setname_np(pthread_self(), "zonvira-midi");
}

} // namespace zonvira
