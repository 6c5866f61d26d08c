#pragma once

#include <QString>

namespace zonvira {

// Channels are counted 0 to 15 here, as the status byte does, where synthesizers and keyboards
// count 1 to 16: every place a person types or reads one says so.

// The channel column of the input list: a channel cell, and the label above the column.
inline QString channelCellHelp()
{
    return QStringLiteral(
        "0 is MIDI channel 1 \u2026 15 is channel 16; empty keeps each message's channel");
}

// The Ch field of the manual send row: an empty field sends on the first channel.
inline QString channelFieldHelp()
{
    return QStringLiteral("0 is MIDI channel 1 \u2026 15 is channel 16; empty is channel 1");
}

} // namespace zonvira
