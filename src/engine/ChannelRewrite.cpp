/*
 * Puts a forced channel into a status byte: 0x93 forced to 5 leaves as 0x95, forced to 20 as 0x9F.
 */
#include "ChannelRewrite.h"

#include "midi/MidiStatus.h"

#include <algorithm>

namespace zonvira {

int forcedStatus(int status, std::int32_t channelNumber)
{
    if (!midi::isChannelVoice(status) || channelNumber < 0)
        return status;
    return midi::kindOf(status) | std::min<std::int32_t>(channelNumber, midi::kLastChannel);
}

} // namespace zonvira
