#pragma once

#include "engine/RouteShape.h"

#include <QString>

#include <cstdint>

namespace zonvira {

// One --input of a headless run: a device name and the channel text that goes with it, split at
// the last '=' of "NAME[=CH]". A name that itself holds '=' is given with a trailing '=' (an
// empty channel text): "A=B=" is the device "A=B" with its messages' own channels. The shaping
// options after it give its shape.
struct InputChoice
{
    QString name;
    QString channelText;
    RouteShape shape = {};

    // The channel text's number as a channel cell gives it (channelTextNumber).
    std::int32_t channelNumber() const;

    bool operator==(const InputChoice &) const = default;
};

InputChoice parseInputChoice(const QString &argument);

} // namespace zonvira
