#include "SequencerWaiter.h"

#include <unistd.h>

#include <cstdint>

namespace zonvira {

SequencerWaiter::SequencerWaiter(int wakeFd, const std::vector<int> &sequencerFds)
    : m_wakeFd(wakeFd)
{
    m_waitFds.push_back({ wakeFd, POLLIN, 0 });
    for (const int fd : sequencerFds)
        m_waitFds.push_back({ fd, POLLIN, 0 });
}

SequencerWaiter::~SequencerWaiter()
{
    ::close(m_wakeFd);
}

void SequencerWaiter::waitForInput(std::chrono::milliseconds timeout)
{
    sleepOn(m_waitFds.data(), m_waitFds.size(), timeout);
}

void SequencerWaiter::waitForWake(std::chrono::milliseconds timeout)
{
    sleepOn(m_waitFds.data(), 1, timeout);
}

void SequencerWaiter::sleepOn(pollfd *fds, std::size_t count, std::chrono::milliseconds timeout)
{
    // poll() waits without a timeout for any negative one.
    const int ms
        = timeout < std::chrono::milliseconds{ 0 } ? -1 : static_cast<int>(timeout.count());
    if (::poll(fds, count, ms) > 0 && (fds[0].revents & POLLIN)) {
        std::uint64_t wakes = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &wakes, sizeof wakes);
    }
}

void SequencerWaiter::wake()
{
    // Never blocks: the descriptor is non-blocking, and a full counter already means "wake up".
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

} // namespace zonvira
