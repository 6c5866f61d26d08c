#include "RunReport.h"

namespace zonvira {

bool RunReport::somethingWaits() const
{
    constexpr auto relaxed = std::memory_order_relaxed;
    return rows.waiting() > 0 || panics.waiting() > 0 || lostRows.load(relaxed) > 0
        || unsentMessages.load(relaxed) > 0 || missedByAReader.load(relaxed) > 0
        || unsentSysexBytes.load(relaxed) > 0 || loopingInputs.load(relaxed) != 0
        || overflowedInputs.load(relaxed) != 0 || clockInputs.load(relaxed) != 0
        || programAsked.load(relaxed) >= 0;
}

void RunReport::tellIfWaiting()
{
    if (!somethingWaits())
        return;
    // Read-modify-write on both sides: either the controlling thread's re-arm comes after this
    // in `told`'s order, and then it sees what this thread wrote before, or it comes before, and
    // then this thread rings.
    if (!told.exchange(true, std::memory_order_acq_rel))
        bell->ring();
}

bool RunReport::rearm()
{
    told.exchange(false, std::memory_order_acq_rel);
    if (!somethingWaits())
        return false;
    // Taken again at the next turn rather than rung for.
    told.store(true, std::memory_order_relaxed);
    return true;
}

} // namespace zonvira
