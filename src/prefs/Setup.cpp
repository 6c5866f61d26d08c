/*
 * Turns a setup into the settings a run routes by; the three input lists stay parallel, index k
 * being the same route in each.
 */
#include "Setup.h"

#include "TextToNumber.h"

namespace zonvira {

RoutingSettings routingSettings(const Setup &setup)
{
    RoutingSettings settings;
    for (const SetupRoute &route : setup.routes) {
        settings.inputNames.append(route.device);
        settings.inputChannelNums.append(channelTextNumber(route.channelText));
        settings.inputShapes.append(route.shape);
    }
    settings.outputName = setup.output;
    settings.clockFrom = setup.clockFrom;
    return settings;
}

} // namespace zonvira
