#pragma once

#include "platform/Doorbell.h"

namespace zonvira {

// The bell on Linux: an eventfd, non-blocking, readable from the first ring until it is read.
class EventFdDoorbell final : public Doorbell
{
public:
    // `fd`: an eventfd, non-blocking; the bell owns it.
    explicit EventFdDoorbell(int fd);
    ~EventFdDoorbell() override;
    EventFdDoorbell(const EventFdDoorbell &) = delete;
    EventFdDoorbell &operator=(const EventFdDoorbell &) = delete;

    int descriptor() const override { return m_fd; }
    void ring() override;
    void clear() override;

private:
    int m_fd;
};

} // namespace zonvira
