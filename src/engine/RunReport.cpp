#include "RunReport.h"

namespace zonvira {

bool RunReport::somethingWaits() const
{
    constexpr auto relaxed = std::memory_order_relaxed;
    return rows.waiting() > 0 || panics.waiting() > 0 || lostRows.load(relaxed) > 0
        || unsentMessages.load(relaxed) > 0 || missedByAReader.load(relaxed) > 0
        || loopingInputs.load(relaxed) != 0 || overflowedInputs.load(relaxed) != 0
        || clockInputs.load(relaxed) != 0;
}

void RunReport::tellIfWaiting()
{
    // What this thread wrote is ordered before its look at `told`, as the controlling thread's
    // re-arm is ordered before its look at what waits: one of the two sees the other.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (told.load(std::memory_order_relaxed) || !somethingWaits())
        return;
    if (!told.exchange(true, std::memory_order_acq_rel))
        bell->ring();
}

bool RunReport::rearm()
{
    told.store(false, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!somethingWaits())
        return false;
    // Taken again at the next turn rather than rung for.
    told.store(true, std::memory_order_relaxed);
    return true;
}

} // namespace zonvira
