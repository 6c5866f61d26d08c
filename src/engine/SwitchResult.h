#pragma once

#include "LogRow.h"
#include "RescanResult.h"
#include "StreamOpen.h"

#include <QStringList>

#include <vector>

namespace zonvira {

// What a switch of the routes during a run did (RoutingEngine::switchTo).
struct SwitchResult
{
    bool switched = false; // false: no run was going
    // The rows routed before the switch that were not taken yet, and what their routes were
    // called then.
    std::vector<LogRow> rowsBefore;
    QStringList labelsBefore;
    // The output when it changed, then each input opened for the switch.
    std::vector<StreamOpen> opens;
    // Each input no longer routed, and what of it was released.
    std::vector<RescanResult::GoneInput> dropped;
};

} // namespace zonvira
