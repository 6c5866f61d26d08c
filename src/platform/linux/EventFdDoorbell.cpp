/*
 * Counts rings in an eventfd, whose descriptor a waiting thread can poll; clear() takes the whole
 * count at once, so rings between two clears merge into one.
 */
#include "EventFdDoorbell.h"

#include "platform/portable/SilentDoorbell.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace zonvira {

std::unique_ptr<Doorbell> Doorbell::make()
{
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return std::make_unique<SilentDoorbell>();
    return std::make_unique<EventFdDoorbell>(fd);
}

EventFdDoorbell::EventFdDoorbell(int fd)
    : m_fd(fd)
{
}

EventFdDoorbell::~EventFdDoorbell()
{
    ::close(m_fd);
}

void EventFdDoorbell::ring()
{
    // Never blocks: the descriptor is non-blocking, and a full counter is still readable.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
}

void EventFdDoorbell::clear()
{
    std::uint64_t rings = 0;
    // After three rings this reads 3 and zeroes the counter; with none it fails at once instead of
    // waiting.
    [[maybe_unused]] const ssize_t n = ::read(m_fd, &rings, sizeof rings);
}

} // namespace zonvira
