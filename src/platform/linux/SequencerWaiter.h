#pragma once

#include "platform/InputWaiter.h"

#include <poll.h>

#include <vector>

namespace zonvira {

// The MIDI thread's sleep on Linux: poll() on the process's ALSA sequencer descriptors, which
// turn readable when MIDI waits in the kernel for PortMidi's client, and on an eventfd that
// wake() writes to. Without a sequencer (no /dev/snd/seq, or a simulated PortMidi) it still
// sleeps on the eventfd, by the clock.
class SequencerWaiter final : public InputWaiter
{
public:
    // `wakeFd`: an eventfd, non-blocking; the waiter owns it.
    SequencerWaiter(int wakeFd, const std::vector<int> &sequencerFds);
    ~SequencerWaiter() override;
    SequencerWaiter(const SequencerWaiter &) = delete;
    SequencerWaiter &operator=(const SequencerWaiter &) = delete;

    bool seesInput() const override { return m_waitFds.size() > 1; }
    void waitForInput(std::chrono::milliseconds timeout) override;
    void waitForWake(std::chrono::milliseconds timeout) override;
    void wake() override;

private:
    void sleepOn(pollfd *fds, std::size_t count, std::chrono::milliseconds timeout);

    int m_wakeFd;
    // The eventfd first, then the sequencer's descriptors.
    std::vector<pollfd> m_waitFds;
};

} // namespace zonvira
