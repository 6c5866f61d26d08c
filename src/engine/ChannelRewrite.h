#pragma once

#include <cstdint>

namespace zonvira {

// The status byte a message leaves with when its input forces a channel. Only channel voice
// messages (0x80 to 0xEF) carry a channel; system messages, SysEx continuation words and
// real-time bytes keep their status. A negative channel number keeps the message's own channel,
// and numbers above 15 mean the last channel.
int forcedStatus(int status, std::int32_t channelNumber);

} // namespace zonvira
