#include "ConditionWaiter.h"

namespace zonvira {

void ConditionWaiter::waitForInput(std::chrono::milliseconds timeout)
{
    waitForWake(timeout);
}

void ConditionWaiter::waitForWake(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (timeout < std::chrono::milliseconds{ 0 })
        m_woken.wait(lock, [this] { return m_wakeRequested; });
    else
        m_woken.wait_for(lock, timeout, [this] { return m_wakeRequested; });
    m_wakeRequested = false;
}

void ConditionWaiter::wake()
{
    {
        // Held only to set the flag: the MIDI thread holds it no longer than to read it.
        const std::lock_guard lock(m_mutex);
        m_wakeRequested = true;
    }
    m_woken.notify_one();
}

} // namespace zonvira
