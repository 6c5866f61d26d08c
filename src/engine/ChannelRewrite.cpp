/*
 * Puts a forced channel into a status byte.
 */
#include "ChannelRewrite.h"

#include <algorithm>

namespace zonvira {

int forcedStatus(int status, std::int32_t channelNumber)
{
    const bool channelVoice = status >= 0x80 && status <= 0xEF;
    if (!channelVoice || channelNumber < 0)
        return status;
    // Status 0x93 with channel 20 becomes 0x9F.
    return (status & 0xF0) | std::min<std::int32_t>(channelNumber, 15);
}

} // namespace zonvira
