#pragma once

#include "platform/InputWaiter.h"

#include <condition_variable>
#include <mutex>

namespace zonvira {

// A waiter for any platform: it cannot see MIDI arrive, so the MIDI thread looks by the clock,
// and a wake ends the sleep at once through a condition variable.
class ConditionWaiter final : public InputWaiter
{
public:
    ConditionWaiter() = default;

    bool seesInput() const override { return false; }
    void waitForInput(std::chrono::milliseconds timeout) override;
    void waitForWake(std::chrono::milliseconds timeout) override;
    void wake() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_wakeRequested = false;
};

} // namespace zonvira
